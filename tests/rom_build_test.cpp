// The order of a run and its failures, through a platform of the test's own.
#include "rom_build.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace vanto {
namespace {

using testing::bytes;

// Files in memory that fail where a test asks, and a log of what the run
// did with them. "installed" is TRS80.ROM as a user would find it.
class fake_rom_files final : public rom_files {
 public:
  bool input_exists = true;
  bool output_creatable = true;
  bytes input_content;
  std::optional<std::size_t> input_fails_at;
  std::size_t output_room = SIZE_MAX;
  bool close_fails = false;
  bool replace_fails = false;

  std::optional<bytes> installed = bytes{'o', 'l', 'd'};
  std::vector<std::string> log;

  bool open_input() override {
    log.push_back("open input");
    if (!input_exists) return false;
    source_.emplace(input_content, input_fails_at, 100);
    return true;
  }
  bool create_output() override {
    log.push_back("create output");
    if (!output_creatable) return false;
    sink_.emplace(output_room);
    return true;
  }
  byte_source& input() override { return *source_; }
  byte_sink& output() override { return *sink_; }
  void close_input() override { log.push_back("close input"); }
  bool close_output() override {
    log.push_back("close output");
    return !close_fails;
  }
  bool put_output_in_place() override {
    log.push_back("put in place");
    if (replace_fails) return false;
    installed = sink_->taken();
    return true;
  }
  void discard_output() override { log.push_back("discard output"); }

 private:
  std::optional<testing::memory_source> source_;
  std::optional<testing::memory_sink> sink_;
};

struct run_result {
  int status;
  std::string report;
};

run_result run(fake_rom_files& files) {
  rom_image image;
  image.fill(0xEE);  // a run must not rely on the image it is handed
  std::vector<std::uint8_t> buffer(64);
  testing::memory_sink report;
  const int status = run_rom_program(
      files, {image, buffer.data(), buffer.size()}, report, "\n");
  return {status, report.text()};
}

std::string report_of(run_outcome outcome) {
  return std::string(banner) + std::string(status_message(outcome)) + "\n";
}

const bytes two_blocks =
    testing::concat({testing::load_block(0x0000, testing::pattern(256, 1)),
                     testing::load_block(0x0100, testing::pattern(256, 2))});

TEST(run_rom_program, builds_and_replaces_the_rom_in_order) {
  fake_rom_files files;
  files.input_content = two_blocks;
  const run_result result = run(files);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.report, report_of(run_outcome::built));
  EXPECT_EQ(files.log, (std::vector<std::string>{"open input", "create output",
                                                 "close input", "close output",
                                                 "put in place"}));
  ASSERT_TRUE(files.installed);
  bytes expected(rom_image_size, 0);
  const bytes a = testing::pattern(256, 1), b = testing::pattern(256, 2);
  std::copy(a.begin(), a.end(), expected.begin());
  std::copy(b.begin(), b.end(), expected.begin() + 256);
  expected[1] = 0xAF, expected[2] = 0x32, expected[3] = 0x5B,
  expected[4] = 0x40;
  EXPECT_EQ(*files.installed, expected);
}

TEST(run_rom_program, missing_input_touches_no_output) {
  fake_rom_files files;
  files.input_exists = false;
  const run_result result = run(files);
  EXPECT_EQ(result.status, 66);
  EXPECT_EQ(result.report, report_of(run_outcome::input_not_found));
  EXPECT_EQ(files.log, std::vector<std::string>{"open input"});
  EXPECT_EQ(files.installed, (bytes{'o', 'l', 'd'}));
}

TEST(run_rom_program, output_not_created_comes_before_any_reading) {
  fake_rom_files files;
  files.input_content = two_blocks;
  files.output_creatable = false;
  const run_result result = run(files);
  EXPECT_EQ(result.status, 73);
  EXPECT_EQ(result.report, report_of(run_outcome::output_not_created));
  EXPECT_EQ(files.log, (std::vector<std::string>{"open input", "create output",
                                                 "close input"}));
}

struct fault_case {
  std::string name;
  std::optional<std::size_t> input_fails_at;
  std::size_t output_room;
  bool close_fails;
  bool replace_fails;
  run_outcome outcome;
};

void PrintTo(const fault_case& test, std::ostream* out) { *out << test.name; }

class run_rom_program_faults : public ::testing::TestWithParam<fault_case> {};

TEST_P(run_rom_program_faults, are_reported_and_keep_the_old_rom) {
  fake_rom_files files;
  files.input_content = two_blocks;
  files.input_fails_at = GetParam().input_fails_at;
  files.output_room = GetParam().output_room;
  files.close_fails = GetParam().close_fails;
  files.replace_fails = GetParam().replace_fails;
  const run_result result = run(files);
  EXPECT_EQ(result.status, 74);
  EXPECT_EQ(result.report, report_of(GetParam().outcome));
  EXPECT_EQ(files.installed, (bytes{'o', 'l', 'd'}));
  EXPECT_EQ(files.log.back(), "discard output");
}

constexpr std::size_t all = SIZE_MAX;

INSTANTIATE_TEST_SUITE_P(
    faults, run_rom_program_faults,
    ::testing::Values(fault_case{"read_error_in_a_header", 0, all, false, false,
                                 run_outcome::input_unreadable},
                      fault_case{"read_error_inside_a_block", 300, all, false,
                                 false, run_outcome::input_unreadable},
                      fault_case{"read_error_at_the_end", two_blocks.size(),
                                 all, false, false,
                                 run_outcome::input_unreadable},
                      fault_case{"write_fails_outright",
                                 {},
                                 0,
                                 false,
                                 false,
                                 run_outcome::output_unwritable},
                      fault_case{"short_write",
                                 {},
                                 4096,
                                 false,
                                 false,
                                 run_outcome::output_unwritable},
                      fault_case{"last_byte_not_written",
                                 {},
                                 rom_image_size - 1,
                                 false,
                                 false,
                                 run_outcome::output_unwritable},
                      fault_case{"close_fails",
                                 {},
                                 all,
                                 true,
                                 false,
                                 run_outcome::output_unwritable},
                      fault_case{"replacing_fails",
                                 {},
                                 all,
                                 false,
                                 true,
                                 run_outcome::output_unwritable}),
    [](const auto& test) { return test.param.name; });

TEST(run_rom_program, undeliverable_report_fails_but_keeps_the_new_rom) {
  fake_rom_files files;
  files.input_content = two_blocks;
  rom_image image{};
  std::vector<std::uint8_t> buffer(64);
  testing::memory_sink report(10);
  EXPECT_EQ(run_rom_program(files, {image, buffer.data(), buffer.size()},
                            report, "\n"),
            74);
  ASSERT_TRUE(files.installed);
  EXPECT_EQ(files.installed->size(), rom_image_size);
}

}  // namespace
}  // namespace vanto
