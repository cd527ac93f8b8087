// The ROM image: a byte-for-byte copy of TRS-80 memory 0000H-37FFH.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "byte_stream.h"

namespace vanto {

inline constexpr std::size_t rom_image_size = 0x3800;
inline constexpr std::size_t rom_page_size = 256;
inline constexpr std::size_t rom_page_count = rom_image_size / rom_page_size;

// Offset i holds TRS-80 address i. Value-initialised, every byte is zero:
// that is the fill of addresses that no load block writes.
using rom_image = std::array<std::uint8_t, rom_image_size>;

// Stores XOR A / LD (405BH),A at offsets 1 to 4; offset 0 keeps what was
// loaded there.
void set_fixed_bytes(rom_image& image);

// Writes the whole image, offset 0 first, as raw bytes, in one write. True
// only when all rom_image_size bytes were taken; flushing and closing are
// the caller's, since only the caller knows when the file is finished.
bool write_rom_image(byte_sink& output, const rom_image& image);

// How many of the four fixed bytes lie in page `page`: all in page 0000H.
std::size_t fixed_bytes_in_page(std::size_t page);

// Which bytes of the image load blocks wrote, for a map of the image.
class image_coverage {
 public:
  void mark(std::size_t offset, std::size_t count);
  bool written(std::size_t offset) const;
  // How many of the 256 bytes of page `page` (0 to rom_page_count - 1) were
  // written.
  std::size_t written_in_page(std::size_t page) const;
  // The same, less the bytes that the fixed bytes replace: what the image
  // keeps of the input in that page.
  std::size_t kept_in_page(std::size_t page) const;

 private:
  std::array<std::uint8_t, rom_image_size / 8> bits_{};
};

}  // namespace vanto
