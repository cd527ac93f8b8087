/*
 * Splits a program path into drive and directory, and joins those parts with a name and extension
 * into a caller's buffer. Both halves meet in program_location, whose members are views: the text
 * that was split must outlive it. The path_rules argument carries the platform differences, so one
 * template serves narrow and wide paths alike. Nothing is allocated.
 */
#include "program_path.h"

namespace vanto {

namespace {

// Writes what fits and counts everything, so that a caller learns the
// length it needs.
template <typename Char>
class path_writer {
 public:
  path_writer(Char* out, std::size_t capacity)
      : out_(out), capacity_(capacity) {}

  void add(Char c) {
    // The extra one keeps the last cell for the terminator: with a capacity of 4, only the first
    // three characters are stored.
    if (length_ + 1 < capacity_) out_[length_] = c;
    ++length_;
  }
  template <typename Text>
  void add_all(Text text) {
    for (const auto c : text) add(static_cast<Char>(c));
  }
  std::size_t finish() {
    // Text that was cut is still terminated. Six characters into a capacity of 4 leave three and a
    // zero at index 3, and 6 is returned, which tells the caller it did not fit.
    if (capacity_ > 0) out_[length_ < capacity_ ? length_ : capacity_ - 1] = 0;
    return length_;
  }

 private:
  Char* out_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

}  // namespace

template <typename Char>
program_location<Char> split_program_path(
    std::basic_string_view<Char> program_path, const path_rules& rules) {
  if (rules.skip_leading_blanks) {
    const auto first = program_path.find_first_not_of(Char(' '));
    // A path of blanks alone becomes empty.
    program_path.remove_prefix(first == program_path.npos ? program_path.size()
                                                          : first);
  }
  program_location<Char> where;
  // Checked after the blanks are gone, so they do not count. Drive and directory stay empty on
  // this return.
  if (rules.max_path != 0 && program_path.size() > rules.max_path) {
    where.fits = false;
    return where;
  }
  if (rules.drive_letters && program_path.size() >= 2 &&
      program_path[1] == Char(':'))
    where.drive = {program_path.data(), 2};
  // No substr(): it may throw, and the core has no exceptions.
  const std::basic_string_view<Char> rest{
      program_path.data() + where.drive.size(),
      program_path.size() - where.drive.size()};
  // Counting from one past the character keeps the unsigned index from wrapping at 0, and makes
  // `i` the length with the separator: "\BIN\VANTO.COM" stops at 5, giving "\BIN\".
  for (std::size_t i = rest.size(); i > 0; --i) {
    if (is_separator(rest[i - 1], rules)) {
      where.directory = {rest.data(), i};
      break;
    }
  }
  // The length includes the trailing separator but not the drive.
  if (rules.max_directory != 0 && where.directory.size() > rules.max_directory)
    where.fits = false;
  return where;
}

// `where.fits` is not looked at here; the caller checks it first.
template <typename Char>
std::size_t make_file_path(Char* out, std::size_t capacity,
                           const program_location<Char>& where,
                           std::string_view base_name,
                           std::string_view extension,
                           const path_rules& rules) {
  path_writer<Char> path(out, capacity);
  if (!where.drive.empty()) {
    path.add(where.drive.front());
    path.add(Char(':'));
  }
  // With a drive but no directory no separator is added, since "C:X" and "C:\X" name different
  // places.
  if (!where.directory.empty()) {
    path.add_all(where.directory);
    if (!is_separator(where.directory.back(), rules))
      path.add(static_cast<Char>(rules.separator));
  }
  path.add_all(base_name);
  if (!extension.empty() && extension.front() != '.') path.add(Char('.'));
  path.add_all(extension);
  return path.finish();
}

template program_location<char> split_program_path(std::basic_string_view<char>,
                                                   const path_rules&);
template std::size_t make_file_path(char*, std::size_t,
                                    const program_location<char>&,
                                    std::string_view, std::string_view,
                                    const path_rules&);
// Wide paths are a hosted platform's: Windows keeps its names wide.
#if __STDC_HOSTED__
template program_location<wchar_t> split_program_path(
    std::basic_string_view<wchar_t>, const path_rules&);
template std::size_t make_file_path(wchar_t*, std::size_t,
                                    const program_location<wchar_t>&,
                                    std::string_view, std::string_view,
                                    const path_rules&);
#endif

}  // namespace vanto
