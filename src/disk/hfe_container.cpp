// HFE (HxC floppy emulators): a 512-byte header (signature, revision,
// tracks, sides, encoding, bit rate, the track list's block), a list of
// each track's block and length, and each track's cells, 256 bytes of
// side 0 then 256 of side 1 in every 512-byte block, the first cell in
// time the lowest bit. Revision 3 (HXCHFEV3) has opcodes among the cells,
// bytes whose four first cells are all flux, which no encoding writes:
// nothing, the index, a new bit rate and skipped cells (each with a byte
// after it), weak cells. They are stored with their bits in the cells'
// order, so that 0FH is the opcode F0H.
#include "disk_containers.h"
#include "little_endian.h"

namespace vanto {

namespace {

constexpr std::size_t block = 512;
constexpr std::size_t half_block = 256;
constexpr std::uint8_t opcode_mask = 0x0F;
constexpr std::uint8_t opcode_nop = 0x0F;
constexpr std::uint8_t opcode_index = 0x8F;
constexpr std::uint8_t opcode_bit_rate = 0x4F;
constexpr std::uint8_t opcode_skip = 0xCF;
constexpr std::uint8_t opcode_weak = 0x2F;

bool starts_with(const std::uint8_t* image, const char* text) {
  for (std::size_t i = 0; text[i] != '\0'; ++i)
    if (image[i] != static_cast<std::uint8_t>(text[i])) return false;
  return true;
}

std::uint8_t reversed(std::uint8_t byte) {
  unsigned value = 0;
  for (int bit = 0; bit < 8; ++bit)
    value = value << 1 | ((unsigned{byte} >> bit) & 1u);
  return static_cast<std::uint8_t>(value);
}

const std::uint8_t* track_entry(const std::uint8_t* image, std::size_t track) {
  return image + read_le16(image + 18) * block + 4 * track;
}

// Appends cells one by one, where an opcode has left them unaligned.
struct cell_writer {
  std::uint8_t* cells;
  std::size_t capacity;
  std::size_t count = 0;
  void put(std::uint8_t byte, std::size_t first = 0) {
    // Aligned, as every byte is before an opcode skips cells: the byte is
    // its eight cells as they are stored.
    if (first == 0 && count % 8 == 0 && count / 8 < capacity) {
      cells[count / 8] = byte;
      count += 8;
      return;
    }
    for (std::size_t bit = first; bit < 8 && count < capacity * 8; ++bit) {
      const std::size_t at = count / 8;
      if (count % 8 == 0) cells[at] = 0;
      cells[at] = static_cast<std::uint8_t>(
          cells[at] | ((unsigned{byte} >> bit) & 1u) << (count % 8));
      ++count;
    }
  }
};

}  // namespace

bool open_hfe(const std::uint8_t* image, std::size_t size,
              bitstream_shape& shape) {
  shape = {};
  if (size < block) return false;
  if (starts_with(image, "HXCPICFE") && image[8] == 0)
    shape.revision = 1;
  else if (starts_with(image, "HXCHFEV3"))
    shape.revision = 3;
  else
    return false;
  shape.tracks = image[9];
  shape.sides = image[10];
  shape.encoding = image[11];
  shape.bit_rate = read_le16(image + 12);
  const std::size_t list = read_le16(image + 18) * std::size_t{block};
  if (shape.tracks == 0 || shape.sides < 1 || shape.sides > 2 || list == 0 ||
      list + 4 * shape.tracks > size)
    return false;
  for (std::size_t track = 0; track < shape.tracks; ++track) {
    const std::uint8_t* entry = track_entry(image, track);
    const std::size_t start = read_le16(entry) * std::size_t{block};
    const std::size_t length = read_le16(entry + 2);
    if (start < block || length == 0 || start + length > size) return false;
  }
  return true;
}

std::size_t hfe_track_cells(const std::uint8_t* image,
                            const bitstream_shape& shape, std::size_t track,
                            std::size_t side, std::uint8_t* cells,
                            std::size_t capacity) {
  if (track >= shape.tracks || side >= shape.sides) return 0;
  const std::uint8_t* entry = track_entry(image, track);
  const std::uint8_t* start = image + read_le16(entry) * std::size_t{block};
  const std::size_t length = read_le16(entry + 2) / 2;
  const auto byte = [&](std::size_t i) {
    return start[i / half_block * block + side * half_block + i % half_block];
  };
  cell_writer out{cells, capacity};
  // Revision 1 has no opcodes: each half block of the side is its cells.
  if (shape.revision != 3) {
    for (std::size_t i = 0; i < length && out.count / 8 < capacity;) {
      const std::uint8_t* half =
          start + i / half_block * block + side * half_block;
      std::size_t run = half_block;
      if (run > length - i) run = length - i;
      if (run > capacity - out.count / 8) run = capacity - out.count / 8;
      for (std::size_t k = 0; k < run; ++k) cells[out.count / 8 + k] = half[k];
      out.count += run * 8;
      i += run;
    }
    return out.count;
  }
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t value = byte(i);
    if ((value & opcode_mask) != opcode_mask) {
      out.put(value);
      continue;
    }
    switch (value) {
      case opcode_bit_rate:
        ++i;
        break;
      case opcode_skip:
        if (i + 2 < length) {
          const std::size_t skipped = reversed(byte(i + 1));
          out.put(byte(i + 2), skipped < 8 ? skipped : 8);
        }
        i += 2;
        break;
      case opcode_weak:
        out.put(0);
        break;
      case opcode_nop:
      case opcode_index:
        break;
      default:
        out.put(value);
        break;
    }
  }
  return out.count;
}

}  // namespace vanto
