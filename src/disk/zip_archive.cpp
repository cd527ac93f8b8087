#include "zip_archive.h"

#include "checksums.h"
#include "little_endian.h"
#include "text_room.h"

namespace vanto {

namespace {

constexpr std::uint32_t local_signature = 0x04034B50;
constexpr std::uint32_t central_signature = 0x02014B50;
constexpr std::uint32_t end_signature = 0x06054B50;
constexpr std::uint32_t zip64_locator_signature = 0x07064B50;
constexpr std::uint32_t spanned_signature = 0x08074B50;
constexpr std::uint32_t unsplit_signature = 0x30304B50;  // "PK00"

constexpr std::size_t local_size = 30;
constexpr std::size_t descriptor_size = 16;  // with its signature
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
  return write_text(sink, text);
}

// Sorts `items` by `key` in place, without room of its own.
template <typename T, typename Key>
void heap_sort(T* items, std::size_t count, Key key) {
  const auto sift_down = [&](std::size_t root, std::size_t end) {
    for (;;) {
      std::size_t child = 2 * root + 1;
      if (child >= end) return;
      if (child + 1 < end && key(items[child]) < key(items[child + 1])) ++child;
      if (!(key(items[root]) < key(items[child]))) return;
      const T held = items[root];
      items[root] = items[child];
      items[child] = held;
      root = child;
    }
  };
  for (std::size_t i = count / 2; i-- > 0;) sift_down(i, count);
  for (std::size_t end = count; end-- > 1;) {
    const T held = items[0];
    items[0] = items[end];
    items[end] = held;
    sift_down(0, end);
  }
}

}  // namespace

bool starts_like_zip(const std::uint8_t* bytes, std::size_t size) {
  if (size < 4) return false;
  const std::uint32_t signature = read_le32(bytes);
  return signature == local_signature || signature == end_signature ||
         signature == spanned_signature || signature == unsplit_signature;
}

zip_status zip_archive::open() {
  entry_count_ = 0;
  prefix_ = 0;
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
  // 65,535 entries is a count the end record holds: in both counts and
  // without the ZIP64 locator checked above, it is what the archive holds.
  // In one alone, the other count is only in a ZIP64 record.
  if ((entries == 0xFFFF) != (entries_here == 0xFFFF) ||
      directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF)
    return zip_status::zip64;
  if (this_disk != 0 || directory_disk != 0 || entries_here != entries)
    return zip_status::split;
  // The directory ends where the end record starts. An archive behind a
  // self-extractor's program may count its offsets from its own start, as
  // though the program were not there: the directory then lies the
  // program's length further on, and so does everything else.
  if (directory_size > end) return zip_status::damaged;
  const std::size_t directory = end - directory_size;
  if (directory < directory_offset) return zip_status::damaged;
  if (directory != directory_offset &&
      (directory_size == 0 ||
       read_le32(bytes_ + directory) != central_signature))
    return zip_status::damaged;
  prefix_ = directory - directory_offset;
  const zip_status read = read_directory(directory, directory_size, entries);
  if (read != zip_status::ok) return read;
  if (entries_overlap()) {
    entry_count_ = 0;
    return zip_status::overlapping;
  }
  return zip_status::ok;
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

std::size_t zip_archive::local_offset(std::size_t central) const {
  return prefix_ + read_le32(bytes_ + central + 42);
}

// Where the member's bytes end: its data, and the data descriptor after it
// when its flag says there is one (its signature is optional: the shorter
// form is counted, so that no member is taken for overlapping its
// neighbour).
std::size_t zip_archive::span_end(std::size_t central) const {
  const std::uint8_t* local = bytes_ + local_offset(central);
  const std::size_t data = local_offset(central) + local_size +
                           read_le16(local + 26) + read_le16(local + 28);
  const std::size_t end = data + read_le32(bytes_ + central + 20);
  const bool descriptor = (read_le16(local + 6) & flag_descriptor) != 0;
  return descriptor ? end + descriptor_size - 4 : end;
}

// Whether any two entries claim the same bytes: each member's local header
// and data must lie apart from every other's. Sorted by where they start,
// each must start where the one before ended or later. The entries are
// sorted back into the directory's order (the order of their offsets in
// it) after.
bool zip_archive::entries_overlap() {
  std::uint32_t* entries = entries_.data();
  heap_sort(entries, entry_count_,
            [this](std::uint32_t central) { return local_offset(central); });
  bool overlap = false;
  for (std::size_t n = 1; n < entry_count_ && !overlap; ++n)
    overlap = local_offset(entries[n]) < span_end(entries[n - 1]);
  heap_sort(entries, entry_count_, [](std::uint32_t central) {
    return static_cast<std::size_t>(central);
  });
  return overlap;
}

// The local header repeats what the directory says of the member; its data
// follows it and ends before the directory starts.
zip_status zip_archive::check_local_header(std::size_t central,
                                           std::size_t directory) const {
  const std::uint8_t* entry = bytes_ + central;
  if (read_le32(entry + 42) > directory - prefix_) return zip_status::damaged;
  const std::size_t offset = local_offset(central);
  if (directory - offset < local_size) return zip_status::damaged;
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
  const std::uint8_t* local = bytes_ + local_offset(entries_[index]);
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

namespace {

// Reads a deflate stream's bits, lowest first, and knows how far it went.
class bit_reader {
 public:
  bit_reader(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}
  // The next `count` bits (up to 16); past the data, zeros and failed().
  unsigned take(unsigned count) {
    while (held_ < count) {
      if (at_ == size_) {
        failed_ = true;
        return 0;
      }
      bits_ |= static_cast<std::uint32_t>(data_[at_++]) << held_;
      held_ += 8;
    }
    const unsigned value = bits_ & ((1u << count) - 1);
    bits_ >>= count;
    held_ -= count;
    return value;
  }
  // Drops the rest of the byte begun: a stored block starts on a byte.
  void align() {
    bits_ = 0;
    held_ = 0;
  }
  bool skip(std::size_t count) {
    if (size_ - at_ < count) return failed_ = true, false;
    at_ += count;
    return true;
  }
  std::size_t consumed() const { return at_; }
  bool failed() const { return failed_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  std::uint32_t bits_ = 0;
  unsigned held_ = 0;
  bool failed_ = false;
};

constexpr unsigned longest_code = 15;
constexpr std::size_t literal_codes = 288;

// A canonical Huffman code: how many codes of each length, and the symbols
// in code order.
struct huffman_code {
  std::uint16_t count[longest_code + 1] = {};
  std::uint16_t symbol[literal_codes] = {};
};

// False when the lengths give more codes than bits allow.
bool build_code(huffman_code& code, const std::uint8_t* lengths,
                std::size_t symbols) {
  for (auto& count : code.count) count = 0;
  for (std::size_t s = 0; s < symbols; ++s) ++code.count[lengths[s]];
  int left = 1;
  for (unsigned length = 1; length <= longest_code; ++length) {
    left = 2 * left - code.count[length];
    if (left < 0) return false;
  }
  std::uint16_t offsets[longest_code + 2] = {};
  for (unsigned length = 1; length <= longest_code; ++length)
    offsets[length + 1] =
        static_cast<std::uint16_t>(offsets[length] + code.count[length]);
  for (std::size_t s = 0; s < symbols; ++s)
    if (lengths[s] != 0)
      code.symbol[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
  return true;
}

// The next symbol, or -1 for bits that are no code.
int decode(bit_reader& in, const huffman_code& code) {
  int bits = 0, first = 0, index = 0;
  for (unsigned length = 1; length <= longest_code; ++length) {
    bits |= static_cast<int>(in.take(1));
    const int count = code.count[length];
    if (bits - count < first) return code.symbol[index + (bits - first)];
    index += count;
    first = (first + count) << 1;
    bits <<= 1;
  }
  return -1;
}

// Steps over one block's codes up to its end code: a length's and a
// distance's extra bits are taken, their values are not needed.
bool skip_codes(bit_reader& in, const huffman_code& literals,
                const huffman_code& distances) {
  for (;;) {
    const int symbol = decode(in, literals);
    if (symbol < 0 || in.failed()) return false;
    if (symbol < 256) continue;
    if (symbol == 256) return true;
    const int length = symbol - 257;
    if (length > 28) return false;
    if (length >= 8 && length < 28)
      in.take(static_cast<unsigned>(length / 4 - 1));
    const int distance = decode(in, distances);
    if (distance < 0 || distance > 29) return false;
    if (distance >= 4) in.take(static_cast<unsigned>(distance / 2 - 1));
  }
}

bool skip_fixed_block(bit_reader& in) {
  std::uint8_t lengths[literal_codes + 30];
  for (std::size_t s = 0; s < literal_codes; ++s)
    lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  for (std::size_t s = 0; s < 30; ++s) lengths[literal_codes + s] = 5;
  huffman_code literals, distances;
  build_code(literals, lengths, literal_codes);
  build_code(distances, lengths + literal_codes, 30);
  return skip_codes(in, literals, distances);
}

bool skip_dynamic_block(bit_reader& in) {
  const std::size_t literal_count = in.take(5) + 257;
  const std::size_t distance_count = in.take(5) + 1;
  const std::size_t length_codes = in.take(4) + 4;
  if (literal_count > 286 || distance_count > 30) return false;
  constexpr std::uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::uint8_t lengths[286 + 30] = {};
  for (std::size_t i = 0; i < length_codes; ++i)
    lengths[order[i]] = static_cast<std::uint8_t>(in.take(3));
  huffman_code code;
  if (!build_code(code, lengths, 19)) return false;
  const std::size_t total = literal_count + distance_count;
  for (std::size_t at = 0; at < total;) {
    const int symbol = decode(in, code);
    if (symbol < 0 || in.failed()) return false;
    if (symbol < 16) {
      lengths[at++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t repeated = 0;
    std::size_t times = 0;
    if (symbol == 16) {
      if (at == 0) return false;
      repeated = lengths[at - 1];
      times = 3 + in.take(2);
    } else {
      times = symbol == 17 ? 3 + in.take(3) : 11 + in.take(7);
    }
    if (total - at < times) return false;
    while (times-- > 0) lengths[at++] = repeated;
  }
  huffman_code literals, distances;
  return build_code(literals, lengths, literal_count) &&
         build_code(distances, lengths + literal_count, distance_count) &&
         skip_codes(in, literals, distances);
}

}  // namespace

std::size_t deflate_stream_length(const std::uint8_t* data, std::size_t size) {
  bit_reader in(data, size);
  for (bool last = false; !last;) {
    last = in.take(1) == 1;
    const unsigned type = in.take(2);
    bool read = false;
    if (type == 0) {
      in.align();
      const unsigned length = in.take(16);
      const unsigned check = in.take(16);
      read = !in.failed() && (length ^ 0xFFFF) == check && in.skip(length);
    } else if (type == 1) {
      read = skip_fixed_block(in);
    } else if (type == 2) {
      read = skip_dynamic_block(in);
    }
    if (!read || in.failed()) return 0;
  }
  return in.consumed();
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
      return put(sink, "is larger than ") &&
             put(sink, digits_of(largest_zip_member >> 20).view()) &&
             put(sink, " MiB, more than any disk image holds");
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
    case zip_status::overlapping:
      return put(sink,
                 "a damaged zip archive: its entries share bytes, as a zip "
                 "bomb's do");
  }
  return false;
}

}  // namespace vanto
