// The names in a folder, behind an interface so that tests can hand in a
// listing of their own.
#pragma once

#include <filesystem>
#include <vector>

namespace vanto {

class folder_listing {
 public:
  virtual ~folder_listing() = default;

  using name = std::filesystem::path::string_type;

  // The names of the entries of a folder; empty when it cannot be read.
  // Valid until the next call.
  virtual const std::vector<name>& entry_names(
      const std::filesystem::path& folder) = 0;
};

// The host's own folders. The folder listed last is listed once: a run
// looks for both of its files in one folder.
class host_folder_listing final : public folder_listing {
 public:
  const std::vector<name>& entry_names(
      const std::filesystem::path& folder) override;

 private:
  bool listed_ = false;
  std::filesystem::path folder_;
  std::vector<name> names_;
};

}  // namespace vanto
