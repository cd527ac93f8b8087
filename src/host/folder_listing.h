// The names in a folder, behind an interface so that tests can hand in a
// listing of their own.
#pragma once

#include <filesystem>
#include <vector>

namespace vanto {

class folder_listing {
 public:
  virtual ~folder_listing() = default;

  // The names of the entries of a folder; empty when it cannot be read.
  virtual std::vector<std::filesystem::path> entry_names(
      const std::filesystem::path& folder) = 0;
};

// The host's own folders.
class host_folder_listing final : public folder_listing {
 public:
  std::vector<std::filesystem::path> entry_names(
      const std::filesystem::path& folder) override;
};

}  // namespace vanto
