// File names matched as DOS matches them: regardless of letter case.
#pragma once

#include <filesystem>

#include "folder_listing.h"

namespace vanto {

// Whether two names are equal when ASCII letters are compared regardless of
// case; other characters must be equal.
bool same_name_ignoring_case(const std::filesystem::path& first,
                             const std::filesystem::path& second);

// The entry that stands for `wanted` in its folder's listing: `wanted`
// itself when an entry is spelled exactly so, else the entry whose name
// equals it ignoring case (the first in byte order of names when several
// do), else `wanted` unchanged (no such entry, or a folder that cannot be
// listed).
std::filesystem::path match_dos_name(folder_listing& folder,
                                     const std::filesystem::path& wanted);

}  // namespace vanto
