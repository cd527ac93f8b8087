#include "folder_listing.h"

#if defined(_WIN32)
#include <system_error>
#else
#include <dirent.h>
#endif

namespace vanto {

namespace {

using name = folder_listing::name;

std::filesystem::path folder_or_current(const std::filesystem::path& folder) {
  return folder.empty() ? std::filesystem::path(".") : folder;
}

#if defined(_WIN32)

void list_folder(const std::filesystem::path& folder,
                 std::vector<name>& names) {
  std::error_code error;
  std::filesystem::directory_iterator entry(folder_or_current(folder), error);
  for (; !error && entry != std::filesystem::directory_iterator();
       entry.increment(error)) {
    names.push_back(entry->path().filename().native());
  }
}

#else

// readdir itself: a run lists its folder whatever it holds, and
// directory_iterator costs several times the instructions for it (callgrind
// counts a whole run's in bench/whole_run.sh).
void list_folder(const std::filesystem::path& folder,
                 std::vector<name>& names) {
  DIR* listing = ::opendir(folder_or_current(folder).c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
  }
  ::closedir(listing);
}

#endif

}  // namespace

const std::vector<name>& host_folder_listing::entry_names(
    const std::filesystem::path& folder) {
  if (listed_ && folder.native() == folder_.native()) return names_;
  listed_ = true;
  folder_ = folder;
  names_.clear();
  list_folder(folder, names_);
  return names_;
}

}  // namespace vanto
