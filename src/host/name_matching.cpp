#include "name_matching.h"

#include <algorithm>

namespace vanto {

namespace {

template <typename Char>
Char ascii_lower(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

}  // namespace

bool same_name_ignoring_case(const std::filesystem::path& first,
                             const std::filesystem::path& second) {
  const auto& a = first.native();
  const auto& b = second.native();
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](auto x, auto y) {
    return ascii_lower(x) == ascii_lower(y);
  });
}

// The listing decides, not a look at the name: a folder that ignores case
// finds "TRS80.ROM" when it holds "trs80.rom", and the file is then to be
// named as the folder spells it.
std::filesystem::path match_dos_name(folder_listing& folder,
                                     const std::filesystem::path& wanted) {
  const std::filesystem::path name = wanted.filename();
  std::filesystem::path best;
  for (const auto& entry : folder.entry_names(wanted.parent_path())) {
    if (entry == name) return wanted;
    if (same_name_ignoring_case(entry, name) &&
        (best.empty() || entry.native() < best.native())) {
      best = entry;
    }
  }
  if (best.empty()) return wanted;
  return std::filesystem::path(wanted).replace_filename(best);
}

}  // namespace vanto
