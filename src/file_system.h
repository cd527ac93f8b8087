// The few file-system operations the program needs, behind an interface so
// that tests can hand in one that fails on purpose.
#pragma once

#include <cstdio>
#include <filesystem>
#include <vector>

namespace vanto {

class file_system {
 public:
  virtual ~file_system() = default;

  // Opens an existing file for binary reading; nullptr when it cannot be
  // opened or is a directory.
  virtual std::FILE* open_for_reading(const std::filesystem::path& path) = 0;

  // Creates or truncates a file for binary writing; nullptr on failure.
  virtual std::FILE* create_for_writing(const std::filesystem::path& path) = 0;

  // Closes a stream opened here; false when the close, or the flush it
  // implies, failed.
  virtual bool close(std::FILE* stream) = 0;

  // Whether a directory entry of that name exists, not following links.
  virtual bool entry_exists(const std::filesystem::path& path) = 0;

  // The names of the entries of a directory; empty when it cannot be read.
  virtual std::vector<std::filesystem::path> entry_names(
      const std::filesystem::path& directory) = 0;

  // Whether both paths name one and the same existing file.
  virtual bool same_file(const std::filesystem::path& first,
                         const std::filesystem::path& second) = 0;

  // Removes the entry if it is a regular file, never through a link. Used
  // after a failure that is reported anyway, so it has nothing to report.
  virtual void remove_regular_file(const std::filesystem::path& path) = 0;
};

// The host's own file system.
class host_file_system final : public file_system {
 public:
  std::FILE* open_for_reading(const std::filesystem::path& path) override;
  std::FILE* create_for_writing(const std::filesystem::path& path) override;
  bool close(std::FILE* stream) override;
  bool entry_exists(const std::filesystem::path& path) override;
  std::vector<std::filesystem::path> entry_names(
      const std::filesystem::path& directory) override;
  bool same_file(const std::filesystem::path& first,
                 const std::filesystem::path& second) override;
  void remove_regular_file(const std::filesystem::path& path) override;
};

}  // namespace vanto
