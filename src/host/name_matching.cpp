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

std::filesystem::path match_dos_name(file_system& files,
                                     const std::filesystem::path& wanted) {
  if (files.entry_exists(wanted)) return wanted;
  const std::filesystem::path name = wanted.filename();
  std::filesystem::path best;
  for (const auto& entry : files.entry_names(wanted.parent_path())) {
    if (same_name_ignoring_case(entry, name) &&
        (best.empty() || entry.native() < best.native())) {
      best = entry;
    }
  }
  if (best.empty()) return wanted;
  return std::filesystem::path(wanted).replace_filename(best);
}

}  // namespace vanto
