// IMD 1.x: a text header from "IMD " up to an end-of-file byte 1AH, then
// each track: its mode (0-2 single density, 3-5 double), cylinder, head
// (bit 7: a cylinder map follows, bit 6: a head map), sector count, size
// code, the sectors' ids in track order, the maps, and a record a sector:
//   0 unavailable; 1 data; 2 one byte that fills the sector; 3, 4 the same
//   with a deleted-data mark; 5, 6 with a CRC error; 7, 8 both.
#include "disk_containers.h"

namespace vanto {

namespace {

constexpr std::uint8_t end_of_text = 0x1A;
constexpr std::uint8_t cylinder_map = 0x80;
constexpr std::uint8_t head_map = 0x40;
constexpr std::size_t largest_size_code = 6;
constexpr std::uint8_t largest_record = 8;

bool starts_as_imd(const std::uint8_t* image, std::size_t size) {
  constexpr char magic[] = "IMD 1.";
  if (size < sizeof magic - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof magic; ++i)
    if (image[i] != static_cast<std::uint8_t>(magic[i])) return false;
  return true;
}

}  // namespace

// The whole file is the header and whole tracks, each track at a place of
// its own.
bool read_imd(const std::uint8_t* image, std::size_t size,
              container_shape& shape, sector_visitor& visitor) {
  shape = {};
  if (!starts_as_imd(image, size)) return false;
  std::size_t at = 0;
  while (at < size && image[at] != end_of_text) ++at;
  if (at == size) return false;
  ++at;
  bool seen[256 * 2] = {};
  bool any = false;
  while (at < size) {
    if (size - at < 5) return false;
    const std::uint8_t mode = image[at];
    const std::uint8_t cylinder = image[at + 1];
    const std::uint8_t head = image[at + 2];
    const std::size_t count = image[at + 3];
    const std::size_t code = image[at + 4];
    const std::size_t side = head & 1;
    if (mode > 5 || (head & 0x3E) != 0 || code > largest_size_code ||
        seen[cylinder * 2 + side])
      return false;
    seen[cylinder * 2 + side] = true;
    at += 5;
    const std::size_t map_count = std::size_t{1} +
                                  ((head & cylinder_map) ? 1u : 0u) +
                                  ((head & head_map) ? 1u : 0u);
    const std::size_t maps = count * map_count;
    if (size - at < maps) return false;
    const std::uint8_t* ids = image + at;
    const std::uint8_t* cylinders =
        (head & cylinder_map) ? ids + count : nullptr;
    const std::uint8_t* heads =
        (head & head_map) ? ids + count * (cylinders ? 2 : 1) : nullptr;
    at += maps;
    const std::size_t bytes = std::size_t{128} << code;
    for (std::size_t i = 0; i < count; ++i) {
      if (at >= size) return false;
      const std::uint8_t type = image[at++];
      if (type > largest_record) return false;
      if (type == 0) continue;
      const bool whole = type % 2 == 1;
      if (size - at < (whole ? bytes : 1)) return false;
      sector_record record;
      record.track_cylinder = cylinder;
      record.track_side = side;
      record.id_cylinder = cylinders ? cylinders[i] : cylinder;
      record.id_side = heads ? heads[i] : static_cast<std::uint8_t>(side);
      record.id = ids[i];
      record.data = at;
      record.size_code = code;
      record.stride = whole ? 1 : 0;
      record.mark = (type == 3 || type == 4 || type >= 7) ? 0xF8 : 0xFB;
      record.crc_error = type >= 5;
      visitor.visit(record);
      at += whole ? bytes : 1;
      any = true;
    }
    if (cylinder >= shape.cylinders)
      shape.cylinders = cylinder + std::size_t{1};
    if (side == 1) shape.sides = 2;
  }
  return any;
}

}  // namespace vanto
