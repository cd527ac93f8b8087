// The attribute byte of a DOS directory entry, which FAT, exFAT and NTFS
// keep alike, and what of it a replaced TRS80.ROM keeps.
#pragma once

#include <cstdint>

namespace vanto {

inline constexpr std::uint32_t attribute_read_only = 0x01;
inline constexpr std::uint32_t attribute_hidden = 0x02;
inline constexpr std::uint32_t attribute_system = 0x04;
inline constexpr std::uint32_t attribute_archive = 0x20;
// NTFS's own: the file is left out of the content index.
inline constexpr std::uint32_t attribute_not_content_indexed = 0x2000;

// The attributes a user sets (attrib +r +h +s) go to the new TRS80.ROM;
// those that tell what the file is do not. The archive bit is set, since
// the contents changed, as any write sets it.
constexpr std::uint32_t attributes_of_replacement(std::uint32_t earlier) {
  return (earlier & (attribute_read_only | attribute_hidden | attribute_system |
                     attribute_not_content_indexed)) |
         attribute_archive;
}

}  // namespace vanto
