/*
 * Puts the fixed bytes into an image, writes it out, and keeps one bit per image byte, from which
 * a page's loaded bytes are counted with or without those the fixed bytes replace.
 */
#include "rom_image.h"

#include <algorithm>

namespace vanto {

namespace {

constexpr std::size_t fixed_bytes_offset = 1;
constexpr std::array<std::uint8_t, 4> fixed_bytes{0xAF, 0x32, 0x5B, 0x40};

}  // namespace

void set_fixed_bytes(rom_image& image) {
  std::copy(fixed_bytes.begin(), fixed_bytes.end(),
            image.begin() + fixed_bytes_offset);
}

bool write_rom_image(byte_sink& output, const rom_image& image) {
  return output.write(image.data(), image.size());
}

void image_coverage::mark(std::size_t offset, std::size_t count) {
  // A block that runs past the image is cut: offset 37FFH with count 2 marks one byte.
  const std::size_t end = std::min(offset + count, rom_image_size);
  for (std::size_t i = offset; i < end; ++i)
    bits_[i / 8] = static_cast<std::uint8_t>(bits_[i / 8] | (1u << (i % 8)));
}

bool image_coverage::written(std::size_t offset) const {
  // The bound is tested first, so that bits_ is not read past its end.
  return offset < rom_image_size &&
         (bits_[offset / 8] & (1u << (offset % 8))) != 0;
}

std::size_t fixed_bytes_in_page(std::size_t page) {
  return page == fixed_bytes_offset / rom_page_size ? fixed_bytes.size() : 0;
}

std::size_t image_coverage::kept_in_page(std::size_t page) const {
  std::size_t replaced = 0;
  if (fixed_bytes_in_page(page) > 0)
    for (std::size_t i = 0; i < fixed_bytes.size(); ++i)
      if (written(fixed_bytes_offset + i)) ++replaced;
  // Cannot go below zero, since a replaced byte is also counted as written: with only offsets 0 to
  // 2 written, page 0 keeps 3 - 2 = 1.
  return written_in_page(page) - replaced;
}

std::size_t image_coverage::written_in_page(std::size_t page) const {
  std::size_t count = 0;
  for (std::size_t i = 0; i < rom_page_size; ++i)
    if (written(page * rom_page_size + i)) ++count;
  return count;
}

}  // namespace vanto
