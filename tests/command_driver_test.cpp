/*
 * Runs the whole command on real files in a scratch directory and checks its exit status, its
 * printed report and what is left on disk. The fixture writes a small MODELA.III, run() passes a
 * file system to run_command and collects the report, and the tests then look at the directory.
 * Faults come from faulty_file_system, which wraps the host's and swaps in streams that fail at a
 * chosen point; its limits must be set before run(). A table at the end ties outcomes to their
 * messages and statuses.
 */
#include "command_driver.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "rom_image.h"
#include "test_support.h"

#if defined(__GLIBC__)
#include <sys/types.h>
#endif

namespace vanto {
namespace {

using testing::bytes;

// The host's file system, with the faults a test asks for: the input fails
// after some of its bytes, the output takes only some bytes, or closing the
// output fails. Everything reaches the real disk, so the test sees what a
// failure leaves there.
class faulty_file_system : public file_system {
 public:
  // Unset means no fault, while 0 is a fault before the first byte.
  std::optional<std::size_t> input_fails_after;
  std::optional<std::size_t> output_takes;
  bool output_close_fails = false;

  std::FILE* open_for_reading(const std::filesystem::path& path) override {
    std::FILE* stream = host_.open_for_reading(path);
    if (stream == nullptr || !input_fails_after) return stream;
    // The content is read again by path, so this stream is not needed; the caller gets a failing
    // stream over the kept bytes instead and has to close it.
    std::fclose(stream);
    bytes content = testing::read_file(path);
    // The clamp keeps a limit beyond the file from padding it with zeros.
    content.resize(std::min(content.size(), *input_fails_after));
    return testing::stream_failing_after(content).release();
  }
  std::FILE* create_for_writing(const std::filesystem::path& path) override;
  bool close(std::FILE* stream) override { return host_.close(stream); }
  bool entry_exists(const std::filesystem::path& path) override {
    return host_.entry_exists(path);
  }
  std::vector<std::filesystem::path> entry_names(
      const std::filesystem::path& directory) override {
    return host_.entry_names(directory);
  }
  bool same_file(const std::filesystem::path& first,
                 const std::filesystem::path& second) override {
    return host_.same_file(first, second);
  }
  void remove_regular_file(const std::filesystem::path& path) override {
    host_.remove_regular_file(path);
  }

 private:
  host_file_system host_;
};

#if defined(__GLIBC__)

// Belongs to the stream that fopencookie makes: allocated in create_for_writing and deleted in
// close_sink.
struct limited_sink {
  std::FILE* file;
  std::size_t room;
  bool close_fails;
};

ssize_t write_within_room(void* cookie, const char* data, std::size_t size) {
  auto* sink = static_cast<limited_sink*>(cookie);
  // With room for 10 bytes, a write of 16 stores 10 and leaves room for 0. Those 10 do reach the
  // real file, so a failed run has something to clean up.
  const std::size_t count = std::min(size, sink->room);
  sink->room -= count;
  if (std::fwrite(data, 1, count, sink->file) != count) return -1;
  // A short count is a failed write to the stream; none at all, an error.
  return count == 0 ? -1 : static_cast<ssize_t>(count);
}

int close_sink(void* cookie) {
  auto* sink = static_cast<limited_sink*>(cookie);
  // The real file is closed even where a failure is to be reported, so its bytes are on disk when
  // the program learns of the error.
  const bool closed = std::fclose(sink->file) == 0;
  const bool fails = sink->close_fails;
  delete sink;
  return closed && !fails ? 0 : -1;
}

std::FILE* faulty_file_system::create_for_writing(
    const std::filesystem::path& path) {
  std::FILE* file = host_.create_for_writing(path);
  if (file == nullptr || (!output_takes && !output_close_fails)) return file;
  cookie_io_functions_t functions{};
  functions.write = write_within_room;
  functions.close = close_sink;
  // SIZE_MAX stands for no limit, for the case where closing alone fails.
  auto* sink = new limited_sink{file, output_takes.value_or(SIZE_MAX),
                                output_close_fails};
  return fopencookie(sink, "w", functions);
}

#else

std::FILE* faulty_file_system::create_for_writing(
    const std::filesystem::path& path) {
  return host_.create_for_writing(path);
}

#endif

struct run_report {
  int status = -1;
  std::string text;
};

class command_driver : public ::testing::Test {
 protected:
  // Two adjacent 256-byte blocks cover 0000H to 01FFH, so the built image has loaded bytes up to
  // 01FFH and none from 0200H on.
  void SetUp() override {
    testing::write_file(
        dir / "MODELA.III",
        testing::concat(
            {testing::load_block(0x0000, testing::pattern(256, 1)),
             testing::load_block(0x0100, testing::pattern(256, 2))}));
  }
  // Runs the program as if started from beside the files.
  run_report run(file_system& files) {
    // Held in a variable because argv keeps a pointer into it. The path gives the program its
    // directory; the fixture creates no such file.
    const std::string program = (dir / "vanto").string();
    const char* const argv[] = {program.c_str(), nullptr};
    const testing::unique_file report(std::tmpfile());
    run_report result;
    result.status = run_command(1, argv, files, report.get());
    // Reading has to start at the beginning of what the run wrote. Below, c is an int so that byte
    // FFH stays distinct from EOF.
    std::rewind(report.get());
    for (int c; (c = std::fgetc(report.get())) != EOF;)
      result.text += static_cast<char>(c);
    return result;
  }
  bool rom_left() const { return std::filesystem::exists(dir / "TRS80.ROM"); }

  testing::scratch_directory dir;
};

std::string report_of(run_outcome outcome) {
  return std::string(banner) + std::string(status_message(outcome)) + "\n";
}

TEST_F(command_driver, builds_the_image_beside_the_program) {
  host_file_system files;
  const run_report result = run(files);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.text, report_of(run_outcome::built));
  const bytes rom = testing::read_file(dir / "TRS80.ROM");
  ASSERT_EQ(rom.size(), rom_image_size);
  EXPECT_EQ(rom[0], testing::pattern(256, 1)[0]);
  // Bytes 1 to 4 are expected as fixed values, not as the pattern of the first block.
  EXPECT_EQ(bytes(rom.begin() + 1, rom.begin() + 5),
            (bytes{0xAF, 0x32, 0x5B, 0x40}));
  // 01FFH is the last byte of the second block, 0100H + FFH; 0200H is the first that no block
  // fills.
  EXPECT_EQ(rom[0x1FF], testing::pattern(256, 2)[0xFF]);
  EXPECT_EQ(rom[0x200], 0);
}

TEST_F(command_driver, refuses_an_output_that_is_the_input) {
  // The two names differ but lead to one file, so comparing paths would not find the clash, and
  // creating the output would empty the input.
  std::filesystem::create_hard_link(dir / "MODELA.III", dir / "TRS80.ROM");
  const bytes before = testing::read_file(dir / "MODELA.III");
  host_file_system files;
  const run_report result = run(files);
  EXPECT_EQ(result.status, 73);
  EXPECT_EQ(result.text, report_of(run_outcome::output_not_created));
  EXPECT_EQ(testing::read_file(dir / "MODELA.III"), before);
}

struct fault_case {
  std::string name;
  std::optional<std::size_t> input_fails_after;
  std::optional<std::size_t> output_takes;
  bool output_close_fails;
  run_outcome outcome;
};

void PrintTo(const fault_case& test, std::ostream* out) { *out << test.name; }

class command_driver_faults : public command_driver,
                              public ::testing::WithParamInterface<fault_case> {
};

// Both kinds of failure give status 74, so the message is what tells them apart. No ROM may be
// left even in close_fails, where no write is refused.
TEST_P(command_driver_faults, are_reported_and_leave_no_rom) {
  if (!testing::fault_streams_available())
    GTEST_SKIP() << "needs glibc's fopencookie to inject faults";
  faulty_file_system files;
  files.input_fails_after = GetParam().input_fails_after;
  files.output_takes = GetParam().output_takes;
  files.output_close_fails = GetParam().output_close_fails;
  const run_report result = run(files);
  EXPECT_EQ(result.status, 74);
  EXPECT_EQ(result.text, report_of(GetParam().outcome));
  EXPECT_FALSE(rom_left());
}

// The input is two records of 260 bytes, 4 of header and 256 of data: 300 stops 40 bytes into the
// second, and 520 hands over both whole before failing.
INSTANTIATE_TEST_SUITE_P(
    faults, command_driver_faults,
    ::testing::Values(
        fault_case{"read_error_in_a_header",
                   0,
                   {},
                   false,
                   run_outcome::input_unreadable},
        fault_case{"read_error_inside_a_block",
                   300,
                   {},
                   false,
                   run_outcome::input_unreadable},
        fault_case{"read_error_after_the_last_record",
                   520,
                   {},
                   false,
                   run_outcome::input_unreadable},
        fault_case{"write_fails_outright",
                   {},
                   0,
                   false,
                   run_outcome::output_unwritable},
        fault_case{
            "short_write", {}, 4096, false, run_outcome::output_unwritable},
        fault_case{"last_byte_not_written",
                   {},
                   rom_image_size - 1,
                   false,
                   run_outcome::output_unwritable},
        fault_case{
            "close_fails", {}, {}, true, run_outcome::output_unwritable}),
    [](const auto& test) { return test.param.name; });

TEST(run_outcome, has_its_message_and_exit_status) {
  struct entry {
    run_outcome outcome;
    std::string message;
    int status;
  };
  // Messages are spelled out in full, so a changed word or newline fails. The two read and write
  // failures share status 74.
  const std::vector<entry> table{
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
  for (const auto& e : table) {
    EXPECT_EQ(status_message(e.outcome), e.message);
    EXPECT_EQ(exit_status(e.outcome), e.status);
  }
}

}  // namespace
}  // namespace vanto
