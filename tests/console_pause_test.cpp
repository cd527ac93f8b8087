/*
 * Checks when a program ending at a console waits for a key before its window closes. A fake
 * console supplies fixed facts and records the text and waits that come back. A table of facts
 * runs through both the bare decision and the whole ending, and a last test makes the prompt fail.
 */
#include "console_pause.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vanto {
namespace {

// Says what it is told, and records what the run shows and whether it
// waited.
class fake_console final : public console_calls {
 public:
  explicit fake_console(console_facts facts, bool shows = true)
      : facts_(facts), shows_(shows) {}
  console_facts facts() override { return facts_; }
  bool show(std::string_view text) override {
    if (!shows_) return false;
    shown += text;
    return true;
  }
  void wait_for_key() override { ++waits; }

  std::string shown;
  int waits = 0;

 private:
  console_facts facts_;
  bool shows_;
};

struct console_case {
  const char* name;
  console_facts facts;
  bool waits;
};

// Only a count of exactly 1 with all three flags true waits; the last row, 0 with all true, would
// catch a test for "fewer than 2".
const std::vector<console_case> console_cases{
    {"double_click", {1, true, true, true}, true},
    {"from_a_prompt", {2, true, true, true}, false},
    {"from_a_script_in_a_prompt", {3, true, true, true}, false},
    {"input_redirected", {1, false, true, true}, false},
    {"output_redirected", {1, true, false, true}, false},
    {"error_redirected", {1, true, true, false}, false},
    {"output_and_error_redirected", {1, true, false, false}, false},
    {"all_redirected", {1, false, false, false}, false},
    {"no_console", {0, false, false, false}, false},
    {"console_count_unknown", {0, true, true, true}, false},
};

class console_pause : public testing::TestWithParam<console_case> {};

TEST_P(console_pause, waits_only_where_the_console_is_the_programs_alone) {
  const auto& c = GetParam();
  fake_console console(c.facts);
  EXPECT_EQ(waits_for_key(c.facts), c.waits);
  EXPECT_EQ(end_at_console(console, "\r\n"), c.waits);
  EXPECT_EQ(console.waits, c.waits ? 1 : 0);
  // Written out here, so that a typo in the constant fails.
  EXPECT_EQ(console.shown,
            c.waits ? "\r\nPress any key to close this window." : "");
}

// GoogleTest accepts only letters, digits and underscores in these names, without duplicates, so
// each row's `name` must keep to that.
INSTANTIATE_TEST_SUITE_P(cases, console_pause, testing::ValuesIn(console_cases),
                         [](const auto& test) {
                           return std::string(test.param.name);
                         });

// The facts are those of the row that waits, so only the failed `show` can account for the false
// result.
TEST(console_pause_prompt, a_prompt_that_cannot_be_shown_is_not_waited_on) {
  fake_console console({1, true, true, true}, false);
  EXPECT_FALSE(end_at_console(console, "\n"));
  EXPECT_EQ(console.waits, 0);
}

}  // namespace
}  // namespace vanto
