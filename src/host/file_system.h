// The directory look-ups that DOS-like name matching needs, behind an
// interface so that tests can hand in a listing of their own.
#pragma once

#include <filesystem>
#include <vector>

namespace vanto {

class file_system {
 public:
  virtual ~file_system() = default;

  // Whether a directory entry of that name exists, not following links.
  virtual bool entry_exists(const std::filesystem::path& path) = 0;

  // The names of the entries of a directory; empty when it cannot be read.
  virtual std::vector<std::filesystem::path> entry_names(
      const std::filesystem::path& directory) = 0;
};

// The host's own file system.
class host_file_system final : public file_system {
 public:
  bool entry_exists(const std::filesystem::path& path) override;
  std::vector<std::filesystem::path> entry_names(
      const std::filesystem::path& directory) override;
};

}  // namespace vanto
