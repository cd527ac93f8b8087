#include "name_matching.h"

#include <algorithm>

namespace vanto {

namespace {

template <typename Char>
Char ascii_lower(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(const folder_listing::name& a,
                        const folder_listing::name& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](auto x, auto y) {
    return ascii_lower(x) == ascii_lower(y);
  });
}

}  // namespace

bool same_name_ignoring_case(const std::filesystem::path& first,
                             const std::filesystem::path& second) {
  return same_ignoring_case(first.native(), second.native());
}

// The listing decides, not a look at the name: a folder that ignores case
// finds "TRS80.ROM" when it holds "trs80.rom", and the file is then to be
// named as the folder spells it.
std::filesystem::path match_dos_name(folder_listing& folder,
                                     const std::filesystem::path& wanted) {
  const folder_listing::name name = wanted.filename().native();
  const folder_listing::name* best = nullptr;
  const auto& names = folder.entry_names(wanted.parent_path());
  for (const auto& entry : names) {
    if (entry == name) return wanted;
    if (same_ignoring_case(entry, name) && (best == nullptr || entry < *best))
      best = &entry;
  }
  if (best == nullptr) return wanted;
  return std::filesystem::path(wanted).replace_filename(*best);
}

}  // namespace vanto
