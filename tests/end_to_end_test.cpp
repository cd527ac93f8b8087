// Runs the built program in scratch directories, as a user would.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#endif
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <csignal>
#endif

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using vanto::testing::bytes;
using vanto::testing::concat;
using vanto::testing::load_block;
using vanto::testing::pattern;
using vanto::testing::read_file;
using vanto::testing::record;
using vanto::testing::scratch_directory;
using vanto::testing::write_file;

// What the program prints: text whose line ends the platform writes as its
// own, CR LF on Windows.
std::string as_printed(const std::string& text) {
#if defined(_WIN32)
  std::string out;
  for (const char c : text)
    out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
#else
  return text;
#endif
}

const std::string banner =
    "\nVANTO v1.00 by the VANTO authors\n"
    "Utility to make ROM image from MODELA/III file.\n"
    "Copyright (c) 2026 the VANTO authors. MIT License.\n";
const std::string success_report =
    as_printed(banner + "\nROM image sucessfully built. TRS80.ROM created.\n");
const std::string locate_report = as_printed(
    banner +
    "\nSystem was unable to locate MODELA/III to make ROM image. Program "
    "terminated\n\n");
const std::string create_report = as_printed(
    banner +
    "\nSystem was unable to create TRS80.ROM to make ROM image. Program "
    "terminated\n\n");
const std::string write_report = as_printed(
    banner +
    "\nSystem was unable to write TRS80.ROM to make ROM image. Program "
    "terminated\n\n");
const std::string read_report = as_printed(
    banner +
    "\nSystem was unable to read MODELA/III to make ROM image. Program "
    "terminated\n\n");

struct run_result {
  int status = -1;
  std::string output;
};

#if defined(_WIN32)

// Quotes one argument the way the C runtime splits a command line.
std::wstring quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

// Starts `program` with `arguments` (argv[0] included) in `directory`, and
// collects its standard output in a file of `scratch`, the test's own
// folder. An empty `program` leaves the search to Windows: the command
// line's first word is then looked up on PATH.
run_result run(const fs::path& program,
               const std::vector<std::wstring>& arguments,
               const fs::path& directory, const fs::path& scratch) {
  std::wstring command_line;
  for (const auto& argument : arguments)
    command_line += (command_line.empty() ? L"" : L" ") + quoted(argument);
  const fs::path output_file = scratch / "stdout.txt";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileW(output_file.c_str(), GENERIC_WRITE, 0, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot create the output file");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(
      program.empty() ? nullptr : program.c_str(), command_line.data(), nullptr,
      nullptr, TRUE, 0, nullptr, directory.c_str(), &startup, &process);
  CloseHandle(output);
  if (!started)
    throw std::runtime_error("CreateProcessW failed: error " +
                             std::to_string(GetLastError()));
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const bytes printed = read_file(output_file);
  fs::remove(output_file);
  return {static_cast<int>(status),
          std::string(printed.begin(), printed.end())};
}

#else

struct run_options {
  const char* output_file = nullptr;  // standard output goes there instead
  const char* error_file = nullptr;   // standard error goes there
  rlim_t file_size_limit = RLIM_INFINITY;
  bool as_nobody = false;   // drop root to the user nobody first
  gid_t also_in_group = 0;  // as nobody, a member of this group too (0: none)
};

constexpr uid_t nobody = 65534;

// Starts `program` with exactly `arguments` (argv[0] included) in `directory`
// and collects its standard output.
run_result run(const fs::path& program,
               const std::vector<std::string>& arguments,
               const fs::path& directory, const run_options& options = {}) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    std::vector<char*> argv;
    for (const auto& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int out = options.output_file ? open(options.output_file, O_WRONLY)
                                        : pipe_ends[1];
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0 ||
        chdir(directory.c_str()) != 0)
      _exit(126);
    if (options.error_file != nullptr) {
      const int error =
          open(options.error_file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (error < 0 || dup2(error, STDERR_FILENO) < 0) _exit(126);
    }
    // SIGXFSZ stays at its default, as a shell leaves it: the program
    // itself must turn a write past the limit into a failure.
    const rlimit limit{options.file_size_limit, options.file_size_limit};
    if (signal(SIGXFSZ, SIG_DFL) == SIG_ERR ||
        setrlimit(RLIMIT_FSIZE, &limit) != 0)
      _exit(126);
    const gid_t groups[] = {options.also_in_group};
    if (options.as_nobody &&
        (setgroups(options.also_in_group != 0 ? 1 : 0, groups) != 0 ||
         setgid(nobody) != 0 || setuid(nobody) != 0))
      _exit(126);
    close(pipe_ends[0]);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(pipe_ends[1]);
  run_result result;
  char buffer[4096];
  for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    result.output.append(buffer, static_cast<std::size_t>(got));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.status =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

#endif

const bytes sample_input = concat({
    load_block(0x0000, pattern(256, 0x10)),
    load_block(0x37FC, pattern(8, 0x20)),  // crosses the end of the image
    load_block(0x0080, pattern(4, 0x30)),  // overwrites part of the first
});

bytes expected_sample_rom() {
  bytes rom(14336, 0);
  const bytes first = pattern(256, 0x10);
  std::copy(first.begin(), first.end(), rom.begin());
  const bytes tail = pattern(8, 0x20);
  std::copy(tail.begin(), tail.begin() + 4, rom.begin() + 0x37FC);
  const bytes patch = pattern(4, 0x30);
  std::copy(patch.begin(), patch.end(), rom.begin() + 0x80);
  const bytes fixed{0xAF, 0x32, 0x5B, 0x40};
  std::copy(fixed.begin(), fixed.end(), rom.begin() + 1);
  return rom;
}

class end_to_end : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(program_dir());
    fs::copy_file(VANTO_PROGRAM, program());
  }
  fs::path program_dir() const { return scratch / "emu"; }
  fs::path program() const {
    return program_dir() / fs::path(VANTO_PROGRAM).filename();
  }
  fs::path in_program_dir(const std::string& name) const {
    return program_dir() / name;
  }
#if defined(_WIN32)
  run_result run_by_full_path(const std::vector<std::string>& extra = {}) {
    std::vector<std::wstring> arguments{program().wstring()};
    for (const auto& argument : extra)
      arguments.push_back(fs::path(argument).wstring());
    return run(program(), arguments, scratch.path(), scratch.path());
  }
#else
  run_result run_by_full_path(const std::vector<std::string>& extra = {},
                              const run_options& options = {}) {
    std::vector<std::string> arguments{program().string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return run(program(), arguments, scratch.path(), options);
  }
#endif
  // The names in the program's folder, apart from the program.
  std::set<std::string> names_beside_program() const {
    return names_in(program_dir());
  }
  std::set<std::string> names_in(const fs::path& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path() != program())
        names.insert(entry.path().filename().string());
    return names;
  }

  scratch_directory scratch;
};

TEST_F(end_to_end, builds_the_rom_beside_the_program) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  EXPECT_FALSE(fs::exists(scratch / "TRS80.ROM"));
}

TEST_F(end_to_end, ignores_arguments) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  const run_result result = run_by_full_path({"--help", "-o", "x.rom"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"MODELA.III", "TRS80.ROM"}));
}

TEST_F(end_to_end, empty_input_gives_the_blank_image) {
  write_file(in_program_dir("MODELA.III"), {});
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  bytes blank(14336, 0);
  blank[1] = 0xAF, blank[2] = 0x32, blank[3] = 0x5B, blank[4] = 0x40;
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), blank);
}

TEST_F(end_to_end, missing_input_leaves_an_old_rom_alone) {
  const bytes old_rom{'o', 'l', 'd'};
  write_file(in_program_dir("TRS80.ROM"), old_rom);
  write_file(scratch / "MODELA.III", sample_input);  // not beside the program
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 66);
  EXPECT_EQ(result.output, locate_report);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), old_rom);
}

TEST_F(end_to_end, unopenable_inputs_are_not_located) {
#if defined(_WIN32)
  const std::vector<std::string> kinds{"directory"};  // links need privileges
#else
  const std::vector<std::string> kinds{"directory", "dangling link",
                                       "link loop"};
#endif
  for (const auto& kind : kinds) {
    const fs::path input = in_program_dir("MODELA.III");
    fs::remove_all(input);
    if (kind == "directory") fs::create_directory(input);
    if (kind == "dangling link") fs::create_symlink("nowhere", input);
    if (kind == "link loop") fs::create_symlink("MODELA.III", input);
    const run_result result = run_by_full_path();
    EXPECT_EQ(result.status, 66) << kind;
    EXPECT_EQ(result.output, locate_report) << kind;
    EXPECT_FALSE(fs::exists(in_program_dir("TRS80.ROM"))) << kind;
  }
}

TEST_F(end_to_end, blocked_output_is_reported) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  fs::create_directory(in_program_dir("TRS80.ROM"));
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 73);
  EXPECT_EQ(result.output, create_report);
  EXPECT_TRUE(fs::is_directory(in_program_dir("TRS80.ROM")));
}

#if !defined(_WIN32)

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
  const std::string errors = (scratch / "errors.txt").string();
  run_options to_full;
  to_full.output_file = "/dev/full";
  to_full.error_file = errors.c_str();
  const run_result result = run_by_full_path({}, to_full);
  EXPECT_EQ(result.status, 74);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")).size(), 14336u);
  const bytes noted = read_file(errors);
  EXPECT_EQ(std::string(noted.begin(), noted.end()),
            "vanto: note: the report could not be written to standard "
            "output\n");
}

// Arguments change nothing, but the user who gave them hears so, once.
TEST_F(end_to_end, arguments_are_noted_as_ignored) {
  // All of it lands in the image: no load note.
  write_file(in_program_dir("MODELA.III"), load_block(0x0000, pattern(9, 1)));
  const std::string errors = (scratch / "errors.txt").string();
  run_options options;
  options.error_file = errors.c_str();
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {}, {"--help"}, {"-o", "x.rom", ""}}) {
    const run_result result = run_by_full_path(arguments, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, success_report);
    const bytes noted = read_file(errors);
    EXPECT_EQ(std::string(noted.begin(), noted.end()),
              arguments.empty() ? ""
                                : "vanto: note: vanto takes no arguments; "
                                  "those given are ignored\n")
        << arguments.size() << " arguments";
  }
}

#endif

// A process number that no process has: one that ran and ended.
unsigned long ended_process() {
#if defined(_WIN32)
  return 4294967292ul;  // a multiple of 4 that no process gets
#else
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return static_cast<unsigned long>(child);
#endif
}

unsigned long this_process() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

// The new file of a killed run is removed by the next run; that of a run
// still going (this test's own number) and names that only look alike are
// left alone.
TEST_F(end_to_end, a_killed_runs_new_file_is_removed_and_no_other) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  write_file(in_program_dir("TRS80.ROM"), {'o', 'l', 'd'});
  const std::string dead = std::to_string(ended_process());
  const std::string live = std::to_string(this_process());
  const std::set<std::string> kept{
      ".TRS80.ROM." + live + ".0.new", ".TRS80.ROM.x.0.new",
      "TRS80.ROM." + dead + ".0.new", ".TRS80.ROM." + dead + ".0.old"};
  for (const auto& name : kept) write_file(in_program_dir(name), {1});
  for (const auto& name :
       {".TRS80.ROM." + dead + ".0.new", ".TRS80.ROM." + dead + ".17.new"})
    write_file(in_program_dir(name), {2});
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  std::set<std::string> expected = kept;
  expected.insert({"MODELA.III", "TRS80.ROM"});
  EXPECT_EQ(names_beside_program(), expected);
}

TEST_F(end_to_end, names_match_regardless_of_case) {
  write_file(in_program_dir("modela.iii"), sample_input);
  write_file(in_program_dir("Trs80.Rom"), {'o', 'l', 'd'});
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(read_file(in_program_dir("Trs80.Rom")), expected_sample_rom());
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(program_dir()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"modela.iii", "Trs80.Rom",
                                          program().filename().string()}));
}

#if defined(_WIN32)

TEST_F(end_to_end, program_path_with_forward_slashes_works) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  const fs::path forward = program().generic_wstring();
  const run_result result =
      run(forward, {forward.wstring()}, scratch.path(), scratch.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
}

#else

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

#endif

#if defined(_WIN32)

// Started by a bare name, Windows hands the program only that name as
// argv[0]; the program still finds its own folder.
TEST_F(end_to_end, bare_name_from_path_works_beside_the_program) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  const fs::path elsewhere = scratch / "elsewhere";
  fs::create_directory(elsewhere);
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring old_path(size, L'\0');
  GetEnvironmentVariableW(L"PATH", old_path.data(), size);
  old_path.resize(size > 0 ? size - 1 : 0);
  SetEnvironmentVariableW(L"PATH",
                          (program_dir().wstring() + L";" + old_path).c_str());
  const run_result result =
      run({}, {program().stem().wstring()}, elsewhere, scratch.path());
  SetEnvironmentVariableW(L"PATH", old_path.c_str());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  EXPECT_FALSE(fs::exists(elsewhere / "TRS80.ROM"));
}

// Folder names outside any ANSI code page: Cyrillic, CJK and the euro sign.
TEST_F(end_to_end, folders_with_names_in_any_script_work) {
  for (const std::wstring name :
       {L"\u042d\u043c\u0443\u043b\u044f\u0442\u043e\u0440", L"\u65e5\u672c",
        L"Euro\u20ac"}) {
    const fs::path folder = scratch.path() / fs::path(name);
    fs::create_directory(folder);
    const fs::path copy = folder / program().filename();
    fs::copy_file(program(), copy);
    write_file(folder / "MODELA.III", sample_input);
    const run_result result =
        run(copy, {std::wstring(L"vanto")}, scratch.path(), scratch.path());
    EXPECT_EQ(result.status, 0) << fs::path(name).string();
    EXPECT_EQ(result.output, success_report);
    EXPECT_EQ(read_file(folder / "TRS80.ROM"), expected_sample_rom());
  }
}

// attrib +h, +s or both on TRS80.ROM: the new one has them too, and the
// archive bit, since its contents changed.
TEST_F(end_to_end, hidden_and_system_attributes_are_kept) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  const fs::path rom = in_program_dir("TRS80.ROM");
  constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  for (const DWORD attributes :
       {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM}, kept}) {
    SetFileAttributesW(rom.c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove(rom);
    write_file(rom, {'o', 'l', 'd'});
    ASSERT_NE(SetFileAttributesW(rom.c_str(), attributes), 0);
    const run_result result = run_by_full_path();
    EXPECT_EQ(result.status, 0) << attributes;
    EXPECT_EQ(read_file(rom), expected_sample_rom()) << attributes;
    const DWORD after = GetFileAttributesW(rom.c_str());
    EXPECT_EQ(after & kept, attributes);
    EXPECT_NE(after & FILE_ATTRIBUTE_ARCHIVE, 0u) << attributes;
    EXPECT_EQ(names_beside_program(),
              (std::set<std::string>{"MODELA.III", "TRS80.ROM"}));
  }
}

// A hard-linked TRS80.ROM is rewritten where it is: the other name shows
// the new image too.
TEST_F(end_to_end, success_keeps_every_hard_link_of_the_rom) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  write_file(in_program_dir("TRS80.ROM"), {'o', 'l', 'd'});
  fs::create_hard_link(in_program_dir("TRS80.ROM"),
                       in_program_dir("model3.rom"));
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  EXPECT_EQ(read_file(in_program_dir("model3.rom")), expected_sample_rom());
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"MODELA.III", "TRS80.ROM", "model3.rom"}));
}

#else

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

const bytes old_rom = pattern(14336, 0x77);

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

// With a file-size limit of 8 KiB the disk is full for the image.
TEST_F(end_to_end, old_rom_survives_a_full_disk) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  write_file(in_program_dir("TRS80.ROM"), old_rom);
  run_options small_disk;
  small_disk.file_size_limit = 8192;
  const run_result result = run_by_full_path({}, small_disk);
  EXPECT_EQ(result.status, 74);
  EXPECT_EQ(result.output, write_report);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), old_rom);
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"MODELA.III", "TRS80.ROM"}));
}

TEST_F(end_to_end, linked_old_rom_survives_a_full_disk_and_stays_linked) {
  const fs::path store = scratch / "store";
  fs::create_directory(store);
  write_file(store / "real.rom", old_rom);
  write_file(in_program_dir("MODELA.III"), sample_input);
  fs::create_symlink(store / "real.rom", in_program_dir("TRS80.ROM"));
  run_options small_disk;
  small_disk.file_size_limit = 8192;
  const run_result result = run_by_full_path({}, small_disk);
  EXPECT_EQ(result.status, 74);
  EXPECT_EQ(result.output, write_report);
  EXPECT_TRUE(fs::is_symlink(in_program_dir("TRS80.ROM")));
  EXPECT_EQ(read_file(store / "real.rom"), old_rom);
  EXPECT_EQ(names_in(store), std::set<std::string>{"real.rom"});
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"MODELA.III", "TRS80.ROM"}));
}

TEST_F(end_to_end, success_replaces_an_old_rom_and_keeps_its_mode) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  write_file(in_program_dir("TRS80.ROM"), old_rom);
  fs::permissions(in_program_dir("TRS80.ROM"), fs::perms(0604));
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  EXPECT_EQ(mode_of(in_program_dir("TRS80.ROM")), fs::perms(0604));
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"MODELA.III", "TRS80.ROM"}));
}

TEST_F(end_to_end, success_through_a_link_replaces_its_target) {
  const fs::path store = scratch / "store";
  fs::create_directory(store);
  write_file(store / "real.rom", old_rom);
  write_file(in_program_dir("MODELA.III"), sample_input);
  fs::create_symlink("../store/real.rom", in_program_dir("TRS80.ROM"));
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fs::is_symlink(in_program_dir("TRS80.ROM")));
  EXPECT_EQ(read_file(store / "real.rom"), expected_sample_rom());
  EXPECT_EQ(names_in(store), std::set<std::string>{"real.rom"});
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

// An image that holds no byte of the input, or lost some, is noted in one
// line on standard error; standard output, which scripts read, is as ever.
TEST_F(end_to_end, an_image_without_the_input_is_noted_on_standard_error) {
  const std::string errors = (scratch / "errors.txt").string();
  run_options options;
  options.error_file = errors.c_str();
  const std::string empty_note =
      "vanto: note: no byte of MODELA.III fell in 0000H-37FFH; no load block "
      "came before the reading ended\n";
  struct {
    const char* name;
    bytes input;
    std::string note;
  } const cases[] = {
      {"the sample", sample_input,
       "vanto: note: 4 bytes (3800H-3803H) of 1 load block lay past 37FFH and "
       "were dropped\n"},
      {"blocks inside the image", load_block(0x0100, pattern(16, 1)), ""},
      {"a program at 5200H",
       concat({load_block(0x5200, pattern(256, 1)),
               load_block(0x5300, pattern(16, 2))}),
       "vanto: note: no byte of MODELA.III fell in 0000H-37FFH; 2 load blocks "
       "(5200H-530FH) were dropped\n"},
      {"a PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, empty_note},
      {"an empty file", {}, empty_note},
  };
  for (const auto& test : cases) {
    write_file(in_program_dir("MODELA.III"), test.input);
    const run_result result = run_by_full_path({}, options);
    EXPECT_EQ(result.status, 0) << test.name;
    EXPECT_EQ(result.output, success_report) << test.name;
    const bytes noted = read_file(errors);
    EXPECT_EQ(std::string(noted.begin(), noted.end()), test.note) << test.name;
  }
}

TEST_F(end_to_end, corpus_program_at_5200H_is_noted) {
  const fs::path file = fs::path(VANTO_CORPUS_DIR) / "pwd.cmd";
  if (!fs::exists(file)) GTEST_SKIP() << "no " << file << "; skipped";
  fs::copy_file(file, in_program_dir("MODELA.III"));
  const std::string errors = (scratch / "errors.txt").string();
  run_options options;
  options.error_file = errors.c_str();
  const run_result result = run_by_full_path({}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  const bytes noted = read_file(errors);
  EXPECT_EQ(std::string(noted.begin(), noted.end()),
            "vanto: note: no byte of MODELA.III fell in 0000H-37FFH; 26 load "
            "blocks (5200H-67B1H) were dropped\n");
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

TEST_F(end_to_end, success_keeps_every_hard_link_of_the_rom) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  write_file(in_program_dir("TRS80.ROM"), old_rom);
  fs::create_hard_link(in_program_dir("TRS80.ROM"),
                       in_program_dir("model3.rom"));
  const stat_facts before = facts_of(in_program_dir("TRS80.ROM"));
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(in_program_dir("model3.rom")), expected_sample_rom());
  EXPECT_EQ(facts_of(in_program_dir("TRS80.ROM")).inode, before.inode);
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"MODELA.III", "TRS80.ROM", "model3.rom"}));
}

TEST_F(end_to_end, hard_linked_rom_survives_a_full_disk_whole) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  write_file(in_program_dir("TRS80.ROM"), old_rom);
  fs::create_hard_link(in_program_dir("TRS80.ROM"),
                       in_program_dir("model3.rom"));
  // The image stops at 8 KiB; the old ROM, smaller, is written back.
  write_file(in_program_dir("TRS80.ROM"), pattern(100, 0x42));
  run_options small_disk;
  small_disk.file_size_limit = 8192;
  const run_result result = run_by_full_path({}, small_disk);
  EXPECT_EQ(result.status, 74);
  EXPECT_EQ(result.output, write_report);
  EXPECT_EQ(read_file(in_program_dir("model3.rom")), pattern(100, 0x42));
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"MODELA.III", "TRS80.ROM", "model3.rom"}));
}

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

TEST_F(end_to_end, success_through_a_chain_of_three_links) {
  const fs::path store = scratch / "store";
  fs::create_directory(store);
  write_file(store / "real.rom", old_rom);
  write_file(in_program_dir("MODELA.III"), sample_input);
  fs::create_symlink("b.lnk", in_program_dir("a.lnk"));
  fs::create_symlink("../store/real.rom", in_program_dir("b.lnk"));
  fs::create_symlink("a.lnk", in_program_dir("TRS80.ROM"));
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  for (const char* link : {"TRS80.ROM", "a.lnk", "b.lnk"})
    EXPECT_TRUE(fs::is_symlink(in_program_dir(link))) << link;
  EXPECT_EQ(read_file(store / "real.rom"), expected_sample_rom());
  EXPECT_EQ(names_in(store), std::set<std::string>{"real.rom"});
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

TEST_F(end_to_end_as_another_user, writable_rom_in_a_folder_it_cannot_write) {
  write_file(in_program_dir("TRS80.ROM"), old_rom);
  fs::permissions(in_program_dir("TRS80.ROM"), fs::perms(0666));
  fs::permissions(program_dir(), fs::perms(0555));
  const run_result result = run_by_full_path({}, as_nobody);
  fs::permissions(program_dir(), fs::perms(0755));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  EXPECT_EQ(facts_of(in_program_dir("TRS80.ROM")).owner, 0u);
}

TEST_F(end_to_end_as_another_user, no_rom_in_a_folder_it_cannot_write) {
  fs::permissions(program_dir(), fs::perms(0555));
  const run_result result = run_by_full_path({}, as_nobody);
  fs::permissions(program_dir(), fs::perms(0755));
  EXPECT_EQ(result.status, 73);
  EXPECT_EQ(result.output, create_report);
  EXPECT_EQ(names_beside_program(), std::set<std::string>{"MODELA.III"});
}

// In a sticky folder (like /tmp) only a file's owner may rename over it.
TEST_F(end_to_end_as_another_user, another_users_rom_in_a_sticky_folder) {
  write_file(in_program_dir("TRS80.ROM"), old_rom);
  fs::permissions(in_program_dir("TRS80.ROM"), fs::perms(0666));
  fs::permissions(program_dir(), fs::perms(01777));
  const run_result result = run_by_full_path({}, as_nobody);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  const stat_facts after = facts_of(in_program_dir("TRS80.ROM"));
  EXPECT_EQ(after.owner, 0u);
  EXPECT_EQ(after.mode, 0666u);
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"MODELA.III", "TRS80.ROM"}));
}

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

// Room to rewrite TRS80.ROM, none for a second copy: as a plain program
// would, the run rewrites it where it is.
TEST_F(end_to_end_as_another_user, a_disk_without_room_for_a_copy_rewrites) {
  const fs::path disk = scratch / "disk";
  if (!mount_small_disk(disk)) GTEST_SKIP() << "cannot mount a tmpfs here";
  write_file(disk / "MODELA.III", sample_input);
  write_file(disk / "TRS80.ROM", old_rom);
  const std::uintmax_t available = fs::space(disk).available;
  write_file(disk / "filler",
             bytes(static_cast<std::size_t>(available - 4096), 0));
  fs::create_symlink(program(), disk / "vanto");
  const run_result result =
      run(disk / "vanto", {(disk / "vanto").string()}, scratch.path());
  const bytes rom = read_file(disk / "TRS80.ROM");
  const std::set<std::string> names = names_in(disk);
  unmount_small_disk(disk);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(rom, expected_sample_rom());
  EXPECT_EQ(names, (std::set<std::string>{"MODELA.III", "TRS80.ROM", "filler",
                                          "vanto"}));
}

// A full file system (a small tmpfs) while a hard-linked ROM is rewritten
// in place: the old contents are written back.
TEST_F(end_to_end_as_another_user, full_file_system_during_an_in_place_write) {
  const fs::path disk = scratch / "disk";
  if (!mount_small_disk(disk)) GTEST_SKIP() << "cannot mount a tmpfs here";
  write_file(disk / "MODELA.III", sample_input);
  write_file(disk / "TRS80.ROM", pattern(4096, 0x42));
  fs::create_hard_link(disk / "TRS80.ROM", disk / "model3.rom");
  // Leaves 8 KiB free: too little for the image in place.
  const std::uintmax_t available = fs::space(disk).available;
  write_file(disk / "filler",
             bytes(static_cast<std::size_t>(available - 8192), 0));
  // Started through a link in the tmpfs, it works there.
  fs::create_symlink(program(), disk / "vanto");
  const run_result result =
      run(disk / "vanto", {(disk / "vanto").string()}, scratch.path());
  const bytes kept = read_file(disk / "model3.rom");
  const std::set<std::string> names = names_in(disk);
  unmount_small_disk(disk);
  EXPECT_EQ(result.status, 74);
  EXPECT_EQ(result.output, write_report);
  EXPECT_EQ(kept, pattern(4096, 0x42));
  EXPECT_EQ(names, (std::set<std::string>{"MODELA.III", "TRS80.ROM", "filler",
                                          "model3.rom", "vanto"}));
}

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
pid_t start_quietly_without_proc(const fs::path& program) {
  const pid_t child = fork();
  if (child != 0) return child;
  const int null = open("/dev/null", O_WRONLY);
  const rlimit no_core{0, 0};
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0 ||
      setrlimit(RLIMIT_CORE, &no_core) != 0 || unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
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

#endif

// The DOS tests compare with this image; it must be what the sample gives.
TEST_F(end_to_end, sample_gives_the_image_kept_with_the_tests) {
  const fs::path source = VANTO_SOURCE_DIR;
  fs::copy_file(source / "sample" / "MODELA.III", in_program_dir("MODELA.III"));
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")),
            read_file(source / "tests" / "data" / "sample.rom"));
}

// The corpus of real-world and hand-made load modules, each with the image
// it must give.
TEST_F(end_to_end, corpus_files_give_their_expected_images) {
  const fs::path corpus = VANTO_CORPUS_DIR;
  ASSERT_TRUE(fs::is_directory(corpus / "expected")) << corpus;
  int checked = 0;
  for (const fs::path& folder : {corpus, corpus / "edge"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const auto extension = entry.path().extension().string();
      if (extension != ".cmd" && extension != ".CMD") continue;
      const fs::path expected =
          corpus / "expected" / entry.path().stem().concat(".rom");
      fs::copy_file(entry.path(), in_program_dir("MODELA.III"),
                    fs::copy_options::overwrite_existing);
      const run_result result = run_by_full_path();
      EXPECT_EQ(result.status, 0) << entry.path();
      EXPECT_EQ(result.output, success_report) << entry.path();
      EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), read_file(expected))
          << entry.path();
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
