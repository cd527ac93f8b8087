// Numbers stored lowest byte first, as the Z80's load modules and
// directories, DMK headers, zip archives and the journal's trailer keep
// them.
#pragma once

#include <cstdint>

namespace vanto {

inline std::uint16_t read_le16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

inline std::uint32_t read_le32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 |
         std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

// Written out, so that a compiler makes one load of it where it can.
inline std::uint64_t read_le64(const std::uint8_t* at) {
  using word = std::uint64_t;
  return word{at[0]} | word{at[1]} << 8 | word{at[2]} << 16 |
         word{at[3]} << 24 | word{at[4]} << 32 | word{at[5]} << 40 |
         word{at[6]} << 48 | word{at[7]} << 56;
}

}  // namespace vanto
