// Teledisk TD0: a 12-byte header ("TD", or "td" when the rest of the file
// is compressed; the sides; a CRC), an optional comment block, then each
// track: a header (sector count, cylinder, head, CRC) and its sectors, each
// an ID (C H R N), flags, a CRC of its data, and unless the flags say it
// has none, a data block coded raw, as a repeated 2-byte pattern or as run
// fragments. A sector count of FFH ends the image.
//
// The advanced form compresses everything after the header as Teledisk 2.x
// writes it: LZSS over a 4 KiB window, its literals, match lengths and the
// high bits of match positions coded by an adaptive Huffman tree.
//
// Neither form keeps a sector's bytes as they are, so the image is expanded
// once, into records that read_td0 then visits as any container's sectors:
//   track cylinder, track side, ID C, H, R, size code (no_data: none),
//   record flags, the low byte of the CRC Teledisk took of the sector's
//   bytes; then the sector's bytes. That CRC is checked where the sector
//   matters (td0_data_crc_good), as a DMK's is: most sectors are never read.
#include "checksums.h"
#include "disk_containers.h"
#include "little_endian.h"
#include "td0_huffman.h"

namespace vanto {

namespace {

constexpr std::size_t header_size = 12;
constexpr std::size_t comment_header_size = 10;
constexpr std::uint8_t has_comment = 0x80;
constexpr std::uint8_t end_of_image = 0xFF;
constexpr std::uint8_t side_bit = 0x01;
constexpr std::uint8_t single_density_track = 0x80;
// A run fragment's pattern is no longer than the largest sector.
constexpr std::uint8_t largest_pattern_power = 13;
// The first Teledisk version whose advanced form is the LZSS one; earlier
// ones compressed otherwise.
constexpr std::uint8_t first_lzss_version = 20;

// Sector flags.
constexpr std::uint8_t flag_crc_error = 0x02;
constexpr std::uint8_t flag_deleted = 0x04;
constexpr std::uint8_t flag_skipped = 0x10;  // left out as unallocated
constexpr std::uint8_t flag_no_data = 0x20;  // an ID without a data field
constexpr std::uint8_t flag_no_id = 0x40;    // data without an ID field
constexpr std::uint8_t flags_without_data = flag_skipped | flag_no_data;
constexpr std::size_t largest_size_code = 6;

// The expanded records.
constexpr std::size_t record_size = 8;
constexpr std::uint8_t no_data = 0xFF;
constexpr std::uint8_t record_crc_error = 0x01;
constexpr std::uint8_t record_deleted = 0x02;

// LZSS with adaptive Huffman coding, decoded a byte at a time. Codes 0-255
// are literals, 256 up lengths of a copy from the window, whose position's
// high six bits come in a fixed code of 3 to 8 bits and the low six plain.
class lzss_huffman_decoder {
 public:
  void start(const std::uint8_t* input, std::size_t size) {
    input_ = input;
    size_ = size;
    next_byte_ = 0;
    bits_ = 0;
    bits_left_ = 0;
    copy_left_ = 0;
    for (std::size_t i = 0; i < window_size - lookahead; ++i) window_[i] = ' ';
    for (std::size_t i = window_size - lookahead; i < window_size; ++i)
      window_[i] = 0;
    at_ = window_size - lookahead;
    tree_.start();
  }

  // Writes the next `count` bytes to `out`; false past the end of the
  // input. A copy from the window goes on in one loop for as much of it as
  // `out` takes.
  bool read(std::uint8_t* out, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
      if (copy_left_ == 0) {
        const std::size_t code = decode_code();
        if (exhausted()) return false;
        if (code < 256) {
          out[done++] = put(static_cast<std::uint8_t>(code));
          continue;
        }
        const std::size_t distance = decode_position() + 1;
        if (exhausted()) return false;
        copy_from_ = (at_ - distance) & window_mask;
        copy_left_ = code - 256 + shortest_copy;
      }
      // As far as neither end of the copy wraps round the window; a copy
      // that overlaps what it writes repeats it, byte by byte in order.
      std::size_t run = count - done < copy_left_ ? count - done : copy_left_;
      if (run > window_size - copy_from_) run = window_size - copy_from_;
      if (run > window_size - at_) run = window_size - at_;
      std::uint8_t* to = window_ + at_;
      const std::uint8_t* from = window_ + copy_from_;
      for (std::size_t i = 0; i < run; ++i) out[done + i] = to[i] = from[i];
      done += run;
      copy_left_ -= run;
      copy_from_ = (copy_from_ + run) & window_mask;
      at_ = (at_ + run) & window_mask;
    }
    return true;
  }

 private:
  static constexpr std::size_t window_size = td0_window_size;
  static constexpr std::size_t window_mask = window_size - 1;
  static constexpr std::size_t lookahead = td0_lookahead;
  static constexpr std::size_t shortest_copy = td0_shortest_copy;
  static constexpr std::size_t nodes = td0_huffman_tree::nodes;
  // Bits past the end of the input read as zeros as far as the last code's
  // padding may reach; a code that needs more is not in the file.
  static constexpr std::size_t padding_bytes = 2;

  std::uint8_t put(std::uint8_t value) {
    window_[at_] = value;
    at_ = (at_ + 1) & window_mask;
    return value;
  }

  // The bytes begun: those taken into bits_, less those whole in it.
  bool exhausted() const {
    return next_byte_ - bits_left_ / 8 > size_ + padding_bytes;
  }

  // Takes bytes into bits_ while it has room for another.
  void refill() {
    while (bits_left_ <= 24) {
      bits_ = bits_ << 8 | (next_byte_ < size_ ? input_[next_byte_] : 0u);
      ++next_byte_;
      bits_left_ += 8;
    }
  }

  unsigned read_bit() {
    if (bits_left_ == 0) refill();
    --bits_left_;
    return (bits_ >> bits_left_) & 1u;
  }

  // At most eight bits, the first the highest.
  unsigned read_bits(unsigned count) {
    if (bits_left_ < count) refill();
    bits_left_ -= count;
    return (bits_ >> bits_left_) & ((1u << count) - 1);
  }

  std::size_t decode_code() {
    std::size_t c = tree_.child(td0_huffman_tree::root);
    while (c < nodes) c = tree_.child(c + read_bit());
    c -= nodes;
    tree_.count(c);
    return c;
  }

  // A position: its first byte tells the length and value of the high six
  // bits' code, and the rest of that byte, with more bits, the low six.
  std::size_t decode_position() {
    unsigned first = read_bits(8);
    unsigned high = 0;
    unsigned length = 0;
    high_bits_of(first, high, length);
    const unsigned extra = length - 2;
    first = first << extra | read_bits(extra);
    return std::size_t{high} << 6 | (first & 0x3F);
  }

  // The high bits' fixed code, told by the first byte.
  static void high_bits_of(unsigned first, unsigned& high, unsigned& length) {
    for (const td0_position_group& group : td0_position_groups)
      if (first >= group.first_byte) {
        length = group.length;
        high = group.first_value +
               ((first - group.first_byte) >> (8 - group.length));
        return;
      }
  }

  const std::uint8_t* input_ = nullptr;
  std::size_t size_ = 0;
  std::size_t next_byte_ = 0;  // of the input, into bits_
  std::uint32_t bits_ = 0;
  unsigned bits_left_ = 0;
  std::uint8_t window_[window_size] = {};
  std::size_t at_ = 0;
  std::size_t copy_from_ = 0;
  std::size_t copy_left_ = 0;
  td0_huffman_tree tree_;
};

// What follows the header, plain or decompressed.
class td0_stream {
 public:
  td0_stream(const std::uint8_t* data, std::size_t size, bool compressed)
      : data_(data), size_(size), compressed_(compressed) {
    if (compressed) decoder_.start(data, size);
  }
  bool read(std::uint8_t* out, std::size_t count) {
    if (!compressed_) {
      if (size_ - at_ < count) return false;
      for (std::size_t i = 0; i < count; ++i) out[i] = data_[at_ + i];
      at_ += count;
      return true;
    }
    return decoder_.read(out, count);
  }
  bool next(std::uint8_t& byte) {
    if (compressed_) return decoder_.read(&byte, 1);
    if (at_ == size_) return false;
    byte = data_[at_++];
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool compressed_;
  lzss_huffman_decoder decoder_;
};

bool crc_low_byte_holds(const std::uint8_t* bytes, std::size_t count,
                        std::uint8_t stored) {
  return static_cast<std::uint8_t>(teledisk_crc(0, bytes, count)) == stored;
}

}  // namespace

bool td0_header_holds(const std::uint8_t* image, std::size_t size) {
  if (size < header_size) return false;
  const bool plain = image[0] == 'T' && image[1] == 'D';
  const bool compressed = image[0] == 't' && image[1] == 'd';
  if (!plain && !compressed) return false;
  if (compressed && image[4] < first_lzss_version) return false;
  return teledisk_crc(0, image, 10) == read_le16(image + 10);
}

namespace {

bool skip_comment(td0_stream& stream) {
  std::uint8_t header[comment_header_size];
  if (!stream.read(header, sizeof header)) return false;
  std::uint16_t crc = teledisk_crc(0, header + 2, sizeof header - 2);
  for (std::size_t left = read_le16(header + 2); left > 0; --left) {
    std::uint8_t byte;
    if (!stream.next(byte)) return false;
    crc = teledisk_crc(crc, &byte, 1);
  }
  return crc == read_le16(header);
}

// Writes expanded records into the room, as far as it reaches.
class record_room {
 public:
  record_room(std::uint8_t* room, std::size_t capacity)
      : room_(room), capacity_(capacity) {}
  std::uint8_t* take(std::size_t count) {
    if (capacity_ - used_ < count) return nullptr;
    std::uint8_t* at = room_ + used_;
    used_ += count;
    return at;
  }
  void give_back(std::size_t count) { used_ -= count; }
  std::size_t used() const { return used_; }

 private:
  std::uint8_t* room_;
  std::size_t capacity_;
  std::size_t used_ = 0;
};

// Run fragments: a type and a count, then for type 0 that many bytes, for
// type t a pattern of 2^t bytes repeated count times. Teledisk writes no
// empty fragment: each fills at least a byte, which bounds the work.
bool expand_runs(td0_stream& stream, std::size_t block, std::uint8_t* out,
                 std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    std::uint8_t fragment[2];
    if (block < 2 || !stream.read(fragment, 2)) return false;
    block -= 2;
    if (fragment[1] == 0) return false;
    if (fragment[0] == 0) {
      const std::size_t count = fragment[1];
      if (count > block || count > size - filled ||
          !stream.read(out + filled, count))
        return false;
      block -= count;
      filled += count;
      continue;
    }
    if (fragment[0] > largest_pattern_power) return false;
    const std::size_t length = std::size_t{1} << fragment[0];
    const std::size_t total = length * fragment[1];
    if (length > block || total > size - filled ||
        !stream.read(out + filled, length))
      return false;
    block -= length;
    for (std::size_t i = length; i < total; ++i)
      out[filled + i] = out[filled + i - length];
    filled += total;
  }
  return block == 0;
}

// A data block: its length (the coding byte and what follows), then the
// coding.
bool expand_data(td0_stream& stream, std::uint8_t* out, std::size_t size) {
  std::uint8_t head[3];
  if (!stream.read(head, sizeof head)) return false;
  const std::size_t block = read_le16(head);
  if (block == 0) return false;
  switch (head[2]) {
    case 0:
      return block - 1 == size && stream.read(out, size);
    case 1: {
      std::uint8_t pattern[4];
      if (block - 1 != sizeof pattern ||
          !stream.read(pattern, sizeof pattern) ||
          std::size_t{read_le16(pattern)} * 2 != size)
        return false;
      for (std::size_t i = 0; i < size; i += 2) {
        out[i] = pattern[2];
        out[i + 1] = pattern[3];
      }
      return true;
    }
    case 2:
      return expand_runs(stream, block - 1, out, size);
    default:
      return false;
  }
}

bool expand_sector(td0_stream& stream, const std::uint8_t* track,
                   record_room& room) {
  std::uint8_t id[6];
  if (!stream.read(id, sizeof id)) return false;
  const std::uint8_t flags = id[4];
  const bool has_data = (flags & flags_without_data) == 0;
  if (has_data && id[3] > largest_size_code) return false;
  std::uint8_t* record = room.take(record_size);
  if (record == nullptr) return false;
  record[0] = track[1];
  record[1] = track[2] & side_bit;
  record[2] = id[0];
  record[3] = id[1];
  record[4] = id[2];
  record[5] = has_data ? id[3] : no_data;
  record[6] = static_cast<std::uint8_t>(
      ((flags & flag_crc_error) ? record_crc_error : 0) |
      ((flags & flag_deleted) ? record_deleted : 0));
  record[7] = id[5];
  if (!has_data) return true;
  const std::size_t size = std::size_t{128} << id[3];
  std::uint8_t* data = room.take(size);
  if (data == nullptr || !expand_data(stream, data, size)) return false;
  // Data without an ID field is nothing a controller finds.
  if (flags & flag_no_id) room.give_back(record_size + size);
  return true;
}

}  // namespace

// The CRC Teledisk took of the bytes it read: one that fails says they are
// not what it read.
bool td0_data_crc_good(const std::uint8_t* data, std::size_t size) {
  return crc_low_byte_holds(data, size, data[-1]);
}

bool expand_td0(const std::uint8_t* image, std::size_t size, std::uint8_t* room,
                std::size_t capacity, std::size_t& used) {
  used = 0;
  if (!td0_header_holds(image, size)) return false;
  td0_stream stream(image + header_size, size - header_size, image[0] == 't');
  if ((image[7] & has_comment) && !skip_comment(stream)) return false;
  record_room records(room, capacity);
  bool seen[256 * 2] = {};
  for (;;) {
    std::uint8_t track[4];
    if (!stream.next(track[0])) return false;
    if (track[0] == end_of_image) break;
    if (!stream.read(track + 1, 3) || !crc_low_byte_holds(track, 3, track[3]) ||
        (track[2] & ~(side_bit | single_density_track)) != 0)
      return false;
    bool& place = seen[track[1] * 2 + (track[2] & side_bit)];
    if (place) return false;
    place = true;
    for (std::size_t i = 0; i < track[0]; ++i)
      if (!expand_sector(stream, track, records)) return false;
  }
  used = records.used();
  return true;
}

bool read_td0(const std::uint8_t* expanded, std::size_t size,
              container_shape& shape, sector_visitor& visitor) {
  shape = {};
  bool any = false;
  for (std::size_t at = 0; size - at >= record_size;) {
    const std::uint8_t* record = expanded + at;
    at += record_size;
    sector_record sector;
    sector.track_cylinder = record[0];
    sector.track_side = record[1];
    sector.id_cylinder = record[2];
    sector.id_side = record[3];
    sector.id = record[4];
    sector.has_data = record[5] != no_data;
    sector.size_code = sector.has_data ? record[5] : 1;
    sector.data = at;
    sector.mark = (record[6] & record_deleted) ? 0xF8 : 0xFB;
    sector.crc_error = (record[6] & record_crc_error) != 0;
    sector.crc_unchecked = sector.has_data && !sector.crc_error;
    if (sector.has_data) {
      const std::size_t bytes = std::size_t{128} << sector.size_code;
      if (size - at < bytes) return false;
      at += bytes;
    }
    visitor.visit(sector);
    any = true;
    if (sector.track_cylinder >= shape.cylinders)
      shape.cylinders = sector.track_cylinder + 1;
    if (sector.track_side == 1) shape.sides = 2;
  }
  return any;
}

}  // namespace vanto
