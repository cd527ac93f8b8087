#include "checksums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vanto {
namespace {

// Writes the high four bits of a byte first: DAH gives digits[13] and digits[10], so "da".
std::string hex(const sha1_digest& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const auto byte : digest) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// The pointer is into the string's own storage, so the string must outlive its use.
const std::uint8_t* bytes_of(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Published test vectors, and lengths on both sides of SHA-1's one- and
// two-block padding.
TEST(checksums, match_the_published_vectors) {
  struct entry {
    std::string input;
    std::uint32_t crc32;
    std::string sha1;
  };
  // Padding adds at least nine bytes: 55 letters fill one 64-byte block exactly, while the
  // 56-letter input already needs two.
  const std::vector<entry> table{
      {"", 0x00000000, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", 0x352441C2, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"123456789", 0xCBF43926, "f7c3bc1d808e04732adf679965ccc34ca7ae3441"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 0x171A3F5F,
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(55, 'a'), 0xAADFE34E,
       "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(64, 'a'), 0x89B46555,
       "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
  };
  for (const auto& e : table) {
    EXPECT_EQ(crc32(bytes_of(e.input), e.input.size()), e.crc32)
        << e.input.size();
    EXPECT_EQ(hex(sha1(bytes_of(e.input), e.input.size())), e.sha1)
        << e.input.size();
  }
}

// Teledisk's CRC-16 against its definition a bit at a time: the published
// check value, every length up to three blocks of four bytes and the tail
// after them, and a CRC carried on from one part of the data to the next.
std::uint16_t teledisk_crc_bit_by_bit(const std::vector<std::uint8_t>& data) {
  std::uint16_t crc = 0;
  for (const auto byte : data) {
    crc = static_cast<std::uint16_t>(crc ^ byte << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0xA097
                                                      : crc << 1);
  }
  return crc;
}

TEST(checksums, teledisk_crc_matches_its_definition) {
  EXPECT_EQ(teledisk_crc(0, bytes_of("123456789"), 9), 0x0FB3);
  std::vector<std::uint8_t> data;
  for (unsigned i = 0; i < 15; ++i) {
    const std::uint16_t expected = teledisk_crc_bit_by_bit(data);
    EXPECT_EQ(teledisk_crc(0, data.data(), data.size()), expected) << i;
    for (std::size_t split = 0; split <= data.size(); ++split)
      EXPECT_EQ(teledisk_crc(teledisk_crc(0, data.data(), split),
                             data.data() + split, data.size() - split),
                expected)
          << i << " split at " << split;
    data.push_back(static_cast<std::uint8_t>(0xE5 ^ (i * 37)));
  }
}

TEST(checksums, of_a_whole_rom_image) {
  const std::vector<std::uint8_t> zeros(14336, 0);
  EXPECT_EQ(hex(sha1(zeros.data(), zeros.size())),
            "ef58a812a81ab14549d8f4fb86e9ecb54a5fb723");
}

}  // namespace
}  // namespace vanto
