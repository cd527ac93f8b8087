// Starts the program under test on Windows.
#include <windows.h>

#include "end_to_end.h"

namespace vanto::end_to_end_testing {

using vanto::testing::read_file;

namespace {

// Quotes one argument the way the C runtime splits a command line.
std::wstring quoted(const std::wstring& argument) {
  // The quotes are put on even when not needed, so an empty argument or one with spaces stays one
  // argument.
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: a\"b becomes a\\\"b, three backslashes and the
    // quote, while those in a\b stay single.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote comes next, so trailing backslashes are doubled; a single one would escape
  // it.
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

HANDLE inheritable_file(const fs::path& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // TRUE in the attributes lets the child inherit the handle. The caller must close it.
  // CREATE_ALWAYS empties a file left by an earlier run.
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot create " + path.string());
  return file;
}

// The text in `path`, which is then removed.
std::string taken_text(const fs::path& path) {
  const bytes printed = read_file(path);
  fs::remove(path);
  return std::string(printed.begin(), printed.end());
}

}  // namespace

run_result run(const fs::path& program,
               const std::vector<std::wstring>& arguments,
               const fs::path& directory, const fs::path& scratch) {
  std::wstring command_line;
  for (const auto& argument : arguments)
    command_line += (command_line.empty() ? L"" : L" ") + quoted(argument);
  const fs::path output_file = scratch / "stdout.txt";
  const fs::path error_file = scratch / "stderr.txt";
  const HANDLE output = inheritable_file(output_file);
  const HANDLE errors = inheritable_file(error_file);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  // STARTF_USESTDHANDLES applies to all three streams, so the input handle has to be filled in as
  // well.
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  // With an empty program the application name is null, and Windows takes the first word of the
  // command line and searches PATH for it. CreateProcessW may write into the command line, hence
  // the mutable data().
  const BOOL started = CreateProcessW(
      program.empty() ? nullptr : program.c_str(), command_line.data(), nullptr,
      nullptr, TRUE, 0, nullptr, directory.c_str(), &startup, &process);
  // The files were opened without sharing, so they cannot be read back while a handle to them is
  // still open here.
  CloseHandle(output);
  CloseHandle(errors);
  if (!started)
    throw std::runtime_error("CreateProcessW failed: error " +
                             std::to_string(GetLastError()));
  // The output goes to files, not pipes, so the program cannot block on a full buffer and the
  // texts can wait until it has ended.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  run_result result;
  result.status = static_cast<int>(status);
  result.output = taken_text(output_file);
  result.errors = taken_text(error_file);
  return result;
}

unsigned long ended_process() {
  return 4294967292ul;  // a multiple of 4 that no process gets
}

unsigned long this_process() { return GetCurrentProcessId(); }

}  // namespace vanto::end_to_end_testing
