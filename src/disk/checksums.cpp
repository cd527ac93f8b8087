#include "checksums.h"

namespace vanto {

namespace {

constexpr std::uint32_t crc32_polynomial = 0xEDB88320;  // reflected

// The CRC of each byte value, a byte at a time rather than a bit: a zip
// member of many megabytes is checked while the user waits.
struct crc32_table_values {
  std::uint32_t values[256];
};
constexpr crc32_table_values make_crc32_table() {
  crc32_table_values table{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ ((crc & 1u) != 0 ? crc32_polynomial : 0u);
    table.values[byte] = crc;
  }
  return table;
}
constexpr crc32_table_values crc32_table = make_crc32_table();

constexpr std::uint16_t teledisk_polynomial = 0xA097;

// Teledisk's CRC of each byte value (values[0]), and of each byte value
// followed by one, two and three zero bytes (values[1] to values[3]): four
// bytes at a time, since every sector's data is checked as the image is
// read, and a table a byte would make that most of a plain image's work.
struct teledisk_table_values {
  std::uint16_t values[4][256];
};
constexpr teledisk_table_values make_teledisk_table() {
  teledisk_table_values table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned crc = byte << 8;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? (crc << 1) ^ teledisk_polynomial : crc << 1;
    table.values[0][byte] = static_cast<std::uint16_t>(crc);
  }
  for (unsigned ahead = 1; ahead < 4; ++ahead)
    for (unsigned byte = 0; byte < 256; ++byte) {
      const unsigned crc = table.values[ahead - 1][byte];
      table.values[ahead][byte] =
          static_cast<std::uint16_t>((crc << 8) ^ table.values[0][crc >> 8]);
    }
  return table;
}
constexpr teledisk_table_values teledisk_table = make_teledisk_table();

std::uint32_t rotate_left(std::uint32_t value, unsigned count) {
  return (value << count) | (value >> (32 - count));
}

// One 64-byte block of SHA-1 (FIPS 180-4).
void sha1_block(std::array<std::uint32_t, 5>& state,
                const std::uint8_t* block) {
  std::array<std::uint32_t, 80> w{};
  for (unsigned i = 0; i < 16; ++i)
    w[i] = std::uint32_t{block[4 * i]} << 24 |
           std::uint32_t{block[4 * i + 1]} << 16 |
           std::uint32_t{block[4 * i + 2]} << 8 | block[4 * i + 3];
  for (unsigned i = 16; i < 80; ++i)
    w[i] = rotate_left(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3],
                e = state[4];
  for (unsigned i = 0; i < 80; ++i) {
    std::uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d), k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d, k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d, k = 0xCA62C1D6;
    }
    const std::uint32_t next = rotate_left(a, 5) + f + e + k + w[i];
    e = d, d = c, c = rotate_left(b, 30), b = a, a = next;
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
}

}  // namespace

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < size; ++i)
    crc = (crc >> 8) ^ crc32_table.values[(crc ^ data[i]) & 0xFF];
  return ~crc;
}

std::uint16_t teledisk_crc(std::uint16_t crc, const std::uint8_t* data,
                           std::size_t size) {
  const auto& t = teledisk_table.values;
  std::size_t i = 0;
  for (; size - i >= 4; i += 4)
    crc = static_cast<std::uint16_t>(t[3][(crc >> 8) ^ data[i]] ^
                                     t[2][(crc & 0xFF) ^ data[i + 1]] ^
                                     t[1][data[i + 2]] ^ t[0][data[i + 3]]);
  for (; i < size; ++i)
    crc = static_cast<std::uint16_t>(crc << 8 ^ t[0][(crc >> 8) ^ data[i]]);
  return crc;
}

sha1_digest sha1(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint32_t, 5> state{0x67452301, 0xEFCDAB89, 0x98BADCFE,
                                     0x10325476, 0xC3D2E1F0};
  std::size_t done = 0;
  for (; size - done >= 64; done += 64) sha1_block(state, data + done);
  // The tail, a 1 bit, zeros, and the length in bits: one or two blocks.
  std::array<std::uint8_t, 128> tail{};
  const std::size_t rest = size - done;
  for (std::size_t i = 0; i < rest; ++i) tail[i] = data[done + i];
  tail[rest] = 0x80;
  const std::size_t tail_size = rest < 56 ? 64 : 128;
  const std::uint64_t bits = std::uint64_t{size} * 8;
  for (unsigned i = 0; i < 8; ++i)
    tail[tail_size - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  for (std::size_t at = 0; at < tail_size; at += 64)
    sha1_block(state, tail.data() + at);
  sha1_digest digest{};
  for (unsigned i = 0; i < 20; ++i)
    digest[i] = static_cast<std::uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

}  // namespace vanto
