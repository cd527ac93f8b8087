// The ROM image: a byte-for-byte copy of TRS-80 memory 0000H-37FFH.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vanto {

inline constexpr std::size_t rom_image_size = 0x3800;

// Offset i holds TRS-80 address i. Value-initialised, every byte is zero:
// that is the fill of addresses that no load block writes.
using rom_image = std::array<std::uint8_t, rom_image_size>;

// Stores XOR A / LD (405BH),A at offsets 1 to 4; offset 0 keeps what was
// loaded there.
void set_fixed_bytes(rom_image& image);

// Writes the whole image, offset 0 first, as raw bytes. True only when all
// rom_image_size bytes were accepted by the stream; flushing and closing
// are the caller's, since only the caller knows when the file is finished.
bool write_rom_image(std::FILE* output, const rom_image& image);

}  // namespace vanto
