// gzip files of one member, read over a byte view of the whole file: the
// header (its optional extra field, name, comment and header CRC), the
// raw deflate stream after it, and the trailer at the file's end, CRC-32
// and size (ISIZE) of what it inflates to. Inflating is left to the
// caller, as for zip members; the bytes it gets back are checked here.
// A file of several members ends with the last one's trailer, which the
// first one's stream then does not reach: its inflating fails, or gives
// bytes whose CRC-32 and size are not the trailer's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_stream.h"

namespace vanto {

enum class gzip_status : std::uint8_t {
  ok,
  not_gzip,        // no gzip header
  damaged,         // a header cut short, reserved flags, a header CRC
                   // that fails, no room for the trailer
  unknown_method,  // compressed otherwise than by deflate
  too_large,       // inflates to more than largest_gzip_member
  crc_mismatch,    // what inflated differs from the trailer's CRC-32
  size_mismatch,   // or from its size
};

// What a gzip file inflates to at most: as large as the largest disk image
// read. The trailer's size is trusted for refusing before any byte is
// inflated; one that inflates to more is stopped there.
inline constexpr std::size_t largest_gzip_member = 16 * 1024 * 1024;

struct gzip_member {
  std::string_view name;  // the original file's name, when the header
                          // keeps it
  const std::uint8_t* data = nullptr;  // the deflate stream
  std::size_t packed_size = 0;
  std::uint32_t crc32 = 0;
  std::size_t size = 0;  // once inflated, as the trailer gives it
};

// The magic bytes 1FH 8BH: evidence enough to read the file whole as one.
bool starts_like_gzip(const std::uint8_t* bytes, std::size_t size);

gzip_status read_gzip(const std::uint8_t* bytes, std::size_t size,
                      gzip_member& member);

// Checks what `member` inflated to.
gzip_status check_gzip(const gzip_member& member, const std::uint8_t* inflated,
                       std::size_t size);

// The sentence for `status`, without a capital or a full stop, about the
// file named `file`: "LD4-631.DSK.gz fails its CRC-32 check once inflated:
// the file is damaged".
bool write_gzip_problem(byte_sink& sink, gzip_status status,
                        std::string_view file);

}  // namespace vanto
