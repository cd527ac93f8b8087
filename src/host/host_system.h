// The calls of one hosted system that host_files.cpp is built on, each
// defined once per system: host_files_posix.cpp or host_files_windows.cpp.
// A call that fails leaves its cause in errno, as the C runtime does on
// both systems; the shared part maps it to the run's terms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "file_operations.h"

namespace vanto::host_system {

// What the failed call's errno says, in the run's terms (host_files.cpp).
file_status status_of_errno();

// The input, for reading; -1 for a directory too, which is no input.
int open_for_reading(const std::filesystem::path& path);
// An empty file that did not exist; -1 when the name is taken (EEXIST) or
// the file cannot be made.
int create_new(const std::filesystem::path& path);
// The existing file, not truncated: for reading and writing when it is a
// regular file, for writing only otherwise (a device or a FIFO).
int open_existing(const std::filesystem::path& path, bool regular);
long long read_some(int fd, std::uint8_t* into, std::size_t capacity);
long long write_some(int fd, const std::uint8_t* data, std::size_t size);
bool truncate_to(int fd, std::uint64_t length);
bool flush_to_disk(int fd);
bool seek_to_start(int fd);
// Another descriptor of the same open file, which shares its position.
int duplicate(int fd);
// Releases the descriptor whether or not the close succeeded, as both
// systems' close does: it is never closed twice.
bool close_fd(int fd);
unsigned long process_number();
file_status replace_file(const std::filesystem::path& from,
                         const std::filesystem::path& to);
file_status remove_file(const std::filesystem::path& path);

// Whether `name` is one of the run's own files for the target `target`
// (".<target>.<process>.<attempt>.new", or ".journal" for a journal), and
// of which process; `journal` says which of the two it is.
template <typename Char>
bool is_run_file_name(std::basic_string_view<Char> name,
                      std::basic_string_view<Char> target,
                      unsigned long& process, bool& journal) {
  const auto digits = [&name](unsigned long* value) {
    std::size_t count = 0;
    unsigned long number = 0;
    while (count < name.size() && count < 10 && name[count] >= '0' &&
           name[count] <= '9')
      number = number * 10 + static_cast<unsigned long>(name[count++] - '0');
    if (count == 0 || count == name.size() || name[count] != '.') return false;
    name.remove_prefix(count + 1);
    if (value != nullptr) *value = number;
    return true;
  };
  constexpr Char new_tail[] = {'n', 'e', 'w'};
  constexpr Char journal_tail[] = {'j', 'o', 'u', 'r', 'n', 'a', 'l'};
  if (name.size() < target.size() + 2 || name[0] != '.' ||
      name.substr(1, target.size()) != target || name[target.size() + 1] != '.')
    return false;
  name.remove_prefix(target.size() + 2);
  if (!digits(&process) || !digits(nullptr)) return false;
  journal = name == std::basic_string_view<Char>(journal_tail, 7);
  return journal || name == std::basic_string_view<Char>(new_tail, 3);
}

}  // namespace vanto::host_system
