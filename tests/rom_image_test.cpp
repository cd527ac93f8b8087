/*
 * Pins down the size and zero start of a ROM image, the four bytes that set_fixed_bytes changes,
 * and how an image goes out to a memory_sink with ample room or too little.
 */
#include "rom_image.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace vanto {
namespace {

TEST(rom_image, covers_0000_to_37ff_and_starts_blank) {
  EXPECT_EQ(rom_image_size, 14336u);
  const rom_image image{};
  EXPECT_EQ(std::count(image.begin(), image.end(), 0), 14336);
}

TEST(set_fixed_bytes, replaces_offsets_1_to_4_only) {
  rom_image image;
  image.fill(0x5A);
  set_fixed_bytes(image);
  EXPECT_EQ(image[0], 0x5A);
  EXPECT_EQ(image[1], 0xAF);
  EXPECT_EQ(image[2], 0x32);
  EXPECT_EQ(image[3], 0x5B);
  EXPECT_EQ(image[4], 0x40);
  EXPECT_EQ(std::count(image.begin() + 5, image.end(), 0x5A), 14336 - 5);
}

TEST(write_rom_image, writes_every_byte_in_order_at_once) {
  rom_image image;
  // Mixing in the high part of the index makes every 256-byte page differ, so swapped or repeated
  // pages would show.
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
  testing::memory_sink sink;
  ASSERT_TRUE(write_rom_image(sink, image));
  EXPECT_TRUE(std::equal(sink.taken().begin(), sink.taken().end(),
                         image.begin(), image.end()));
}

TEST(write_rom_image, reports_an_output_that_takes_less) {
  // One room takes nothing, the other all but the last byte.
  for (const std::size_t room : {std::size_t{0}, rom_image_size - 1}) {
    testing::memory_sink sink(room);
    EXPECT_FALSE(write_rom_image(sink, rom_image{})) << room;
  }
}

}  // namespace
}  // namespace vanto
