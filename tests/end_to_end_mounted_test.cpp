// Runs the built program on the file systems that users carry on sticks
// and shared drives: NTFS through ntfs-3g, exFAT through exfat-fuse, each
// mounted from an image file by tests/on_mounted_image.sh, which points
// TMPDIR into the mount so that every scratch folder is on it.
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "end_to_end.h"

namespace vanto::end_to_end_testing {
namespace {

using vanto::testing::pattern;
using vanto::testing::read_file;
using vanto::testing::write_file;

class on_mounted_image : public end_to_end {
 protected:
  void SetUp() override {
    const char* kind = std::getenv("VANTO_MOUNTED_KIND");
    ASSERT_NE(kind, nullptr) << "run through tests/on_mounted_image.sh";
    kind_ = kind;
    ASSERT_TRUE(ntfs() || kind_ == "exfat") << kind_;
    end_to_end::SetUp();
    write_file(in_program_dir("MODELA.III"), sample_input);
  }
  bool ntfs() const { return kind_ == "ntfs"; }
  std::set<std::string> rom_and_input() const {
    return {"MODELA.III", "TRS80.ROM"};
  }

  std::string kind_;
};

TEST_F(on_mounted_image, an_earlier_rom_is_replaced) {
  write_file(in_program_dir("TRS80.ROM"), old_rom);
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  EXPECT_EQ(names_beside_program(), rom_and_input());
}

// NTFS holds hard links, exFAT none.
TEST_F(on_mounted_image, a_hard_linked_rom_keeps_its_other_name) {
  write_file(in_program_dir("TRS80.ROM"), old_rom);
  std::error_code error;
  fs::create_hard_link(in_program_dir("TRS80.ROM"),
                       in_program_dir("model3.rom"), error);
  if (error) {
    EXPECT_FALSE(ntfs()) << "NTFS holds hard links: " << error.message();
    return;
  }
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(in_program_dir("model3.rom")), expected_sample_rom());
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"MODELA.III", "TRS80.ROM", "model3.rom"}));
}

// Root's ROM in a mount that lets every user write: exfat-fuse refuses
// the user's fchmod of the new file, and the ROM is rewritten in place,
// as a plain program would write it, whatever its earlier length.
class another_users_run_on_a_mounted_image
    : public on_mounted_image,
      public ::testing::WithParamInterface<std::size_t> {};

TEST_P(another_users_run_on_a_mounted_image, replaces_the_rom) {
  write_file(in_program_dir("TRS80.ROM"), pattern(GetParam(), 0x5A));
  run_options as_nobody;
  as_nobody.as_nobody = true;
  const run_result result = run_by_full_path({}, as_nobody);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  EXPECT_EQ(names_beside_program(), rom_and_input());
}

// The image's length, and one longer than a run keeps in memory.
INSTANTIATE_TEST_SUITE_P(earlier_lengths, another_users_run_on_a_mounted_image,
                         ::testing::Values(std::size_t{14336},
                                           std::size_t{20000}),
                         [](const auto& row) {
                           return std::to_string(row.param) + "_bytes";
                         });

constexpr const char* ntfs_attributes = "system.ntfs_attrib_be";

std::uint32_t attributes_of(const fs::path& path) {
  std::uint8_t value[4] = {};
  if (getxattr(path.c_str(), ntfs_attributes, value, sizeof value) != 4)
    throw std::runtime_error("no attributes for " + path.string());
  return std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 |
         std::uint32_t{value[2]} << 8 | value[3];
}

void set_attributes(const fs::path& path, std::uint32_t attributes) {
  const std::uint8_t value[4] = {static_cast<std::uint8_t>(attributes >> 24),
                                 static_cast<std::uint8_t>(attributes >> 16),
                                 static_cast<std::uint8_t>(attributes >> 8),
                                 static_cast<std::uint8_t>(attributes)};
  if (setxattr(path.c_str(), ntfs_attributes, value, sizeof value, 0) != 0)
    throw std::runtime_error("cannot set the attributes of " + path.string());
}

// attrib +r, +h, +s or all three on TRS80.ROM: the new one has them too,
// and the archive bit, as after a plain program's write. exfat-fuse shows
// no attributes at all.
TEST_F(on_mounted_image, read_only_hidden_and_system_attributes_are_kept) {
  const fs::path rom = in_program_dir("TRS80.ROM");
  write_file(rom, old_rom);
  if (!ntfs()) {
    std::uint8_t value[4];
    EXPECT_LT(getxattr(rom.c_str(), ntfs_attributes, value, sizeof value), 0);
    return;
  }
  for (const std::uint32_t attributes : {0x01u, 0x02u, 0x04u, 0x07u}) {
    set_attributes(rom, attributes);
    const run_result result = run_by_full_path();
    EXPECT_EQ(result.status, 0) << attributes;
    EXPECT_EQ(read_file(rom), expected_sample_rom()) << attributes;
    EXPECT_EQ(attributes_of(rom), attributes | 0x20u) << attributes;
    EXPECT_EQ(names_beside_program(), rom_and_input()) << attributes;
    set_attributes(rom, 0x20);
    write_file(rom, old_rom);
  }
}

// exFAT ignores case (ntfs-3g, as mounted, tells it apart): an earlier
// trs80.rom is replaced under the spelling the folder holds.
TEST_F(on_mounted_image, the_folders_spelling_is_kept) {
  fs::rename(in_program_dir("MODELA.III"), in_program_dir("modela.iii"));
  write_file(in_program_dir("trs80.rom"), old_rom);
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"modela.iii", "trs80.rom"}));
  EXPECT_EQ(read_file(in_program_dir("trs80.rom")), expected_sample_rom());
}

// Starts the program in `directory` with both outputs to /dev/null.
pid_t start_silently(const fs::path& program, const fs::path& directory) {
  const pid_t child = fork();
  if (child != 0) return child;
  const int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0 ||
      dup2(null, STDERR_FILENO) < 0 || chdir(directory.c_str()) != 0)
    _exit(126);
  const std::string path = program.string();
  execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// Three runs at once in one folder, round after round: ntfs-3g's rename
// over a name removes the name first, so a run may find TRS80.ROM gone
// between two looks. As a plain program would, every run succeeds.
TEST_F(on_mounted_image, three_runs_at_once_all_succeed) {
  write_file(in_program_dir("TRS80.ROM"), old_rom);
  for (int round = 0; round < 40; ++round) {
    pid_t runs[3];
    for (pid_t& run : runs) run = start_silently(program(), scratch.path());
    for (const pid_t run : runs) {
      ASSERT_GE(run, 0);
      int status = 0;
      waitpid(run, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "round " << round << ": status " << status;
    }
    ASSERT_EQ(names_beside_program(), rom_and_input()) << "round " << round;
  }
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
}

// A SIGKILL as the run enters a call (strace's fault injection), at each
// of the calls that write, name or remove files, in turn: TRS80.ROM is
// then the earlier file or the new image, and a second run leaves the new
// image and nothing beside it. (tests/kill_sweep.sh sweeps every call on
// NTFS, whose files can have a second name; exFAT holds no hard links.)
TEST_F(on_mounted_image, a_kill_at_any_write_leaves_a_whole_rom) {
  ASSERT_EQ(std::system("command -v strace >/dev/null"), 0) << "needs strace";
  int kills = 0;
  for (const std::string call : {"openat", "write", "fsync", "ftruncate",
                                 "fchmod", "rename", "unlink", "close"}) {
    for (int at = 1;; ++at) {
      write_file(in_program_dir("TRS80.ROM"), old_rom);
      const std::string command =
          "cd '" + scratch.path().string() +
          "' && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e "
          "trace=" +
          call + " -e inject=" + call +
          ":signal=KILL:when=" + std::to_string(at) + " '" +
          program().string() + "' >/dev/null 2>&1";
      const int status = std::system(command.c_str());
      const bytes after = read_file(in_program_dir("TRS80.ROM"));
      EXPECT_TRUE(after == old_rom || after == expected_sample_rom())
          << "killed at " << call << " #" << at;
      const run_result second = run_by_full_path();
      EXPECT_EQ(second.status, 0) << "killed at " << call << " #" << at;
      EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom())
          << "killed at " << call << " #" << at;
      EXPECT_EQ(names_beside_program(), rom_and_input())
          << "killed at " << call << " #" << at;
      // Not killed: the run made fewer such calls.
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
      ++kills;
      ASSERT_LT(at, 100) << call;
    }
  }
  EXPECT_GT(kills, 8);
}

}  // namespace
}  // namespace vanto::end_to_end_testing
