/*
 * Indexes a tar archive held in memory and rebuilds its members on request. open() walks from
 * header to header, checking each checksum, size and extent, and keeps only offsets. entry() then
 * decodes a member from those offsets without checking again, so it depends on open() having
 * succeeded. Member data is never copied: it points into the archive's bytes.
 */
#include "tar_archive.h"

namespace vanto {

namespace {

constexpr std::size_t block = 512;
constexpr std::size_t name_field = 100;
constexpr std::size_t size_at = 124;
constexpr std::size_t checksum_at = 148;
constexpr std::size_t type_at = 156;
constexpr std::size_t magic_at = 257;
constexpr std::size_t prefix_at = 345;
constexpr std::size_t prefix_field = 155;

bool put(byte_sink& sink, std::string_view text) {
  return sink.write(reinterpret_cast<const std::uint8_t*>(text.data()),
                    text.size());
}

// An octal field: digits, after spaces, up to a space or zero byte. False
// for anything else (GNU's base-256 sizes among them, for sizes larger
// than any member taken).
bool octal(const std::uint8_t* field, std::size_t length, std::size_t& value) {
  value = 0;
  std::size_t i = 0;
  while (i < length && field[i] == ' ') ++i;
  bool digits = false;
  for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i) {
    // At most an eighth of the largest value may be multiplied by 8, which leaves room for a last
    // digit of 7.
    if (value > (~std::size_t{0} >> 3)) return false;
    value = value * 8 + (field[i] - '0');
    digits = true;
  }
  for (; i < length; ++i)
    if (field[i] != ' ' && field[i] != 0) return false;
  // A blank field is refused rather than read as 0.
  return digits;
}

bool is_zero_block(const std::uint8_t* at) {
  for (std::size_t i = 0; i < block; ++i)
    if (at[i] != 0) return false;
  return true;
}

// The sum of the header's bytes with the checksum field as spaces, as
// unsigned bytes (the standard) or signed ones (some old tars).
bool checksum_holds(const std::uint8_t* header) {
  std::size_t stored = 0;
  if (!octal(header + checksum_at, 8, stored)) return false;
  std::size_t unsigned_sum = 0;
  long signed_sum = 0;
  for (std::size_t i = 0; i < block; ++i) {
    const bool field = i >= checksum_at && i < checksum_at + 8;
    // The sum was taken before the checksum was filled in, so its eight bytes count as spaces, 8 *
    // 32 = 256 in all.
    const std::uint8_t byte = field ? ' ' : header[i];
    unsigned_sum += byte;
    // The two sums differ only for bytes from 80H up: E9H adds 233 to one and takes 23 from the
    // other.
    signed_sum += static_cast<signed char>(byte);
  }
  return stored == unsigned_sum || static_cast<long>(stored) == signed_sum;
}

bool has_magic(const std::uint8_t* header) {
  const char magic[] = "ustar";
  for (std::size_t i = 0; i < 5; ++i)
    if (header[magic_at + i] != static_cast<std::uint8_t>(magic[i]))
      return false;
  // POSIX follows the magic with a zero byte, GNU tar with a space; entry() tells them apart by
  // it.
  return header[magic_at + 5] == 0 || header[magic_at + 5] == ' ';
}

std::size_t field_length(const std::uint8_t* field, std::size_t length) {
  std::size_t n = 0;
  while (n < length && field[n] != 0) ++n;
  return n;
}

// Rounds up to whole blocks: 0 stays 0, 1 gives 512, 513 gives 1024.
std::size_t padded(std::size_t size) {
  return (size + block - 1) / block * block;
}

}  // namespace

bool starts_like_tar(const std::uint8_t* bytes, std::size_t size) {
  return size >= block && has_magic(bytes) && checksum_holds(bytes);
}

tar_status tar_archive::open() {
  entry_count_ = 0;
  member_total_ = 0;
  if (!starts_like_tar(bytes_, size_)) return tar_status::not_tar;
  std::size_t long_name = 0;
  for (std::size_t at = 0; at < size_;) {
    if (size_ - at < block) return tar_status::damaged;
    const std::uint8_t* header = bytes_ + at;
    // One zero block is enough to end the walk; whatever follows it is not read.
    if (is_zero_block(header)) break;
    std::size_t size = 0;
    if (!checksum_holds(header) || !octal(header + size_at, 12, size))
      return tar_status::damaged;
    const std::uint8_t type = header[type_at];
    // A zero type is the older mark of a regular file, and '7' a contiguous one, read alike.
    const bool file = type == '0' || type == 0 || type == '7';
    // Tested before the extent, so an oversized member that is also cut short reports too_large.
    if (file && size > largest_tar_member) return tar_status::too_large;
    // A whole block is known to be left here, so the subtraction cannot wrap.
    if (size_ - at - block < size) return tar_status::damaged;
    if (type == 'L') {
      // One is added so that 0 can mean no long name.
      long_name = at + 1;
    } else {
      if (file || type == '5') {
        if (entry_count_ < kept_members) {
          headers_[entry_count_] = static_cast<std::uint32_t>(at);
          long_names_[entry_count_] = static_cast<std::uint32_t>(long_name);
          ++entry_count_;
        }
        ++member_total_;
      }
      // A long name reaches only the next header that is not itself an 'L', even if that header is
      // passed over.
      long_name = 0;
    }
    // The last member's padding may be cut off with the end blocks.
    at += block + padded(size);
    if (at > size_) at = size_;
  }
  return tar_status::ok;
}

// The index must be below entry_count(); it is not checked here.
tar_member tar_archive::entry(std::size_t index) const {
  tar_member member;
  const std::uint8_t* header = bytes_ + headers_[index];
  // The result can be ignored, as open() has already parsed this same field.
  octal(header + size_at, 12, member.size);
  member.data = header + block;
  member.folder = header[type_at] == '5';
  // Names longer than name_room are cut at its 256 characters.
  const auto add = [&](const std::uint8_t* text, std::size_t length) {
    for (std::size_t i = 0;
         i < length && member.name_length < member.name_room.size(); ++i)
      member.name_room[member.name_length++] = static_cast<char>(text[i]);
  };
  if (long_names_[index] != 0) {
    const std::uint8_t* long_header = bytes_ + long_names_[index] - 1;
    std::size_t length = 0;
    octal(long_header + size_at, 12, length);
    // The name ends at its first zero byte, or at the stored size if it has none.
    add(long_header + block, field_length(long_header + block, length));
    return member;
  }
  // POSIX's ustar keeps a prefix of the name; GNU's keeps other fields
  // there.
  if (header[magic_at + 5] == 0) {
    const std::size_t prefix = field_length(header + prefix_at, prefix_field);
    if (prefix > 0) {
      add(header + prefix_at, prefix);
      add(reinterpret_cast<const std::uint8_t*>("/"), 1);
    }
  }
  // A name that fills all 100 bytes has no zero after it, hence the bounded search.
  add(header, field_length(header, name_field));
  return member;
}

bool write_tar_problem(byte_sink& sink, tar_status status,
                       std::string_view member) {
  const bool named = !member.empty();
  if (named && !(put(sink, member) && put(sink, " in the archive ")))
    return false;
  switch (status) {
    case tar_status::ok:
    case tar_status::not_tar:
      return put(sink, "not a tar archive");
    case tar_status::damaged:
      return put(sink,
                 "a damaged tar archive: a header fails its checksum "
                 "or its data runs past the end");
    case tar_status::too_large:
      // With a member named, the sentence already has its subject: "x in the archive is larger
      // than 16 MiB".
      return put(sink, named ? "is larger than 16 MiB, more than any disk "
                               "image holds"
                             : "a tar archive with a member larger than 16 "
                               "MiB, more than any disk image holds");
    case tar_status::nested:
      return put(sink,
                 "is itself an archive, which VANTO does not open: "
                 "unpack it first");
  }
  return false;
}

}  // namespace vanto
