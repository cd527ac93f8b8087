#include "report.h"

#include <cstdint>

#include "text_room.h"

namespace vanto {

namespace {

// Writes `text` with each "\n" as `line_end`, a line at a time.
bool write_lines(byte_sink& sink, std::string_view text,
                 std::string_view line_end) {
  const auto put = [&sink](std::string_view part) {
    return part.empty() || write_text(sink, part);
  };
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end == text.npos) return put(text);
    if (!put({text.data(), end}) || !put(line_end)) return false;
    text.remove_prefix(end + 1);
  }
  return true;
}

constexpr std::string_view note_prefix = "vanto: note: ";

}  // namespace

bool needs_load_note(const load_summary& summary) {
  return summary.bytes_placed == 0 || summary.bytes_dropped > 0;
}

bool may_need_identity_note(const load_summary& summary) {
  return summary.bytes_placed == 0 && summary.blocks_dropped == 0;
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
    numbers = counts + 3;
    pattern = summary.bytes_dropped == 0
                  ? "no byte of % fell in 0000H-37FFH; no load block came "
                    "before the reading ended"
                  : "no byte of % fell in 0000H-37FFH; # load block* ($-$) "
                    "@ dropped";
  }
  return write_pattern(sink, pattern, numbers, input);
}

bool write_load_note(byte_sink& sink, const load_summary& summary,
                     std::string_view line_end) {
  return write_text(sink, note_prefix) &&
         write_load_note_text(sink, summary, "MODELA.III") &&
         write_text(sink, line_end);
}

bool write_note(byte_sink& sink, std::string_view text,
                std::string_view line_end) {
  return write_text(sink, note_prefix) && write_text(sink, text) &&
         write_text(sink, line_end);
}

bool write_note(byte_sink& sink, std::string_view subject,
                std::string_view text, std::string_view line_end) {
  return write_text(sink, note_prefix) && write_text(sink, subject) &&
         write_text(sink, " ") && write_text(sink, text) &&
         write_text(sink, line_end);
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
  return exit_internal_error;
}

bool write_report(byte_sink& report, run_outcome outcome,
                  std::string_view line_end) {
  return write_lines(report, banner, line_end) &&
         write_lines(report, status_message(outcome), line_end) &&
         write_lines(report, "\n", line_end);
}

}  // namespace vanto
