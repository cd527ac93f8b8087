// Test-only writer of zip archives: members stored or deflated (in stored
// blocks, what a deflater gives for zip_bytes it cannot shrink, and all that
// reading an archive needs, since its caller inflates), with where each
// part starts, so that a case can spoil one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "checksums.h"

namespace vanto::testing {

using zip_bytes = std::vector<std::uint8_t>;

// Appends the low byte first, as zip fields are stored: 0x1234 gives 34 12. Bits above the 16th
// are dropped.
inline void put16(zip_bytes& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
inline void put32(zip_bytes& out, std::size_t value) {
  put16(out, value & 0xFFFF);
  put16(out, (value >> 16) & 0xFFFF);
}
// Overwrites two bytes already there, so no later part moves; at + 1 must be inside the vector.
inline void set16(zip_bytes& out, std::size_t at, std::size_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
inline void set32(zip_bytes& out, std::size_t at, std::size_t value) {
  set16(out, at, value & 0xFFFF);
  set16(out, at + 2, (value >> 16) & 0xFFFF);
}

// Gives repeatable bytes in steps of 7, wrapping at 256: seed 1 starts 1, 8, 15. Different seeds
// give different data.
inline zip_bytes counting(std::size_t count, std::uint8_t seed) {
  zip_bytes data(count);
  for (std::size_t i = 0; i < count; ++i)
    data[i] = static_cast<std::uint8_t>(seed + i * 7);
  return data;
}

// Raw deflate of `data` in stored blocks.
inline zip_bytes stored_deflate(const zip_bytes& data) {
  zip_bytes out;
  std::size_t at = 0;
  // The body runs once even for empty data, since a deflate stream needs a final block. The result
  // is then 5 bytes: 01 00 00 FF FF.
  do {
    const std::size_t count = std::min<std::size_t>(data.size() - at, 0xFFFF);
    // The low bit marks the last block, and zero type bits mean stored. For 70,000 bytes this
    // writes 0 before 65,535 bytes, then 1 before 4,465.
    out.push_back(at + count == data.size() ? 1 : 0);
    put16(out, count);
    // Deflate repeats a stored block's length with its bits inverted, as a check.
    put16(out, ~count & 0xFFFF);
    out.insert(out.end(), data.begin() + static_cast<long>(at),
               data.begin() + static_cast<long>(at + count));
    at += count;
  } while (at < data.size());
  return out;
}

struct member_spec {
  std::string name;
  zip_bytes data;
  std::uint16_t method = 0;  // 0 stored, 8 deflated (stored blocks)
  // Written to both headers as given. Only bit 3 changes the layout; bit 0 encrypts nothing.
  std::uint16_t flags = 0;
};

// The archive, and where its parts start, so that a case can spoil one.
struct made_zip {
  zip_bytes file;
  std::vector<std::size_t> locals;
  std::vector<std::size_t> centrals;
  std::size_t end = 0;
};

inline made_zip make_zip(const std::vector<member_spec>& members,
                         const std::string& comment = "") {
  made_zip zip;
  std::vector<zip_bytes> packed;
  for (const auto& member : members) {
    // Methods other than 8 get the data unchanged, which lets a test name a method nobody
    // compressed with.
    packed.push_back(member.method == 8 ? stored_deflate(member.data)
                                        : member.data);
    zip.locals.push_back(zip.file.size());
    // Bit 3 moves the CRC and sizes from the local header to a descriptor after the data.
    const bool descriptor = (member.flags & 0x0008) != 0;
    const std::uint32_t crc = crc32(member.data.data(), member.data.size());
    put32(zip.file, 0x04034B50);
    put16(zip.file, 20);
    put16(zip.file, member.flags);
    put16(zip.file, member.method);
    put32(zip.file, 0);  // time and date
    put32(zip.file, descriptor ? 0 : crc);
    put32(zip.file, descriptor ? 0 : packed.back().size());
    put32(zip.file, descriptor ? 0 : member.data.size());
    put16(zip.file, member.name.size());
    put16(zip.file, 0);
    zip.file.insert(zip.file.end(), member.name.begin(), member.name.end());
    zip.file.insert(zip.file.end(), packed.back().begin(), packed.back().end());
    if (descriptor) {
      put32(zip.file, 0x08074B50);
      put32(zip.file, crc);
      put32(zip.file, packed.back().size());
      put32(zip.file, member.data.size());
    }
  }
  // The directory's size is later taken as the distance from here to the end record.
  const std::size_t directory = zip.file.size();
  for (std::size_t n = 0; n < members.size(); ++n) {
    const auto& member = members[n];
    zip.centrals.push_back(zip.file.size());
    put32(zip.file, 0x02014B50);
    put16(zip.file, 20);
    put16(zip.file, 20);
    put16(zip.file, member.flags);
    put16(zip.file, member.method);
    put32(zip.file, 0);
    // The central entry holds the real CRC and sizes even where the local header has zeros.
    put32(zip.file, crc32(member.data.data(), member.data.size()));
    put32(zip.file, packed[n].size());
    put32(zip.file, member.data.size());
    put16(zip.file, member.name.size());
    put16(zip.file, 0);  // extra
    put16(zip.file, 0);  // comment
    put16(zip.file, 0);  // disk
    put16(zip.file, 0);
    put32(zip.file, 0);
    // Counted from the start of the file, so bytes put in front later make it relative to the
    // archive.
    put32(zip.file, zip.locals[n]);
    zip.file.insert(zip.file.end(), member.name.begin(), member.name.end());
  }
  zip.end = zip.file.size();
  put32(zip.file, 0x06054B50);
  put16(zip.file, 0);
  put16(zip.file, 0);
  // Entries on this disk, then in all. Sixteen bits hold at most 65,535; one more would wrap to 0.
  put16(zip.file, members.size());
  put16(zip.file, members.size());
  put32(zip.file, zip.end - directory);
  put32(zip.file, directory);
  put16(zip.file, comment.size());
  zip.file.insert(zip.file.end(), comment.begin(), comment.end());
  return zip;
}

}  // namespace vanto::testing
