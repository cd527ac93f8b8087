/*
 * Reads the wrapping of a gzip file held whole in memory, and words what went wrong with one. The
 * header is walked field by field to find where the deflated data starts, and the last eight bytes
 * give the CRC-32 and size that the data must inflate to. Inflating is left to the caller:
 * read_gzip comes first, then check_gzip on its output with the same member. Either one's status
 * can go to write_gzip_problem.
 */
#include "gzip_member.h"

#include "checksums.h"
#include "little_endian.h"

namespace vanto {

namespace {

constexpr std::size_t header_size = 10;
constexpr std::size_t trailer_size = 8;
constexpr std::uint8_t method_deflate = 8;
constexpr std::uint8_t flag_header_crc = 0x02;
constexpr std::uint8_t flag_extra = 0x04;
constexpr std::uint8_t flag_name = 0x08;
constexpr std::uint8_t flag_comment = 0x10;
constexpr std::uint8_t flags_reserved = 0xE0;

bool put(byte_sink& sink, std::string_view text) {
  return sink.write(reinterpret_cast<const std::uint8_t*>(text.data()),
                    text.size());
}

// Skips a text the header ends with a zero byte; false without the zero.
bool skip_text(const std::uint8_t* bytes, std::size_t end, std::size_t& at) {
  while (at < end && bytes[at] != 0) ++at;
  // The zero must lie before the trailer, so a text running into it fails. On success `at` stands
  // just past the zero, at most at `end`.
  if (at == end) return false;
  ++at;
  return true;
}

}  // namespace

bool starts_like_gzip(const std::uint8_t* bytes, std::size_t size) {
  return size >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

gzip_status read_gzip(const std::uint8_t* bytes, std::size_t size,
                      gzip_member& member) {
  member = {};
  if (!starts_like_gzip(bytes, size)) return gzip_status::not_gzip;
  if (size < header_size + trailer_size) return gzip_status::damaged;
  if (bytes[2] != method_deflate) return gzip_status::unknown_method;
  const std::uint8_t flags = bytes[3];
  // A reserved bit could announce a field unknown here, and the data's start would then be
  // misjudged.
  if (flags & flags_reserved) return gzip_status::damaged;
  // The size check above keeps `at` from passing `end`: 18 bytes give 10 for both. Each step below
  // preserves that, so `end - at` cannot wrap around.
  const std::size_t end = size - trailer_size;
  std::size_t at = header_size;
  if (flags & flag_extra) {
    if (end - at < 2) return gzip_status::damaged;
    const std::size_t extra = read_le16(bytes + at);
    if (end - at - 2 < extra) return gzip_status::damaged;
    at += 2 + extra;
  }
  if (flags & flag_name) {
    const std::size_t name = at;
    if (!skip_text(bytes, end, at)) return gzip_status::damaged;
    // The length leaves out the closing zero: a name at 10 with its zero at 12 moves `at` to 13,
    // giving 2.
    member.name = {reinterpret_cast<const char*>(bytes + name), at - name - 1};
  }
  if ((flags & flag_comment) && !skip_text(bytes, end, at))
    return gzip_status::damaged;
  if (flags & flag_header_crc) {
    // The sum covers every header byte before it, so it is taken before `at` moves on; only its
    // low 16 bits are stored.
    if (end - at < 2 || (crc32(bytes, at) & 0xFFFF) != read_le16(bytes + at))
      return gzip_status::damaged;
    at += 2;
  }
  member.data = bytes + at;
  member.packed_size = end - at;
  member.crc32 = read_le32(bytes + end);
  member.size = read_le32(bytes + end + 4);
  if (member.size > largest_gzip_member) return gzip_status::too_large;
  return gzip_status::ok;
}

gzip_status check_gzip(const gzip_member& member, const std::uint8_t* inflated,
                       std::size_t size) {
  // Compared before the CRC, so that a wrong length gets its own message.
  if (size != member.size) return gzip_status::size_mismatch;
  if (crc32(inflated, size) != member.crc32) return gzip_status::crc_mismatch;
  return gzip_status::ok;
}

bool write_gzip_problem(byte_sink& sink, gzip_status status,
                        std::string_view file) {
  if (!put(sink, file)) return false;
  switch (status) {
    case gzip_status::ok:
    case gzip_status::not_gzip:
      return put(sink, " is not a gzip file");
    case gzip_status::damaged:
      return put(sink,
                 " is a damaged gzip file: its header is cut short "
                 "or fails its check");
    case gzip_status::unknown_method:
      return put(sink,
                 " is compressed in a way VANTO does not read (it "
                 "reads deflated gzip files)");
    case gzip_status::too_large:
      return put(sink,
                 " inflates to more than 16 MiB, more than any disk "
                 "image holds");
    case gzip_status::crc_mismatch:
      return put(sink,
                 " fails its CRC-32 check once inflated: the file is "
                 "damaged");
    case gzip_status::size_mismatch:
      return put(sink,
                 " does not inflate to the size its trailer gives: "
                 "the file is damaged, or holds more than one member");
  }
  return false;
}

}  // namespace vanto
