/*
 * Finds a file that sits in the program's own directory. The program's path comes from the system
 * on Windows and from argv[0] elsewhere; its directory is split off, joined to the wanted name,
 * and the result is matched against the folder listing.
 */
#include "files_beside_program.h"

#include <string>
#include <string_view>
#include <system_error>

#include "name_matching.h"
#include "program_path.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vanto {

namespace {

using native_string = std::filesystem::path::string_type;
using native_char = std::filesystem::path::value_type;

#if defined(_WIN32)
constexpr const path_rules& host_path_rules = windows_path_rules;
#else
constexpr const path_rules& host_path_rules = posix_path_rules;
#endif

}  // namespace

#if defined(_WIN32)

native_string own_program_path(int, const char* const*) {
  // argv[0] is only what the caller typed, in the ANSI code page; the
  // module's name is the whole path, in full.
  native_string path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD got = GetModuleFileNameW(nullptr, path.data(), size);
    if (got == 0)
      throw std::system_error(static_cast<int>(GetLastError()),
                              std::system_category(),
                              "cannot tell the program's own path");
    // A result equal to the buffer size means the name was cut. With room for 260, a path of 300
    // characters returns 260, the buffer doubles to 520, and the next call returns 300, to which
    // the string is trimmed.
    if (got < size) {
      path.resize(got);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: try again with more room
  }
}

#else

native_string own_program_path(int argc, const char* const* argv) {
  // A null argv[0] must not reach the string's constructor.
  return argc > 0 && argv[0] != nullptr ? native_string(argv[0])
                                        : native_string();
}

#endif

std::filesystem::path file_beside_program(const native_string& program_path,
                                          std::string_view base_name,
                                          std::string_view extension,
                                          folder_listing& folder) {
  const auto where = split_program_path(
      std::basic_string_view<native_char>(program_path), host_path_rules);
  // The call with no buffer only measures: it returns the length without the closing zero, and the
  // string is made that long.
  native_string path(make_file_path<native_char>(nullptr, 0, where, base_name,
                                                 extension, host_path_rules),
                     native_char{});
  // The size passed counts the closing zero, which lands on the string's own terminator: a path of
  // 10 characters needs room for 11.
  make_file_path(path.data(), path.size() + 1, where, base_name, extension,
                 host_path_rules);
  return match_dos_name(folder, std::filesystem::path(std::move(path)));
}

}  // namespace vanto
