// Folders of names only, for the parts that look names up.
#pragma once

#include <algorithm>
#include <set>

#include "folder_listing.h"

namespace vanto::testing {

class fake_folder_listing : public folder_listing {
 public:
  explicit fake_folder_listing(std::set<std::filesystem::path> entries)
      : entries_(std::move(entries)) {}

  const std::vector<name>& entry_names(
      const std::filesystem::path& folder) override {
    std::vector<name>& names = listed_;
    names.clear();
    for (const auto& entry : entries_)
      if (entry.parent_path() == folder)
        names.push_back(entry.filename().native());
    // Folders list in no particular order; the matching must not care.
    std::reverse(names.begin(), names.end());
    return names;
  }

 private:
  std::vector<name> listed_;
  std::set<std::filesystem::path> entries_;
};

}  // namespace vanto::testing
