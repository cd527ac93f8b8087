/*
 * Answers name look-ups from the host's directories, turning file-system errors into false or a
 * list that ends early.
 */
#include "file_system.h"

#include <system_error>

namespace vanto {

bool host_file_system::entry_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::vector<std::filesystem::path> host_file_system::entry_names(
    const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> names;
  std::error_code error;
  // A bare file name has an empty parent path, which the iterator would reject; "." lists the
  // current directory instead.
  std::filesystem::directory_iterator entry(
      directory.empty() ? std::filesystem::path(".") : directory, error);
  for (; !error && entry != std::filesystem::directory_iterator();
       entry.increment(error)) {
    names.push_back(entry->path().filename());
  }
  return names;
}

}  // namespace vanto
