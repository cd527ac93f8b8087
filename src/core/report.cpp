/*
 * Turns the outcome of a run into the text its user reads and the exit status its caller gets. A
 * report is the banner, a status message and a closing line end, sent to the sink a line at a time
 * so that each "\n" becomes the platform's own line end. The load note is composed from a pattern
 * and the counts in the load summary, while the other notes are joined from ready texts. No state
 * is kept between calls, and each writer stops at the first write that the sink refuses, so a
 * false result can leave part of the text written.
 */
#include "report.h"

#include <cstdint>

#include "text_room.h"

namespace vanto {

namespace {

// Writes `text` with each "\n" as `line_end`, a line at a time.
bool write_lines(byte_sink& sink, std::string_view text,
                 std::string_view line_end) {
  // Empty parts count as written without a call to the sink, as for the blank line that opens the
  // banner.
  const auto put = [&sink](std::string_view part) {
    return part.empty() ||
           sink.write(reinterpret_cast<const std::uint8_t*>(part.data()),
                      part.size());
  };
  while (!text.empty()) {
    const auto end = text.find('\n');
    // A last line without "\n" goes out without a line end.
    if (end == text.npos) return put(text);
    if (!put({text.data(), end}) || !put(line_end)) return false;
    text.remove_prefix(end + 1);
  }
  return true;
}

constexpr std::string_view note_prefix = "vanto: note: ";

bool put(byte_sink& sink, std::string_view text) {
  return sink.write(reinterpret_cast<const std::uint8_t*>(text.data()),
                    text.size());
}

// Writes a pattern in which '#' is the next number in decimal, '$' the
// next in hexadecimal as an address ("5200H"), '*' an "s" unless the
// number before it is 1, '@' "was" or "were" by the first number, and '%'
// `name`, in one write. One pattern per case keeps the program small, as
// it must be on DOS.
bool put_pattern(byte_sink& sink, const char* pattern,
                 const std::size_t* numbers, std::string_view name = {}) {
  // Text beyond 192 characters is cut off without an error, so a long `name` shortens the note but
  // cannot overrun the line.
  char line[192];
  std::size_t length = 0;
  const auto add = [&](std::string_view text) {
    for (const char c : text)
      if (length < sizeof line) line[length++] = c;
  };
  // Read even when the pattern has no number mark, so `numbers` must point to at least one value.
  const std::size_t first = numbers[0];
  // "*" and "@" can disagree: with 300 bytes dropped from 1 block, the note says "300 bytes", "1
  // load block" and "were", since "@" follows the 300.
  std::size_t last = 0;
  for (; *pattern != '\0'; ++pattern) {
    const char mark = *pattern;
    if (mark == '#' || mark == '$') {
      last = *numbers++;
      const bool address = mark == '$';
      add(digits_of(last, address ? 16 : 10, address ? 4 : 1).view());
      if (address) add("H");
    } else if (mark == '*') {
      // Must follow its count directly: a "$" in between would make the address the number tested.
      // Zero takes the "s" too.
      if (last != 1) add("s");
    } else if (mark == '@') {
      add(first == 1 ? "was" : "were");
    } else if (mark == '%') {
      add(name);
    } else {
      add({pattern, 1});
    }
  }
  return sink.write(reinterpret_cast<const std::uint8_t*>(line), length);
}

}  // namespace

bool needs_load_note(const load_summary& summary) {
  return summary.bytes_placed == 0 || summary.bytes_dropped > 0;
}

bool write_load_note_text(byte_sink& sink, const load_summary& summary,
                          std::string_view input) {
  // The numbers of the pattern with bytes, then of the one with blocks.
  const std::size_t counts[] = {
      summary.bytes_dropped,  summary.lowest_dropped, summary.highest_dropped,
      summary.blocks_dropped, summary.lowest_dropped, summary.highest_dropped};
  const std::size_t* numbers = counts;
  const char* pattern =
      "# byte* ($-$) of # load block* lay past 37FFH and @ dropped";
  if (summary.bytes_placed == 0) {
    // Starts at the block count, so that "#" and "@" both go by blocks rather than bytes.
    numbers = counts + 3;
    pattern = summary.bytes_dropped == 0
                  ? "no byte of % fell in 0000H-37FFH; no load block came "
                    "before the reading ended"
                  : "no byte of % fell in 0000H-37FFH; # load block* ($-$) "
                    "@ dropped";
  }
  return put_pattern(sink, pattern, numbers, input);
}

bool write_load_note(byte_sink& sink, const load_summary& summary,
                     std::string_view line_end) {
  return put(sink, note_prefix) &&
         write_load_note_text(sink, summary, "MODELA.III") &&
         put(sink, line_end);
}

bool write_note(byte_sink& sink, std::string_view text,
                std::string_view line_end) {
  return put(sink, note_prefix) && put(sink, text) && put(sink, line_end);
}

bool write_note(byte_sink& sink, std::string_view subject,
                std::string_view text, std::string_view line_end) {
  return put(sink, note_prefix) && put(sink, subject) && put(sink, " ") &&
         put(sink, text) && put(sink, line_end);
}

std::string_view status_message(run_outcome outcome) {
  switch (outcome) {
    case run_outcome::built:
      return "\nROM image sucessfully built. TRS80.ROM created.";
    case run_outcome::input_not_found:
      return "\nSystem was unable to locate MODELA/III to make ROM image. "
             "Program terminated\n";
    case run_outcome::output_not_created:
      return "\nSystem was unable to create TRS80.ROM to make ROM image. "
             "Program terminated\n";
    case run_outcome::input_unreadable:
      return "\nSystem was unable to read MODELA/III to make ROM image. "
             "Program terminated\n";
    case run_outcome::output_unwritable:
      return "\nSystem was unable to write TRS80.ROM to make ROM image. "
             "Program terminated\n";
    // Gives an empty text, for which write_lines writes nothing.
    case run_outcome::interrupted:
      break;
  }
  return {};
}

int exit_status(run_outcome outcome) {
  switch (outcome) {
    case run_outcome::built:
      return exit_success;
    case run_outcome::input_not_found:
      return exit_no_input;
    case run_outcome::output_not_created:
      return exit_cannot_create;
    case run_outcome::input_unreadable:
    case run_outcome::output_unwritable:
      return exit_io_error;
    case run_outcome::interrupted:
      return exit_interrupted;
  }
  // Reached only by a value outside the enumeration; with no default case, a compiler can warn of
  // an outcome left out.
  return exit_internal_error;
}

// The last "\n" ends the line of the "built" message, which has none of its own; after a failure
// message it adds a blank line.
bool write_report(byte_sink& report, run_outcome outcome,
                  std::string_view line_end) {
  return write_lines(report, banner, line_end) &&
         write_lines(report, status_message(outcome), line_end) &&
         write_lines(report, "\n", line_end);
}

}  // namespace vanto
