// The two sums that lists of ROM dumps give for each image: CRC-32 (the one
// of zip files) and SHA-1; and Teledisk's CRC-16, which a TD0 image keeps
// of its header, its tracks and every sector's data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vanto {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size);

// Polynomial A097H, MSB first, carried on from `crc` (0 to begin).
std::uint16_t teledisk_crc(std::uint16_t crc, const std::uint8_t* data,
                           std::size_t size);

using sha1_digest = std::array<std::uint8_t, 20>;
sha1_digest sha1(const std::uint8_t* data, std::size_t size);

}  // namespace vanto
