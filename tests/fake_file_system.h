// A file system of names only, for the parts that look names up.
#pragma once

#include <algorithm>
#include <set>

#include "file_system.h"

namespace vanto::testing {

class fake_file_system : public file_system {
 public:
  explicit fake_file_system(std::set<std::filesystem::path> entries)
      : entries_(std::move(entries)) {}

  bool entry_exists(const std::filesystem::path& path) override {
    return entries_.count(path) > 0;
  }
  std::vector<std::filesystem::path> entry_names(
      const std::filesystem::path& directory) override {
    std::vector<std::filesystem::path> names;
    for (const auto& entry : entries_)
      if (entry.parent_path() == directory) names.push_back(entry.filename());
    // Directories list in no particular order; the matching must not care.
    std::reverse(names.begin(), names.end());
    return names;
  }

 private:
  std::set<std::filesystem::path> entries_;
};

}  // namespace vanto::testing
