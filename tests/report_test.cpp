#include "report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace vanto {
namespace {

// The texts are written out here as literals, so that a typo in a constant
// fails rather than being copied into the expectation.
const std::string banner_text =
    "\nVANTO v1.00 by the VANTO authors\n"
    "Utility to make ROM image from MODELA/III file.\n"
    "Copyright (c) 2026 the VANTO authors. MIT License.\n";

struct outcome_case {
  run_outcome outcome;
  std::string message;
  int status;
};

const std::vector<outcome_case> outcomes{
    {run_outcome::built, "\nROM image sucessfully built. TRS80.ROM created.",
     0},
    {run_outcome::input_not_found,
     "\nSystem was unable to locate MODELA/III to make ROM image. Program "
     "terminated\n",
     66},
    {run_outcome::output_not_created,
     "\nSystem was unable to create TRS80.ROM to make ROM image. Program "
     "terminated\n",
     73},
    {run_outcome::input_unreadable,
     "\nSystem was unable to read MODELA/III to make ROM image. Program "
     "terminated\n",
     74},
    {run_outcome::output_unwritable,
     "\nSystem was unable to write TRS80.ROM to make ROM image. Program "
     "terminated\n",
     74},
};

TEST(report, each_outcome_has_its_message_and_exit_status) {
  EXPECT_EQ(banner, banner_text);
  for (const auto& e : outcomes) {
    EXPECT_EQ(status_message(e.outcome), e.message);
    EXPECT_EQ(exit_status(e.outcome), e.status);
  }
}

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
  for (const std::size_t room : {std::size_t{0}, std::size_t{1}, whole - 1}) {
    testing::memory_sink sink(room);
    EXPECT_FALSE(write_report(sink, run_outcome::built, "\r\n")) << room;
  }
}

}  // namespace
}  // namespace vanto
