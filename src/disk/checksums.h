// The two sums that lists of ROM dumps give for each image: CRC-32 (the one
// of zip files) and SHA-1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vanto {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size);

using sha1_digest = std::array<std::uint8_t, 20>;
sha1_digest sha1(const std::uint8_t* data, std::size_t size);

}  // namespace vanto
