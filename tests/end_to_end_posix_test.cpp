// Runs the built program in scratch directories, as a user would: the
// cases of POSIX systems (links, permissions, other users, signals, file
// systems of little room), and of Linux (extended attributes and ACLs).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#endif

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "report.h"

namespace vanto::end_to_end_testing {
namespace {

using vanto::testing::concat;
using vanto::testing::load_block;
using vanto::testing::pattern;
using vanto::testing::read_file;
using vanto::testing::record;
using vanto::testing::write_file;

// Links, /dev/full and a chosen argv[0] are POSIX means.
TEST_F(end_to_end, output_linked_to_the_input_is_refused) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  fs::create_symlink("MODELA.III", in_program_dir("TRS80.ROM"));
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 73);
  EXPECT_EQ(result.output, create_report);
  EXPECT_EQ(read_file(in_program_dir("MODELA.III")), sample_input);
}

TEST_F(end_to_end, full_disk_is_reported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
  write_file(in_program_dir("MODELA.III"), sample_input);
  fs::create_symlink("/dev/full", in_program_dir("TRS80.ROM"));
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 74);
  EXPECT_EQ(result.output, write_report);
}

TEST_F(end_to_end, undeliverable_report_fails_but_keeps_the_rom) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
  // All of it lands in the image: no load note.
  write_file(in_program_dir("MODELA.III"), load_block(0x0000, pattern(9, 1)));
  run_options to_full;
  to_full.output_file = "/dev/full";
  const run_result result = run_by_full_path({}, to_full);
  EXPECT_EQ(result.status, 74);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")).size(), 14336u);
  EXPECT_EQ(result.errors,
            "vanto: note: the report could not be written to standard "
            "output\n");
}

// A file system that tells case apart can hold both spellings.
TEST_F(end_to_end, exact_spelling_wins) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  write_file(in_program_dir("modela.iii"), {});
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
}

TEST_F(end_to_end, relative_program_path_is_taken_from_the_current_directory) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  const run_result result = run(program(), {"emu/vanto"}, scratch.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
}

TEST_F(end_to_end, empty_program_path_uses_the_current_directory) {
  write_file(scratch / "MODELA.III", sample_input);
  const run_result result = run(program(), {""}, scratch.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(read_file(scratch / "TRS80.ROM"), expected_sample_rom());
  EXPECT_FALSE(fs::exists(in_program_dir("TRS80.ROM")));
}

TEST_F(end_to_end, no_arguments_at_all_uses_the_current_directory) {
  write_file(scratch / "MODELA.III", sample_input);
  const run_result result = run(program(), {}, scratch.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(scratch / "TRS80.ROM"), expected_sample_rom());
}

// On POSIX a name may begin with a blank: the path is used whole.
TEST_F(end_to_end, leading_blank_in_the_program_path_is_part_of_its_folder) {
  const fs::path blank = scratch / " x";
  const fs::path other = scratch / "x";
  fs::create_directory(blank);
  fs::create_directory(other);
  fs::copy_file(program(), blank / "vanto");
  write_file(blank / "MODELA.III", sample_input);
  write_file(other / "MODELA.III", {});
  const run_result result = run(blank / "vanto", {" x/vanto"}, scratch.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(blank / "TRS80.ROM"), expected_sample_rom());
  EXPECT_FALSE(fs::exists(other / "TRS80.ROM"));
}

fs::perms mode_of(const fs::path& path) {
  return fs::symlink_status(path).permissions();
}

// Reading the process's own memory at offset 0 fails with EIO: an input
// that opens and then cannot be read.
TEST_F(end_to_end, old_rom_survives_a_read_error) {
  fs::create_symlink("/proc/self/mem", in_program_dir("MODELA.III"));
  write_file(in_program_dir("TRS80.ROM"), old_rom);
  fs::permissions(in_program_dir("TRS80.ROM"), fs::perms(0640));
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 74);
  EXPECT_EQ(result.output, read_report);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), old_rom);
  EXPECT_EQ(mode_of(in_program_dir("TRS80.ROM")), fs::perms(0640));
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"MODELA.III", "TRS80.ROM"}));
}

// A 32-bit build opens it only with 64-bit file offsets. The file is
// sparse: what follows the records is a hole that is never read.
TEST_F(end_to_end, input_larger_than_4_gib_is_read) {
  write_file(in_program_dir("MODELA.III"),
             concat({sample_input, record(3, 0, {})}));
  std::error_code error;
  fs::resize_file(in_program_dir("MODELA.III"), (std::uintmax_t{1} << 32) + 5,
                  error);
  if (error) GTEST_SKIP() << "cannot make a 4 GiB sparse file here; skipped";
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
}

// Permissions bind only a user who is not root: as root the run drops to
// the user nobody, and without root it runs as itself.
TEST_F(end_to_end, unwritable_roms_and_folders_give_the_create_failure) {
  run_options options;
  options.as_nobody = geteuid() == 0;
  if (!options.as_nobody && access("/", W_OK) == 0)
    GTEST_SKIP() << "permissions do not bind this user; skipped";
  fs::permissions(scratch.path(), fs::perms(0755));
  for (const std::string kind : {"read-only TRS80.ROM", "read-only folder"}) {
    fs::remove_all(program_dir());
    fs::create_directory(program_dir());
    fs::copy_file(VANTO_PROGRAM, program());
    write_file(in_program_dir("MODELA.III"), sample_input);
    fs::permissions(in_program_dir("MODELA.III"), fs::perms(0644));
    if (kind == "read-only TRS80.ROM") {
      write_file(in_program_dir("TRS80.ROM"), old_rom);
      fs::permissions(in_program_dir("TRS80.ROM"), fs::perms(0444));
      fs::permissions(program_dir(), fs::perms(0777));
    } else {
      fs::permissions(program_dir(), fs::perms(0555));
    }
    const run_result result = run_by_full_path({}, options);
    EXPECT_EQ(result.status, 73) << kind;
    EXPECT_EQ(result.output, create_report) << kind;
    if (kind == "read-only TRS80.ROM") {
      EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), old_rom);
      EXPECT_EQ(names_beside_program(),
                (std::set<std::string>{"MODELA.III", "TRS80.ROM"}));
    } else {
      EXPECT_EQ(names_beside_program(), std::set<std::string>{"MODELA.III"});
    }
    fs::permissions(program_dir(), fs::perms(0755));
  }
}

// Replacing TRS80.ROM keeps the file the user has: its other names, its
// owner and group, and its folder's rules.

struct stat_facts {
  ino_t inode;
  uid_t owner;
  gid_t group;
  mode_t mode;
};

stat_facts facts_of(const fs::path& path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0)
    throw std::runtime_error("cannot stat " + path.string());
  return {facts.st_ino, facts.st_uid, facts.st_gid, facts.st_mode & 07777};
}

void change_owner(const fs::path& path, uid_t owner, gid_t group) {
  if (::chown(path.c_str(), owner, group) != 0)
    throw std::runtime_error("cannot chown " + path.string());
}

// A starting state of TRS80.ROM and what a run must keep of it: the file
// that holds its bytes, the symbolic links on the way there, and the names
// in the folders involved.
struct rom_state {
  const char* name;
  void (*arrange)(end_to_end& test);
  const char* holder;  // the file that holds the ROM's bytes, from scratch
  std::vector<const char*> links;  // beside the program; stay links
  std::set<std::string> beside;    // names beside the program after
  std::set<std::string> in_store;  // names in scratch/store after
  bool in_place;                   // rewritten where it is
};

void make_store(end_to_end& test) {
  fs::create_directory(test.scratch / "store");
  write_file(test.scratch / "store" / "real.rom", old_rom);
}

const rom_state plain_rom{
    "plain",
    [](end_to_end& test) {
      write_file(test.in_program_dir("TRS80.ROM"), old_rom);
      fs::permissions(test.in_program_dir("TRS80.ROM"), fs::perms(0604));
    },
    "emu/TRS80.ROM",
    {},
    {"MODELA.III", "TRS80.ROM"},
    {},
    false};
const rom_state linked_rom{
    "link",
    [](end_to_end& test) {
      make_store(test);
      fs::create_symlink("../store/real.rom", test.in_program_dir("TRS80.ROM"));
    },
    "store/real.rom",
    {"TRS80.ROM"},
    {"MODELA.III", "TRS80.ROM"},
    {"real.rom"},
    false};
const rom_state absolutely_linked_rom{"absolute_link",
                                      [](end_to_end& test) {
                                        make_store(test);
                                        fs::create_symlink(
                                            test.scratch / "store" / "real.rom",
                                            test.in_program_dir("TRS80.ROM"));
                                      },
                                      "store/real.rom",
                                      {"TRS80.ROM"},
                                      {"MODELA.III", "TRS80.ROM"},
                                      {"real.rom"},
                                      false};
const rom_state rom_at_a_chains_end{
    "link_chain",
    [](end_to_end& test) {
      make_store(test);
      // Each link is read from its own folder: b.lnk's from store.
      fs::create_symlink("a.lnk", test.in_program_dir("TRS80.ROM"));
      fs::create_symlink("../store/b.lnk", test.in_program_dir("a.lnk"));
      fs::create_symlink("real.rom", test.scratch / "store" / "b.lnk");
    },
    "store/real.rom",
    {"TRS80.ROM", "a.lnk"},
    {"MODELA.III", "TRS80.ROM", "a.lnk"},
    {"b.lnk", "real.rom"},
    false};
const rom_state hard_linked_rom{
    "hard_link",
    [](end_to_end& test) {
      write_file(test.in_program_dir("TRS80.ROM"), old_rom);
      fs::create_hard_link(test.in_program_dir("TRS80.ROM"),
                           test.in_program_dir("model3.rom"));
    },
    "emu/model3.rom",
    {},
    {"MODELA.III", "TRS80.ROM", "model3.rom"},
    {},
    true};
// Shorter than the image: in place, the image stops past its length.
const rom_state short_hard_linked_rom{
    "short_hard_link",
    [](end_to_end& test) {
      hard_linked_rom.arrange(test);
      write_file(test.in_program_dir("TRS80.ROM"), pattern(100, 0x42));
    },
    "emu/model3.rom",
    {},
    {"MODELA.III", "TRS80.ROM", "model3.rom"},
    {},
    true};

void PrintTo(const rom_state& row, std::ostream* out) { *out << row.name; }

class rom_kept : public end_to_end,
                 public ::testing::WithParamInterface<rom_state> {
 protected:
  // Arranges the state with MODELA.III beside the program and runs.
  run_result run_from_state(const run_options& options = {}) {
    write_file(in_program_dir("MODELA.III"), sample_input);
    GetParam().arrange(*this);
    holder = scratch / GetParam().holder;
    earlier = read_file(holder);
    before = facts_of(holder);
    return run_by_full_path({}, options);
  }
  void expect_names_and_links() {
    for (const char* link : GetParam().links)
      EXPECT_TRUE(fs::is_symlink(in_program_dir(link))) << link;
    EXPECT_EQ(names_beside_program(), GetParam().beside);
    if (!GetParam().in_store.empty()) {
      EXPECT_EQ(names_in(scratch / "store"), GetParam().in_store);
    }
  }
  fs::path holder;
  bytes earlier;
  stat_facts before{};
};

// Success keeps what the user has: the mode, the links on the way to the
// file, its other names.
using success_keeps = rom_kept;
TEST_P(success_keeps, the_rom_the_user_has) {
  const run_result result = run_from_state();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(read_file(holder), expected_sample_rom());
  const stat_facts after = facts_of(holder);
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(after.inode == before.inode, GetParam().in_place)
      << "rewritten in place, not replaced by a rename, or the other way";
  expect_names_and_links();
}
INSTANTIATE_TEST_SUITE_P(states, success_keeps,
                         ::testing::Values(plain_rom, linked_rom,
                                           rom_at_a_chains_end,
                                           hard_linked_rom),
                         row_name<rom_state>);

// With a file-size limit of 8 KiB the disk is full for the image: the
// earlier ROM survives whole, its links and names with it.
using full_disk_keeps = rom_kept;
TEST_P(full_disk_keeps, the_earlier_rom_whole) {
  run_options small_disk;
  small_disk.file_size_limit = 8192;
  const run_result result = run_from_state(small_disk);
  EXPECT_EQ(result.status, 74);
  EXPECT_EQ(result.output, write_report);
  EXPECT_EQ(read_file(holder), earlier);
  expect_names_and_links();
}
INSTANTIATE_TEST_SUITE_P(states, full_disk_keeps,
                         ::testing::Values(plain_rom, absolutely_linked_rom,
                                           short_hard_linked_rom),
                         row_name<rom_state>);

// A file of a process that this system does not show (another container,
// say) is still held by its lock while its run goes on.
TEST_F(end_to_end, a_locked_new_file_is_left_alone) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  const fs::path other = in_program_dir(
      ".TRS80.ROM." + std::to_string(ended_process()) + ".0.new");
  write_file(other, {});
  const int held = open(other.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const run_result result = run_by_full_path();
  close(held);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"MODELA.III", "TRS80.ROM",
                                   other.filename().string()}));
}

// A journal whose run still holds its lock is that run's, whatever the
// number in its name: left alone, unread.
TEST_F(end_to_end, a_locked_journal_is_left_alone) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  write_file(in_program_dir("TRS80.ROM"), old_rom);
  fs::create_hard_link(in_program_dir("TRS80.ROM"),
                       in_program_dir("model3.rom"));
  const fs::path journal = in_program_dir(
      ".TRS80.ROM." + std::to_string(ended_process()) + ".0.journal");
  write_file(journal, pattern(100, 7));
  fs::permissions(journal, fs::perms(0600));
  const int held = open(journal.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const run_result result = run_by_full_path();
  close(held);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors.find("journal"), std::string::npos) << result.errors;
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  EXPECT_EQ(read_file(journal), pattern(100, 7));
}

// A look at TRS80.ROM that fails (a network file system's EIO, injected
// by strace on every stat of its path) is a refusal: nothing is touched,
// whatever TRS80.ROM is.
TEST_F(end_to_end, a_failed_look_at_the_rom_is_refused) {
  if (system("command -v strace >/dev/null") != 0)
    GTEST_SKIP() << "needs strace";
  for (const std::string kind : {"0640 file", "hard-linked", "link"}) {
    fs::remove_all(program_dir());
    SetUp();
    write_file(in_program_dir("MODELA.III"), sample_input);
    fs::path rom = in_program_dir("TRS80.ROM");
    if (kind == "link") {
      rom = in_program_dir("real.rom");
      fs::create_symlink("real.rom", in_program_dir("TRS80.ROM"));
    }
    write_file(rom, old_rom);
    fs::permissions(rom, fs::perms(0640));
    if (kind == "hard-linked")
      fs::create_hard_link(rom, in_program_dir("model3.rom"));
    const std::set<std::string> names = names_beside_program();
    const stat_facts before = facts_of(rom);
    const std::string command =
        // LeakSanitizer cannot work under a tracer: a sanitized build runs
        // without it here.
        "cd '" + scratch.path().string() +
        "' && ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null -P '" +
        rom.string() + "' -e trace=%%stat -e inject=%%stat:error=EIO '" +
        program().string() + "' >/dev/null 2>&1";
    const int status = system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 73)
        << kind << ": status " << status;
    EXPECT_EQ(read_file(rom), old_rom) << kind;
    const stat_facts after = facts_of(rom);
    EXPECT_EQ(after.inode, before.inode) << kind;
    EXPECT_EQ(after.mode, 0640u) << kind;
    EXPECT_EQ(names_beside_program(), names) << kind;
  }
}

// Every rename over TRS80.ROM answered ENOENT though both files are there
// (injected by strace), as ntfs3 answers where a power cut left the
// folder's index at odds with its files: the rewrite in place, as a plain
// program that truncates TRS80.ROM and writes the image would manage; the
// image in the same file, nothing beside it.
TEST_F(end_to_end, a_rename_that_finds_the_rom_gone_means_a_rewrite_in_place) {
  if (system("command -v strace >/dev/null") != 0)
    GTEST_SKIP() << "needs strace";
  write_file(in_program_dir("MODELA.III"), sample_input);
  const fs::path rom = in_program_dir("TRS80.ROM");
  write_file(rom, old_rom);
  fs::permissions(rom, fs::perms(0640));
  const stat_facts before = facts_of(rom);
  // As in a_failed_look_at_the_rom_is_refused: no leak check under a
  // tracer.
  const std::string command =
      "cd '" + scratch.path().string() +
      "' && ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null"
      " -e trace=rename,renameat,renameat2"
      " -e inject=rename,renameat,renameat2:error=ENOENT '" +
      program().string() + "' >/dev/null 2>&1";
  const int status = system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "status " << status;
  EXPECT_EQ(read_file(rom), expected_sample_rom());
  const stat_facts after = facts_of(rom);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.mode, 0640u);
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"MODELA.III", "TRS80.ROM"}));
}

constexpr int stop_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// Starts the program with standard output to /dev/null and no core dump
// (SIGQUIT's default would write one).
pid_t start_quietly(const fs::path& program) {
  const pid_t child = fork();
  if (child != 0) return child;
  const int null = open("/dev/null", O_WRONLY);
  const rlimit no_core{0, 0};
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0 ||
      setrlimit(RLIMIT_CORE, &no_core) != 0)
    _exit(126);
  const std::string path = program.string();
  execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// Whether the process sleeps in a call (the state in /proc/<pid>/stat).
bool sleeping(pid_t process) {
  const bytes stat = read_file("/proc/" + std::to_string(process) + "/stat");
  const std::string text(stat.begin(), stat.end());
  const auto end_of_name = text.rfind(") ");
  return end_of_name != text.npos && end_of_name + 2 < text.size() &&
         text[end_of_name + 2] == 'S';
}

// The child's wait status; a child that has not ended by then is killed.
int wait_at_most_seconds(pid_t child, int seconds) {
  int status = 0;
  for (int wait = 0; wait < seconds * 1000; ++wait) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    usleep(1000);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return status;
}

// A FIFO named TRS80.ROM that no one reads: its open waits, and a stop
// ends the wait and the run, which leaves the folder as it was.
TEST_F(end_to_end, stop_while_a_fifo_rom_waits_for_a_reader_ends_the_run) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  if (mkfifo(in_program_dir("TRS80.ROM").c_str(), 0600) != 0)
    GTEST_SKIP() << "cannot make a FIFO here; skipped";
  for (const int signal_number : stop_signals) {
    const pid_t child = start_quietly(program());
    ASSERT_GE(child, 0);
    for (int wait = 0; !sleeping(child) && wait < 5000; ++wait) usleep(1000);
    kill(child, signal_number);
    const int status = wait_at_most_seconds(child, 5);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
        << "signal " << signal_number << ", status " << status;
    EXPECT_EQ(names_beside_program(),
              (std::set<std::string>{"MODELA.III", "TRS80.ROM"}));
  }
}

// Ctrl-C, Ctrl-\ or a terminating signal while the input is still coming
// (a FIFO nobody writes to yet): the run ends by the signal and leaves
// nothing of its own. So does SIGKILL, where the new file has no name
// until it is whole.
TEST_F(end_to_end,
       interrupt_while_reading_leaves_the_old_rom_and_nothing_else) {
  write_file(in_program_dir("TRS80.ROM"), old_rom);
  if (mkfifo(in_program_dir("MODELA.III").c_str(), 0600) != 0)
    GTEST_SKIP() << "cannot make a FIFO here; skipped";
#if defined(O_TMPFILE)
  std::vector<int> signals(std::begin(stop_signals), std::end(stop_signals));
  signals.push_back(SIGKILL);
#else
  const auto& signals = stop_signals;
#endif
  for (const int signal_number : signals) {
    const pid_t child = start_quietly(program());
    ASSERT_GE(child, 0);
    // Opening the FIFO's other end waits for the program to open it; it
    // then makes its new file ready and waits for the input.
    const int writer = open(in_program_dir("MODELA.III").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    for (int wait = 0; !sleeping(child) && wait < 5000; ++wait) usleep(1000);
    kill(child, signal_number);
    const int status = wait_at_most_seconds(child, 5);
    close(writer);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
        << "signal " << signal_number << ", status " << status;
    EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), old_rom);
    EXPECT_EQ(names_beside_program(),
              (std::set<std::string>{"MODELA.III", "TRS80.ROM"}));
  }
}

// The cases that need another user: as root the run drops to nobody.
class end_to_end_as_another_user : public end_to_end {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to play two users; skipped";
    end_to_end::SetUp();
    fs::permissions(scratch.path(), fs::perms(0755));
    write_file(in_program_dir("MODELA.III"), sample_input);
    fs::permissions(in_program_dir("MODELA.III"), fs::perms(0644));
    as_nobody.as_nobody = true;
  }
  run_options as_nobody;
};

// The user nobody's run: TRS80.ROM (root's, 0666) or none, in a folder
// whose mode the row gives.
struct other_user_case {
  const char* name;
  bool rom;  // an earlier TRS80.ROM of root's, 0666
  fs::perms folder;
  int status;
  const std::string* report;
};

void PrintTo(const other_user_case& row, std::ostream* out) {
  *out << row.name;
}

class as_another_user_in_a_folder
    : public end_to_end_as_another_user,
      public ::testing::WithParamInterface<other_user_case> {};

TEST_P(as_another_user_in_a_folder, the_run_does_what_the_folder_allows) {
  const other_user_case& row = GetParam();
  std::set<std::string> names{"MODELA.III"};
  if (row.rom) {
    write_file(in_program_dir("TRS80.ROM"), old_rom);
    fs::permissions(in_program_dir("TRS80.ROM"), fs::perms(0666));
    names.insert("TRS80.ROM");
  }
  fs::permissions(program_dir(), row.folder);
  const run_result result = run_by_full_path({}, as_nobody);
  fs::permissions(program_dir(), fs::perms(0755));
  EXPECT_EQ(result.status, row.status);
  EXPECT_EQ(result.output, *row.report);
  EXPECT_EQ(names_beside_program(), names);
  if (!row.rom) return;
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")),
            row.status == 0 ? expected_sample_rom() : old_rom);
  const stat_facts after = facts_of(in_program_dir("TRS80.ROM"));
  EXPECT_EQ(after.owner, 0u);
  EXPECT_EQ(after.mode, 0666u);
}

// In a sticky folder (like /tmp) only a file's owner may rename over it.
INSTANTIATE_TEST_SUITE_P(
    cases, as_another_user_in_a_folder,
    ::testing::Values(other_user_case{"writable_rom_unwritable_folder", true,
                                      fs::perms(0555), 0, &success_report},
                      other_user_case{"no_rom_unwritable_folder", false,
                                      fs::perms(0555), 73, &create_report},
                      other_user_case{"another_users_rom_sticky_folder", true,
                                      fs::perms(01777), 0, &success_report}),
    row_name<other_user_case>);

// Root replacing a user's ROM gives the new file the user's owner and
// group, and keeps its mode.
TEST_F(end_to_end_as_another_user, root_keeps_the_owner_of_a_users_rom) {
  write_file(in_program_dir("TRS80.ROM"), old_rom);
  change_owner(in_program_dir("TRS80.ROM"), nobody, nobody);
  fs::permissions(in_program_dir("TRS80.ROM"), fs::perms(0640));
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  const stat_facts after = facts_of(in_program_dir("TRS80.ROM"));
  EXPECT_EQ(after.owner, nobody);
  EXPECT_EQ(after.group, nobody);
  EXPECT_EQ(after.mode, 0640u);
}

#if defined(__linux__)

// The extended attributes of a file, names with values, and its ACL as
// getfacl prints it: what access it gives whom.
std::set<std::pair<std::string, std::string>> attributes_of(
    const fs::path& path) {
  std::set<std::pair<std::string, std::string>> attributes;
  std::string names(65536, '\0');
  const ssize_t size = listxattr(path.c_str(), names.data(), names.size());
  if (size < 0) throw std::runtime_error("cannot list " + path.string());
  names.resize(static_cast<std::size_t>(size));
  for (std::size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    std::string value(65536, '\0');
    const ssize_t got =
        getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (got < 0) throw std::runtime_error("cannot read " + name);
    value.resize(static_cast<std::size_t>(got));
    attributes.insert({name, value});
  }
  return attributes;
}

std::string acl_of(const fs::path& path, const fs::path& scratch) {
  const fs::path printed = scratch / "acl.txt";
  if (system(("getfacl --omit-header '" + path.string() + "' >'" +
              printed.string() + "' 2>/dev/null")
                 .c_str()) != 0)
    throw std::runtime_error("getfacl failed on " + path.string());
  const bytes text = read_file(printed);
  return std::string(text.begin(), text.end());
}

void set_acl(const std::string& entries, const fs::path& path) {
  if (system(("setfacl " + entries + " '" + path.string() + "'").c_str()) != 0)
    throw std::runtime_error("setfacl failed on " + path.string());
}

void set_attribute(const fs::path& path, const char* name, const char* value) {
  if (setxattr(path.c_str(), name, value, std::string_view(value).size(), 0) !=
      0)
    throw std::runtime_error(std::string("cannot set ") + name);
}

class end_to_end_with_acls : public end_to_end {
 protected:
  void SetUp() override {
    if (system("command -v setfacl getfacl >/dev/null") != 0)
      GTEST_SKIP() << "needs setfacl and getfacl (the package acl)";
    end_to_end::SetUp();
  }
};

// A named user's access, narrower access for the group than the mask
// allows: a chmod after the ACL would widen the group to the mask.
TEST_F(end_to_end_with_acls, a_replaced_rom_keeps_its_acl_and_attributes) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  write_file(in_program_dir("TRS80.ROM"), old_rom);
  fs::permissions(in_program_dir("TRS80.ROM"), fs::perms(0640));
  set_acl("-m u:nobody:rw-,g::r--,m::rw-", in_program_dir("TRS80.ROM"));
  set_attribute(in_program_dir("TRS80.ROM"), "user.origin", "model III");
  const std::string acl = acl_of(in_program_dir("TRS80.ROM"), scratch.path());
  const auto attributes = attributes_of(in_program_dir("TRS80.ROM"));
  const stat_facts before = facts_of(in_program_dir("TRS80.ROM"));
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  EXPECT_NE(facts_of(in_program_dir("TRS80.ROM")).inode, before.inode)
      << "not replaced by a rename";
  EXPECT_EQ(acl_of(in_program_dir("TRS80.ROM"), scratch.path()), acl);
  EXPECT_EQ(attributes_of(in_program_dir("TRS80.ROM")), attributes);
  EXPECT_EQ(facts_of(in_program_dir("TRS80.ROM")).mode, before.mode);
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"MODELA.III", "TRS80.ROM"}));
}

// The folder's default ACL would give a new file access that the earlier
// ROM never gave: the new one has exactly the earlier one's, none.
TEST_F(end_to_end_with_acls, a_folders_default_acl_gives_no_more_access) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  write_file(in_program_dir("TRS80.ROM"), old_rom);
  fs::permissions(in_program_dir("TRS80.ROM"), fs::perms(0600));
  set_acl("-d -m u:nobody:rwx,g::rwx,o::rwx", program_dir());
  const std::string acl = acl_of(in_program_dir("TRS80.ROM"), scratch.path());
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  EXPECT_EQ(acl_of(in_program_dir("TRS80.ROM"), scratch.path()), acl);
  EXPECT_EQ(attributes_of(in_program_dir("TRS80.ROM")),
            (std::set<std::pair<std::string, std::string>>{}));
  EXPECT_EQ(facts_of(in_program_dir("TRS80.ROM")).mode, 0600u);
}

// An attribute that only root may set cannot go to a new file of another
// user's run: the ROM is rewritten where it is and keeps it.
TEST_F(end_to_end_as_another_user, an_attribute_it_cannot_copy_means_in_place) {
  write_file(in_program_dir("TRS80.ROM"), old_rom);
  change_owner(in_program_dir("TRS80.ROM"), nobody, nobody);
  change_owner(program_dir(), nobody, nobody);
  set_attribute(in_program_dir("TRS80.ROM"), "security.vanto", "kept");
  const auto attributes = attributes_of(in_program_dir("TRS80.ROM"));
  const stat_facts before = facts_of(in_program_dir("TRS80.ROM"));
  const run_result result = run_by_full_path({}, as_nobody);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  EXPECT_EQ(facts_of(in_program_dir("TRS80.ROM")).inode, before.inode);
  EXPECT_EQ(attributes_of(in_program_dir("TRS80.ROM")), attributes);
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"MODELA.III", "TRS80.ROM"}));
}

#endif

// Mounts a small tmpfs at `disk`; false where that cannot be done.
bool mount_small_disk(const fs::path& disk) {
  fs::create_directory(disk);
  return system(("mount -t tmpfs -o size=64k tmpfs '" + disk.string() +
                 "' 2>/dev/null")
                    .c_str()) == 0;
}
void unmount_small_disk(const fs::path& disk) {
  EXPECT_EQ(system(("umount '" + disk.string() + "'").c_str()), 0);
}

// A small tmpfs filled to leave `room` bytes: too little for a second
// copy of the image, or even for the image in place.
struct small_disk_case {
  const char* name;
  bytes earlier;
  bool hard_linked;  // a second name, model3.rom: rewritten in place
  std::size_t room;
  int status;
  const std::string* report;
};

void PrintTo(const small_disk_case& row, std::ostream* out) {
  *out << row.name;
}

class on_a_small_disk : public end_to_end_as_another_user,
                        public ::testing::WithParamInterface<small_disk_case> {
};

// Started through a link in the tmpfs, it works there.
TEST_P(on_a_small_disk, the_run_never_does_worse_than_a_plain_write) {
  const small_disk_case& row = GetParam();
  const fs::path disk = scratch / "disk";
  if (!mount_small_disk(disk)) GTEST_SKIP() << "cannot mount a tmpfs here";
  write_file(disk / "MODELA.III", sample_input);
  write_file(disk / "TRS80.ROM", row.earlier);
  std::set<std::string> expected{"MODELA.III", "TRS80.ROM", "filler", "vanto"};
  if (row.hard_linked) {
    fs::create_hard_link(disk / "TRS80.ROM", disk / "model3.rom");
    expected.insert("model3.rom");
  }
  const std::uintmax_t available = fs::space(disk).available;
  write_file(disk / "filler",
             bytes(static_cast<std::size_t>(available - row.room), 0));
  fs::create_symlink(program(), disk / "vanto");
  const run_result result =
      run(disk / "vanto", {(disk / "vanto").string()}, scratch.path());
  const bytes rom =
      read_file(disk / (row.hard_linked ? "model3.rom" : "TRS80.ROM"));
  const std::set<std::string> names = names_in(disk);
  unmount_small_disk(disk);
  EXPECT_EQ(result.status, row.status);
  EXPECT_EQ(result.output, *row.report);
  EXPECT_EQ(rom, row.status == 0 ? expected_sample_rom() : row.earlier);
  EXPECT_EQ(names, expected);
}

// Room to rewrite TRS80.ROM, none for a second copy: as a plain program
// would, the run rewrites it where it is. A hard-linked ROM with too
// little room even for that: the earlier contents are written back.
INSTANTIATE_TEST_SUITE_P(
    cases, on_a_small_disk,
    ::testing::Values(small_disk_case{"no_room_for_a_copy", old_rom, false,
                                      4096, 0, &success_report},
                      small_disk_case{"full_during_an_in_place_write",
                                      pattern(4096, 0x42), true, 8192, 74,
                                      &write_report}),
    row_name<small_disk_case>);

// An earlier TRS80.ROM that must be rewritten in place (root's, mode 0666,
// in the user's own folder: its owner cannot be given to a new file) and
// is longer than the run keeps in memory: rewritten whole, a journal
// beside it while that lasts, and nothing left.
TEST_F(end_to_end_as_another_user, a_long_rom_of_another_owner_is_rewritten) {
  change_owner(program_dir(), nobody, nobody);
  write_file(in_program_dir("TRS80.ROM"), pattern(20000, 0x5A));
  fs::permissions(in_program_dir("TRS80.ROM"), fs::perms(0666));
  const stat_facts before = facts_of(in_program_dir("TRS80.ROM"));
  const run_result result = run_by_full_path({}, as_nobody);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  const stat_facts after = facts_of(in_program_dir("TRS80.ROM"));
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.owner, 0u);
  EXPECT_EQ(after.mode, 0666u);
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"MODELA.III", "TRS80.ROM"}));
}

// The same on a file system with no inode left: neither a new file nor a
// journal can be made, and the rewrite keeps the part it changes in
// memory.
TEST_F(end_to_end_as_another_user, a_long_rom_on_a_disk_with_no_inode_left) {
  const fs::path disk = scratch / "disk";
  fs::create_directory(disk);
  if (system(("mount -t tmpfs -o size=1m,nr_inodes=8 tmpfs '" + disk.string() +
              "' 2>/dev/null")
                 .c_str()) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  change_owner(disk, nobody, nobody);
  write_file(disk / "MODELA.III", sample_input);
  write_file(disk / "TRS80.ROM", pattern(20000, 0x5A));
  fs::permissions(disk / "TRS80.ROM", fs::perms(0666));
  fs::create_symlink(program(), disk / "vanto");
  for (int n = 0; n < 100; ++n) {
    const int filler = open((disk / ("filler" + std::to_string(n))).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (filler < 0) break;
    close(filler);
  }
  const run_result result = run(disk / "vanto", {(disk / "vanto").string()},
                                scratch.path(), as_nobody);
  const bytes rom = read_file(disk / "TRS80.ROM");
  std::set<std::string> names;
  for (const auto& name : names_in(disk))
    if (name.rfind("filler", 0) != 0) names.insert(name);
  unmount_small_disk(disk);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(rom, expected_sample_rom());
  EXPECT_EQ(names, (std::set<std::string>{"MODELA.III", "TRS80.ROM", "vanto"}));
}

// A ROM of the user's own whose group is another of the user's groups:
// the new file is given that group, not the user's first one.
TEST_F(end_to_end_as_another_user, the_group_of_a_users_own_rom_is_kept) {
  constexpr gid_t other_group = 100;
  change_owner(program_dir(), nobody, nobody);
  write_file(in_program_dir("TRS80.ROM"), pattern(14336, 0x70));
  change_owner(in_program_dir("TRS80.ROM"), nobody, other_group);
  fs::permissions(in_program_dir("TRS80.ROM"), fs::perms(0640));
  const stat_facts before = facts_of(in_program_dir("TRS80.ROM"));
  run_options options = as_nobody;
  options.also_in_group = other_group;
  const run_result result = run_by_full_path({}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  const stat_facts after = facts_of(in_program_dir("TRS80.ROM"));
  EXPECT_NE(after.inode, before.inode) << "a new file takes its place";
  EXPECT_EQ(after.owner, nobody);
  EXPECT_EQ(after.group, other_group);
  EXPECT_EQ(after.mode, 0640u);
}

#if defined(__linux__)

// Starts the program as start_quietly does, with /proc hidden from it (a
// tmpfs over it in a mount namespace of its own): the new file then has a
// name from its creation.
// In a mount namespace of the caller's own, hides /proc under a tmpfs that
// reaches no other namespace: made private from the root down, or, inside
// a chroot (whose root is no mount point), from /proc down.
bool hide_proc_here() {
  return unshare(CLONE_NEWNS) == 0 &&
         (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ||
          mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) ==
              0) &&
         mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

// Whether a child can hide /proc here.
bool proc_can_be_hidden() {
  const pid_t child = fork();
  if (child == 0) _exit(hide_proc_here() ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child &&
         WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

pid_t start_quietly_without_proc(const fs::path& program) {
  const pid_t child = fork();
  if (child != 0) return child;
  const int null = open("/dev/null", O_WRONLY);
  const rlimit no_core{0, 0};
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0 ||
      setrlimit(RLIMIT_CORE, &no_core) != 0 || !hide_proc_here())
    _exit(125);
  const std::string path = program.string();
  execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// Whether a name in `folder` ends with `tail` (a run's own file).
bool has_name_ending(const fs::path& folder, const std::string& tail) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > tail.size() &&
        name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
      return true;
  }
  return false;
}

// Each stop signal while the run has a file of its own under a name (the
// run waits for its input, a FIFO): a new file where /proc is hidden, the
// journal of a linked ROM's rewrite in place. Left to its default action,
// the signal would leave that file; the run ends by it and leaves the
// folder as it was.
TEST_F(end_to_end, stop_while_a_file_of_the_run_has_a_name) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hide /proc; skipped";
  // Else the run could not start, and the writer below would wait for it.
  if (!proc_can_be_hidden())
    GTEST_SKIP() << "no private mount namespace here; skipped";
  struct stage {
    const char* name;
    bool linked;
    const char* file_of_the_run;
  };
  for (const stage& at :
       {stage{"new file", false, ".new"}, stage{"journal", true, ".journal"}}) {
    fs::remove_all(program_dir());
    SetUp();
    write_file(in_program_dir("TRS80.ROM"), pattern(16384, 0x6F));
    std::set<std::string> names{"MODELA.III", "TRS80.ROM"};
    if (at.linked) {
      fs::create_hard_link(in_program_dir("TRS80.ROM"),
                           in_program_dir("model3.rom"));
      names.insert("model3.rom");
    }
    ASSERT_EQ(mkfifo(in_program_dir("MODELA.III").c_str(), 0600), 0);
    for (const int signal_number : stop_signals) {
      SCOPED_TRACE(std::string(at.name) + ", signal " +
                   std::to_string(signal_number));
      const pid_t child = start_quietly_without_proc(program());
      ASSERT_GE(child, 0);
      const int writer = open(in_program_dir("MODELA.III").c_str(), O_WRONLY);
      ASSERT_GE(writer, 0);
      for (int wait = 0; !sleeping(child) && wait < 5000; ++wait) usleep(1000);
      EXPECT_TRUE(has_name_ending(program_dir(), at.file_of_the_run));
      kill(child, signal_number);
      const int status = wait_at_most_seconds(child, 5);
      close(writer);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
          << "status " << status;
      EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), pattern(16384, 0x6F));
      EXPECT_EQ(names_beside_program(), names);
      if (at.linked) {
        EXPECT_EQ(facts_of(in_program_dir("TRS80.ROM")).inode,
                  facts_of(in_program_dir("model3.rom")).inode);
      }
    }
  }
}

#endif

// In a sticky folder open to all (as /tmp), another user's files named as
// journals: forged text, and a sparse file of 2 GiB. None is read into
// TRS80.ROM, none is touched, and the user is told. Both ways round: the
// user nobody's run beside root's files, and root's run beside nobody's.
TEST_F(end_to_end_as_another_user, another_users_journals_are_never_read) {
  fs::permissions(program_dir(), fs::perms(01777));
  const std::string dead = std::to_string(ended_process());
  const fs::path forged = in_program_dir(".TRS80.ROM." + dead + ".0.journal");
  const fs::path sparse = in_program_dir(".TRS80.ROM." + dead + ".1.journal");
  const bytes text{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n',
                   'e', 'c', 'h', 'o', ' ', 'o', 'w', 'n', 'e', 'd',
                   ' ', '>', '&', '2', ' ', '#', '#', '#', '#', '\n'};
  for (const bool as_root : {false, true}) {
    SCOPED_TRACE(as_root ? "root's run" : "nobody's run");
    for (const auto& name : names_beside_program())
      if (name != "MODELA.III") fs::remove(in_program_dir(name));
    write_file(in_program_dir("TRS80.ROM"), old_rom);
    write_file(forged, text);
    write_file(sparse, {});
    fs::resize_file(sparse, std::uintmax_t{1} << 31);
    const uid_t rom_owner = as_root ? 0 : nobody;
    const uid_t planter = as_root ? nobody : 0;
    ASSERT_EQ(chown(in_program_dir("TRS80.ROM").c_str(), rom_owner, rom_owner),
              0);
    for (const fs::path& planted : {forged, sparse}) {
      fs::permissions(planted, fs::perms(0644));
      ASSERT_EQ(chown(planted.c_str(), planter, planter), 0);
    }
    const run_result result =
        run_by_full_path({}, as_root ? run_options{} : as_nobody);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
    EXPECT_EQ(read_file(forged), text);
    EXPECT_EQ(fs::file_size(sparse), std::uintmax_t{1} << 31);
    EXPECT_NE(result.errors.find(foreign_journal_note), std::string::npos)
        << result.errors;
  }
  fs::permissions(program_dir(), fs::perms(0755));
}

// In a sticky folder open to all, a TRS80.ROM link of another user's
// (nobody's, in root's /tmp-like folder) is not followed by root's run, as
// the kernel's protected_symlinks would refuse it a plain open: the file it
// leads to stays as it was.
TEST_F(end_to_end_as_another_user, another_users_link_in_a_sticky_folder) {
  const fs::path elsewhere = scratch.path() / "victim.rom";
  write_file(elsewhere, old_rom);
  fs::create_symlink(elsewhere, in_program_dir("TRS80.ROM"));
  ASSERT_EQ(lchown(in_program_dir("TRS80.ROM").c_str(), nobody, nobody), 0);
  fs::permissions(program_dir(), fs::perms(01777));
  const run_result result = run_by_full_path();
  fs::permissions(program_dir(), fs::perms(0755));
  EXPECT_EQ(result.status, 73);
  EXPECT_EQ(result.output, create_report);
  EXPECT_EQ(read_file(elsewhere), old_rom);
  // Root's own link there is followed.
  ASSERT_EQ(lchown(in_program_dir("TRS80.ROM").c_str(), 0, 0), 0);
  fs::permissions(program_dir(), fs::perms(01777));
  EXPECT_EQ(run_by_full_path().status, 0);
  fs::permissions(program_dir(), fs::perms(0755));
  EXPECT_EQ(read_file(elsewhere), expected_sample_rom());
}

#if defined(__linux__)
// Whether a shell command ran and ended with 0.
bool ran(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Killed in a PID namespace of its own while it rewrote a linked ROM, a
// run leaves its journal under the number it had there; the next run, in
// a namespace of its own too, has that same number. It must put the
// earlier file back all the same (the number proves nothing), then give
// the image, with nothing left.
TEST_F(end_to_end, a_run_in_a_pid_namespace_mends_a_journal_of_its_number) {
  if (geteuid() != 0 || !ran("unshare -pf true") || !ran("strace -V"))
    GTEST_SKIP() << "needs root, unshare -p and strace; skipped";
  write_file(in_program_dir("MODELA.III"), sample_input);
  const bytes earlier = pattern(16384, 0x6F);
  write_file(in_program_dir("TRS80.ROM"), earlier);
  fs::create_hard_link(in_program_dir("TRS80.ROM"),
                       in_program_dir("model3.rom"));
  const std::string in_folder = "cd '" + program_dir().string() + "' && ";
  // LeakSanitizer cannot work under ptrace: a sanitized build's leak
  // check is left out there.
  const std::string traced =
      "ASAN_OPTIONS=detect_leaks=0 unshare -pf strace -f -qq -o /dev/null "
      "-e trace=fsync ";
  // The same command gives the same numbers in a fresh namespace.
  // The third sync is TRS80.ROM's, once the image's bytes are written and
  // before its length is set: the journal is whole by then.
  std::system((in_folder + traced + "-e inject=fsync:signal=KILL:when=3 ./" +
               program().filename().string() + " >/dev/null 2>&1")
                  .c_str());
  std::string journal;
  for (const auto& name : names_beside_program())
    if (name.rfind(".TRS80.ROM.", 0) == 0) journal = name;
  ASSERT_NE(journal, "") << "no journal left by the kill";
  ASSERT_NE(read_file(in_program_dir("TRS80.ROM")), earlier);
  const fs::path numbers = scratch.path() / "numbers";
  EXPECT_TRUE(ran(in_folder + traced.substr(0, traced.find("-o")) + "-o '" +
                  numbers.string() + "' -e trace=getpid ./" +
                  program().filename().string()));
  // Each traced line begins with the process's number.
  const bytes seen = read_file(numbers);
  const std::string number(seen.begin(),
                           std::find(seen.begin(), seen.end(), ' '));
  EXPECT_EQ(journal, ".TRS80.ROM." + number + ".0.journal")
      << "the next run had another number";
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  EXPECT_EQ(read_file(in_program_dir("model3.rom")), expected_sample_rom());
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"MODELA.III", "TRS80.ROM", "model3.rom"}));
}
#endif

}  // namespace
}  // namespace vanto::end_to_end_testing
