// Where the program lives, and the paths of the files beside it. The rules
// are DOS's; each platform says how much of them its paths follow.
#pragma once

#include <cstddef>
#include <string_view>

namespace vanto {

struct path_rules {
  bool skip_leading_blanks;   // no DOS name begins with a blank
  bool drive_letters;         // "C:" may come first
  bool backslash_separates;   // "\" separates as well as "/"
  char separator;             // what make_file_path adds after a directory
  std::size_t max_path;       // longest program path; 0 for no limit
  std::size_t max_directory;  // longest directory component; 0 for no limit
};

// DOS: its program paths fit in 80 characters and its directories in 65.
inline constexpr path_rules dos_path_rules{true, true, true, '\\', 80, 65};
inline constexpr path_rules windows_path_rules{false, true, true, '\\', 0, 0};
// On POSIX, "\" and ":" are ordinary characters of names.
inline constexpr path_rules posix_path_rules{false, false, false, '/', 0, 0};

template <typename Char>
constexpr bool is_separator(Char c, const path_rules& rules) {
  return c == Char('/') || (rules.backslash_separates && c == Char('\\'));
}

template <typename Char>
struct program_location {
  std::basic_string_view<Char> drive;      // "C:", or empty
  std::basic_string_view<Char> directory;  // up to the last separator
  // False when the path is longer than the rules allow: it names no file
  // that can be found, and is never cut into some other path.
  bool fits = true;
};

// Splits the program's own path (argv[0] on DOS) into drive and directory,
// both views into `program_path`. With no separator the directory is empty,
// and the files are then looked for in the current directory.
template <typename Char>
program_location<Char> split_program_path(
    std::basic_string_view<Char> program_path, const path_rules& rules);

// Composes drive, directory, base name and extension into `out`, which has
// room for `capacity` characters, terminator included. A separator is added
// after a directory that lacks one, and a "." before an extension that
// lacks one. Returns the length of the whole path; it was written, with its
// terminator, only when that is less than `capacity`.
template <typename Char>
std::size_t make_file_path(Char* out, std::size_t capacity,
                           const program_location<Char>& where,
                           std::string_view base_name,
                           std::string_view extension, const path_rules& rules);

extern template program_location<char> split_program_path(
    std::basic_string_view<char>, const path_rules&);
extern template std::size_t make_file_path(char*, std::size_t,
                                           const program_location<char>&,
                                           std::string_view, std::string_view,
                                           const path_rules&);
// Wide paths are a hosted platform's: Windows keeps its names wide.
#if __STDC_HOSTED__
extern template program_location<wchar_t> split_program_path(
    std::basic_string_view<wchar_t>, const path_rules&);
extern template std::size_t make_file_path(wchar_t*, std::size_t,
                                           const program_location<wchar_t>&,
                                           std::string_view, std::string_view,
                                           const path_rules&);
#endif

}  // namespace vanto
