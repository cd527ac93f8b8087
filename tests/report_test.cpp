/*
 * Checks the texts and exit status a run ends with, and the note that tells when input bytes fell
 * outside the image. One table of outcomes drives both the checks of single messages and those of
 * the whole written report, whose expected form is built from banner, message and line end. The
 * note cases go the longer way: their bytes are decoded by load_records into a summary, and the
 * note is judged from that summary alone.
 */
#include "report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace vanto {
namespace {

// The texts come from tests/data/reports.txt, written apart from the code,
// so that a typo in a constant fails rather than being copied into the
// expectation.
const std::string banner_text = testing::printed_text("banner");

struct outcome_case {
  run_outcome outcome;
  std::string message;
  int status;
};

// The built outcome must stay first, as the test of a short output measures outcomes[0]. Both 74
// entries share a status, so only their messages tell them apart.
const std::vector<outcome_case> outcomes{
    {run_outcome::built, testing::printed_text("built"), 0},
    {run_outcome::input_not_found, testing::printed_text("input_not_found"),
     66},
    {run_outcome::output_not_created,
     testing::printed_text("output_not_created"), 73},
    {run_outcome::input_unreadable, testing::printed_text("input_unreadable"),
     74},
    {run_outcome::output_unwritable, testing::printed_text("output_unwritable"),
     74},
};

// The banner and the memory message belong to no outcome, so they are compared apart from the
// table.
TEST(report, each_outcome_has_its_message_and_exit_status) {
  EXPECT_EQ(banner, banner_text);
  EXPECT_EQ(not_enough_memory_message,
            testing::printed_text("not_enough_memory"));
  for (const auto& e : outcomes) {
    EXPECT_EQ(status_message(e.outcome), e.message);
    EXPECT_EQ(exit_status(e.outcome), e.status);
  }
}

// Expects bare newlines: "a\nb\n" with "\r\n" grows from 4 to 6 characters, while a "\r\n" already
// in the text would become "\r\r\n".
std::string with_line_ends(const std::string& text, const std::string& end) {
  std::string out;
  for (const char c : text) out += c == '\n' ? end : std::string(1, c);
  return out;
}

TEST(write_report,
     writes_banner_message_and_line_end_as_the_platform_ends_lines) {
  for (const std::string line_end : {"\n", "\r\n"}) {
    for (const auto& e : outcomes) {
      testing::memory_sink sink;
      ASSERT_TRUE(write_report(sink, e.outcome, line_end));
      EXPECT_EQ(sink.text(),
                with_line_ends(banner_text + e.message + "\n", line_end));
    }
  }
}

TEST(write_report, fails_when_the_output_takes_less) {
  const std::size_t whole =
      with_line_ends(banner_text + outcomes[0].message + "\n", "\r\n").size();
  // The last room lacks one byte, so the final "\r\n" is cut between its two characters.
  for (const std::size_t room : {std::size_t{0}, std::size_t{1}, whole - 1}) {
    testing::memory_sink sink(room);
    EXPECT_FALSE(write_report(sink, run_outcome::built, "\r\n")) << room;
  }
}

}  // namespace
}  // namespace vanto

namespace vanto {
namespace {

struct note_case {
  std::string name;
  testing::bytes input;
  std::string note;  // empty: none is due
};

// GoogleTest finds this by argument type, so it must stay in the namespace of note_case.
void PrintTo(const note_case& test, std::ostream* out) { *out << test.name; }

// The image ends at 3800H. Eight bytes from 37FCH put four inside and four at 3800H-3803H. Ranges
// run from the lowest to the highest address, gaps included, and do not wrap: 32 bytes from FFF0H
// end at 1000FH. The verb follows the blocks when nothing was placed, but the bytes when some went
// past the image.
std::vector<note_case> note_cases() {
  using testing::concat;
  using testing::load_block;
  using testing::pattern;
  const std::string nothing_read =
      testing::filled_text("note_nothing_read", {{"input", "MODELA.III"}});
  return {
      {"blocks_inside_the_image",
       concat({load_block(0x0000, pattern(256, 1)),
               load_block(0x3700, pattern(256, 2))}),
       ""},
      {"empty_input", {}, nothing_read},
      {"not_a_load_module",
       {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},
       nothing_read},
      {"a_program_at_5200H",
       concat({load_block(0x5200, pattern(256, 1)),
               load_block(0x5300, pattern(256, 2)),
               testing::record(2, 2, {0x00, 0x52}),
               load_block(0x6F00, pattern(256, 3))}),
       testing::filled_text("note_nothing_placed", {{"input", "MODELA.III"},
                                                    {"blocks", "3 load blocks"},
                                                    {"range", "5200H-6FFFH"},
                                                    {"were", "were"}})},
      {"a_block_across_3800H",
       concat({load_block(0x0000, pattern(256, 1)),
               load_block(0x37FC, pattern(8, 2))}),
       testing::filled_text("note_past_the_image", {{"bytes", "4 bytes"},
                                                    {"range", "3800H-3803H"},
                                                    {"blocks", "1 load block"},
                                                    {"were", "were"}})},
      {"one_byte_at_3800H",
       concat({load_block(0x0000, pattern(16, 1)),
               load_block(0x3800, pattern(1, 2))}),
       testing::filled_text("note_past_the_image", {{"bytes", "1 byte"},
                                                    {"range", "3800H-3800H"},
                                                    {"blocks", "1 load block"},
                                                    {"were", "was"}})},
      {"a_block_past_FFFFH", load_block(0xFFF0, pattern(32, 1)),
       testing::filled_text("note_nothing_placed", {{"input", "MODELA.III"},
                                                    {"blocks", "1 load block"},
                                                    {"range", "FFF0H-1000FH"},
                                                    {"were", "was"}})},
  };
}

class load_note : public ::testing::TestWithParam<note_case> {};

// Decoded in pieces of any size, a block split between pieces still counts
// once.
TEST_P(load_note, tells_where_the_input_went) {
  // One byte splits every header and block; 4096 holds even the longest input whole.
  for (const std::size_t piece : {1u, 3u, 4096u}) {
    rom_image image{};
    testing::memory_source source(GetParam().input, {}, piece);
    std::vector<std::uint8_t> buffer(piece);
    // Made anew for each piece size, or the counts would add up.
    load_summary summary;
    load_records(source, image, buffer.data(), buffer.size(), nullptr,
                 &summary);
    testing::memory_sink text;
    EXPECT_EQ(needs_load_note(summary), !GetParam().note.empty());
    if (!needs_load_note(summary)) continue;
    ASSERT_TRUE(write_load_note_text(text, summary, "MODELA.III"));
    EXPECT_EQ(text.text(), GetParam().note) << "pieces of " << piece;
    testing::memory_sink line;
    // No input name is passed here, yet the line must carry the same MODELA.III.
    ASSERT_TRUE(write_load_note(line, summary, "\r\n"));
    EXPECT_EQ(line.text(), "vanto: note: " + GetParam().note + "\r\n");
  }
}

// GoogleTest needs these names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(inputs, load_note, ::testing::ValuesIn(note_cases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace vanto
