// Test-only writers of gzip files and ustar archives, for the page's
// reading and the fuzz seeds: a gzip file's stream is stored blocks, which
// the tests' stand-in for the browsers' inflater reads; a tar archive is
// plain POSIX ustar, each member a regular file with a name of at most 100
// bytes. Debian's gzip -t and tar -t read both.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "checksums.h"
#include "zip_writer.h"

namespace vanto::testing {

// A gzip file of `content`, with `name` in its header when one is given.
inline zip_bytes gzip_file(const zip_bytes& content,
                           const std::string& name = {}) {
  const std::uint8_t name_flag = name.empty() ? 0 : 0x08;
  zip_bytes file = {0x1F, 0x8B, 8, name_flag, 0, 0, 0, 0, 0, 3};
  // One byte at a time: mingw's GCC 12 takes a range insert into the
  // ten-byte header for a write beyond it (-Warray-bounds).
  if (!name.empty()) {
    for (const char each : name)
      file.push_back(static_cast<std::uint8_t>(each));
    file.push_back(0);
  }
  const zip_bytes stream = stored_deflate(content);
  file.insert(file.end(), stream.begin(), stream.end());
  put32(file, crc32(content.data(), content.size()));
  put32(file, content.size());
  return file;
}

// `value` in octal, `digits` digits and a NUL, at `at`.
inline void put_octal(zip_bytes& header, std::size_t at, std::size_t digits,
                      std::size_t value) {
  for (std::size_t i = digits; i-- > 0; value >>= 3)
    header[at + i] = static_cast<std::uint8_t>('0' + (value & 7));
  header[at + digits] = 0;
}

// A ustar archive of `members` (name and bytes), in their order.
inline zip_bytes tar_file(
    const std::vector<std::pair<std::string, zip_bytes>>& members) {
  constexpr std::size_t block = 512;
  zip_bytes file;
  for (const auto& [name, data] : members) {
    zip_bytes header(block, 0);
    std::copy(name.begin(), name.end(), header.begin());
    put_octal(header, 100, 7, 0644);  // mode
    put_octal(header, 108, 7, 0);     // owner
    put_octal(header, 116, 7, 0);     // group
    put_octal(header, 124, 11, data.size());
    put_octal(header, 136, 11, 0);  // time
    header[156] = '0';
    const std::string magic = "ustar";
    std::copy(magic.begin(), magic.end(), header.begin() + 257);
    header[263] = '0';
    header[264] = '0';
    // The checksum is summed with its own field as spaces.
    std::fill(header.begin() + 148, header.begin() + 156, ' ');
    std::size_t sum = 0;
    for (const std::uint8_t byte : header) sum += byte;
    put_octal(header, 148, 6, sum);
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), data.begin(), data.end());
    file.resize((file.size() + block - 1) / block * block, 0);
  }
  file.resize(file.size() + 2 * block, 0);
  return file;
}

}  // namespace vanto::testing
