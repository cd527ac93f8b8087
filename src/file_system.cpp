/*
 * Works on the host's disk, with C streams for file contents and std::filesystem for questions
 * about names. A stream from either opening call belongs to the caller until it goes back through
 * close. The look-ups take an error_code, so a file-system error comes back as false or a shorter
 * list, not as an exception.
 */
#include "file_system.h"

#include <system_error>

namespace vanto {

namespace {

std::FILE* open_file(const std::filesystem::path& path, bool for_writing) {
#if defined(_WIN32)
  // The wide call, so that names outside the ANSI code page still open.
  return _wfopen(path.c_str(), for_writing ? L"wb" : L"rb");
#else
  return std::fopen(path.c_str(), for_writing ? "wb" : "rb");
#endif
}

}  // namespace

std::FILE* host_file_system::open_for_reading(
    const std::filesystem::path& path) {
  std::FILE* stream = open_file(path, false);
  if (stream == nullptr) return nullptr;
  // POSIX opens a directory for reading; it is still no input file.
  std::error_code error;
  // If this query fails it gives false, and the stream already opened is kept.
  if (std::filesystem::is_directory(path, error)) {
    std::fclose(stream);  // read-only: nothing to lose if this fails
    return nullptr;
  }
  return stream;
}

std::FILE* host_file_system::create_for_writing(
    const std::filesystem::path& path) {
  // An existing file is emptied by the open itself, before any write, so a check for contents
  // worth keeping must come first.
  return open_file(path, true);
}

bool host_file_system::close(std::FILE* stream) {
  // Buffered bytes may reach the disk only here, so a full disk can first show now. The stream is
  // gone even on false.
  return std::fclose(stream) == 0;
}

bool host_file_system::entry_exists(const std::filesystem::path& path) {
  std::error_code error;
  // A link whose target is missing still counts as an entry.
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::vector<std::filesystem::path> host_file_system::entry_names(
    const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> names;
  std::error_code error;
  std::filesystem::directory_iterator entry(
      directory.empty() ? std::filesystem::path(".") : directory, error);
  for (; !error && entry != std::filesystem::directory_iterator();
       entry.increment(error)) {
    names.push_back(entry->path().filename());
  }
  return names;
}

bool host_file_system::same_file(const std::filesystem::path& first,
                                 const std::filesystem::path& second) {
  std::error_code error;
  return std::filesystem::equivalent(first, second, error);
}

void host_file_system::remove_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  // A symbolic link has its own type here, not its target's, so both stay.
  if (std::filesystem::is_regular_file(
          std::filesystem::symlink_status(path, error))) {
    std::filesystem::remove(path, error);
  }
}

}  // namespace vanto
