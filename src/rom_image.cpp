/*
 * Patches an image once loading is done, since a later load block could overwrite offsets 1 to 4,
 * and writes it out.
 */
#include "rom_image.h"

#include <algorithm>

namespace vanto {

namespace {

constexpr std::size_t fixed_bytes_offset = 1;
// The operand 405BH is stored low byte first: 5B, then 40.
constexpr std::array<std::uint8_t, 4> fixed_bytes{0xAF, 0x32, 0x5B, 0x40};

}  // namespace

void set_fixed_bytes(rom_image& image) {
  std::copy(fixed_bytes.begin(), fixed_bytes.end(),
            image.begin() + fixed_bytes_offset);
}

bool write_rom_image(std::FILE* output, const rom_image& image) {
  return std::fwrite(image.data(), 1, image.size(), output) == image.size();
}

}  // namespace vanto
