#include "zip_archive.h"

#include "checksums.h"
#include "little_endian.h"

namespace vanto {

namespace {

constexpr std::uint32_t local_signature = 0x04034B50;
constexpr std::uint32_t central_signature = 0x02014B50;
constexpr std::uint32_t end_signature = 0x06054B50;
constexpr std::uint32_t zip64_locator_signature = 0x07064B50;
constexpr std::uint32_t spanned_signature = 0x08074B50;

constexpr std::size_t local_size = 30;
constexpr std::size_t central_size = 46;
constexpr std::size_t end_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t longest_comment = 0xFFFF;

constexpr std::uint16_t flag_encrypted = 0x0001;
constexpr std::uint16_t flag_descriptor = 0x0008;  // sizes after the data
constexpr std::uint16_t flag_strong_encryption = 0x0040;
constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflated = 8;

std::string_view name_at(const std::uint8_t* at, std::size_t length) {
  return {reinterpret_cast<const char*>(at), length};
}

bool put(byte_sink& sink, std::string_view text) {
  return sink.write(reinterpret_cast<const std::uint8_t*>(text.data()),
                    text.size());
}

}  // namespace

bool starts_like_zip(const std::uint8_t* bytes, std::size_t size) {
  if (size < 4) return false;
  const std::uint32_t signature = read_le32(bytes);
  return signature == local_signature || signature == end_signature ||
         signature == spanned_signature;
}

zip_status zip_archive::open() {
  entry_count_ = 0;
  if (size_ < end_size) return zip_status::not_zip;
  // The end record is the last thing in the file but its comment, whose
  // length it gives: a signature that its length does not bring to the
  // file's end exactly is a byte pattern of some member or comment.
  std::size_t end = size_ - end_size;
  const std::size_t lowest = size_ - end_size > longest_comment
                                 ? size_ - end_size - longest_comment
                                 : 0;
  for (;; --end) {
    const std::uint8_t* at = bytes_ + end;
    if (read_le32(at) == end_signature &&
        read_le16(at + 20) == size_ - end - end_size)
      break;
    if (end == lowest) return zip_status::not_zip;
  }
  const std::uint8_t* record = bytes_ + end;
  if (end >= zip64_locator_size &&
      read_le32(bytes_ + end - zip64_locator_size) == zip64_locator_signature)
    return zip_status::zip64;
  const std::uint16_t this_disk = read_le16(record + 4);
  const std::uint16_t directory_disk = read_le16(record + 6);
  const std::uint16_t entries_here = read_le16(record + 8);
  const std::uint16_t entries = read_le16(record + 10);
  const std::uint32_t directory_size = read_le32(record + 12);
  const std::uint32_t directory_offset = read_le32(record + 16);
  if (entries == 0xFFFF || entries_here == 0xFFFF ||
      directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF)
    return zip_status::zip64;
  if (this_disk != 0 || directory_disk != 0 || entries_here != entries)
    return zip_status::split;
  // The directory ends where the end record starts.
  if (directory_offset > end || end - directory_offset != directory_size)
    return zip_status::damaged;
  return read_directory(directory_offset, directory_size, entries);
}

zip_status zip_archive::read_directory(std::size_t offset, std::size_t size,
                                       std::size_t count) {
  const std::size_t stop = offset + size;
  std::size_t at = offset;
  for (std::size_t n = 0; n < count; ++n) {
    if (stop - at < central_size) return zip_status::damaged;
    const std::uint8_t* entry = bytes_ + at;
    if (read_le32(entry) != central_signature) return zip_status::damaged;
    const std::size_t length = central_size + read_le16(entry + 28) +
                               read_le16(entry + 30) + read_le16(entry + 32);
    if (stop - at < length) return zip_status::damaged;
    if (read_le16(entry + 34) != 0) return zip_status::split;
    if (read_le32(entry + 20) == 0xFFFFFFFF ||
        read_le32(entry + 24) == 0xFFFFFFFF ||
        read_le32(entry + 42) == 0xFFFFFFFF)
      return zip_status::zip64;
    const zip_status local = check_local_header(at, offset);
    if (local != zip_status::ok) return local;
    entries_[n] = static_cast<std::uint32_t>(at);
    at += length;
  }
  if (at != stop) return zip_status::damaged;
  entry_count_ = count;
  return zip_status::ok;
}

// The local header repeats what the directory says of the member; its data
// follows it and ends before the directory starts.
zip_status zip_archive::check_local_header(std::size_t central,
                                           std::size_t directory) const {
  const std::uint8_t* entry = bytes_ + central;
  const std::size_t offset = read_le32(entry + 42);
  if (offset > directory || directory - offset < local_size)
    return zip_status::damaged;
  const std::uint8_t* local = bytes_ + offset;
  const std::size_t name_length = read_le16(entry + 28);
  const std::size_t data =
      offset + local_size + read_le16(local + 26) + read_le16(local + 28);
  const std::size_t packed = read_le32(entry + 20);
  if (read_le32(local) != local_signature ||
      read_le16(local + 8) != read_le16(entry + 10) ||
      read_le16(local + 26) != name_length || data > directory ||
      directory - data < packed ||
      name_at(local + local_size, name_length) !=
          name_at(entry + central_size, name_length))
    return zip_status::damaged;
  if ((read_le16(local + 6) & flag_descriptor) == 0 &&
      (read_le32(local + 14) != read_le32(entry + 16) ||
       read_le32(local + 18) != read_le32(entry + 20) ||
       read_le32(local + 22) != read_le32(entry + 24)))
    return zip_status::damaged;
  return zip_status::ok;
}

zip_member zip_archive::entry(std::size_t index) const {
  const std::uint8_t* entry = bytes_ + entries_[index];
  const std::uint8_t* local = bytes_ + read_le32(entry + 42);
  zip_member member;
  member.name = name_at(entry + central_size, read_le16(entry + 28));
  const std::uint16_t flags = read_le16(entry + 8);
  const std::uint16_t method = read_le16(entry + 10);
  member.method = method == method_stored     ? zip_method::stored
                  : method == method_deflated ? zip_method::deflated
                                              : zip_method::other;
  member.encrypted = (flags & (flag_encrypted | flag_strong_encryption)) != 0;
  member.folder = !member.name.empty() && member.name.back() == '/';
  member.crc32 = read_le32(entry + 16);
  member.packed_size = read_le32(entry + 20);
  member.size = read_le32(entry + 24);
  member.data =
      local + local_size + read_le16(local + 26) + read_le16(local + 28);
  return member;
}

zip_status zip_archive::usable(const zip_member& member) {
  if (member.encrypted) return zip_status::encrypted;
  if (member.method == zip_method::other) return zip_status::unknown_method;
  if (member.size > largest_zip_member) return zip_status::too_large;
  // Stored bytes are the member itself.
  if (member.method == zip_method::stored && member.packed_size != member.size)
    return zip_status::damaged;
  return zip_status::ok;
}

zip_status zip_archive::check(const zip_member& member,
                              const std::uint8_t* inflated, std::size_t size) {
  if (size != member.size) return zip_status::size_mismatch;
  if (crc32(inflated, size) != member.crc32) return zip_status::crc_mismatch;
  return zip_status::ok;
}

bool write_zip_problem(byte_sink& sink, zip_status status,
                       std::string_view member) {
  const bool named = !member.empty();
  if (named && !(put(sink, member) && put(sink, " in the archive ")))
    return false;
  switch (status) {
    case zip_status::ok:
    case zip_status::not_zip:
      return put(sink, "not a zip archive");
    case zip_status::split:
      return put(sink,
                 "one part of a zip archive split over several files, "
                 "which VANTO does not read: join the parts into one "
                 "archive first");
    case zip_status::zip64:
      return put(sink,
                 "a ZIP64 archive, which VANTO does not read (it reads "
                 "zip archives up to 4 GB with up to 65,535 entries)");
    case zip_status::damaged:
      return put(sink, named ? "is damaged: its local header disagrees "
                               "with the archive's directory"
                             : "a damaged zip archive: its directory "
                               "disagrees with its contents");
    case zip_status::encrypted:
      return put(sink, "is encrypted, which VANTO does not read");
    case zip_status::unknown_method:
      return put(sink,
                 "is compressed in a way VANTO does not read (it reads "
                 "stored and deflated members)");
    case zip_status::too_large:
      return put(sink, "is larger than 16 MiB, more than any disk image holds");
    case zip_status::nested_zip:
      return put(sink,
                 "is itself a zip archive, which VANTO does not open: "
                 "unpack it first");
    case zip_status::crc_mismatch:
      return put(sink,
                 "fails its CRC-32 check once inflated: the archive is "
                 "damaged");
    case zip_status::size_mismatch:
      return put(sink,
                 "does not inflate to the size that the archive records: "
                 "the archive is damaged");
  }
  return false;
}

}  // namespace vanto
