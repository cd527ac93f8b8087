// DMK: a 16-byte header (write protection, cylinders, track length,
// options), then each track as its raw bytes, its first 128 a table of
// pointers to the ID marks (bit 15 double density).
#include "disk_containers.h"
#include "disk_image.h"
#include "little_endian.h"

namespace vanto {

namespace {

constexpr std::size_t header_size = 16;
constexpr std::size_t pointer_count = 64;
constexpr std::size_t pointer_table_size = pointer_count * 2;
constexpr std::size_t largest_track = 0x4000;  // what 14 offset bits reach
constexpr std::uint8_t single_sided = 0x10;
constexpr std::uint8_t single_stored = 0x40 | 0x80;

// The controller's CRC after the three A1H sync bytes of double density.
constexpr std::uint16_t crc_after_sync = 0xCDB4;
constexpr std::uint16_t crc_preset = 0xFFFF;

std::uint16_t preset(bool double_density) {
  return double_density ? crc_after_sync : crc_preset;
}

struct id_field {
  bool present = false;  // an ID mark with its bytes inside the track
  bool crc_good = false;
  const std::uint8_t* bytes = nullptr;
  std::size_t stride = 1;
  std::uint8_t at(std::size_t i) const { return bytes[i * stride]; }
};

id_field read_id(const std::uint8_t* track, std::size_t length, std::size_t at,
                 std::size_t stride, bool double_density) {
  id_field id;
  if (at + 6 * stride >= length || track[at] != 0xFE) return id;
  id.present = true;
  id.bytes = track + at;
  id.stride = stride;
  const std::size_t stored = static_cast<std::size_t>(id.at(5) << 8 | id.at(6));
  id.crc_good =
      floppy_crc(preset(double_density), track + at, 5, stride) == stored;
  return id;
}

// The data field after the ID at `at`: its mark follows within a gap of
// 43 (double density) or 30 (single) bytes. Its CRC is checked later, and
// one failing it is kept, marked so, as the controller would report it.
void read_data(const std::uint8_t* track, std::size_t length, std::size_t at,
               bool double_density, sector_record& record) {
  const std::size_t stride = record.stride;
  const std::size_t size = std::size_t{128} << record.size_code;
  record.has_data = false;
  record.crc_error = true;
  const std::size_t window = double_density ? 43 : 30;
  for (std::size_t gap = 7; gap < 7 + window; ++gap) {
    const std::size_t mark = at + gap * stride;
    if (mark + (size + 2) * stride >= length) return;
    if (track[mark] < 0xF8 || track[mark] > 0xFB) continue;
    record.has_data = true;
    record.mark = track[mark];
    record.data += mark + stride;
    record.crc_error = false;
    record.crc_unchecked = true;
    record.double_density = double_density;
    return;
  }
}

// The header's fields are those of a DMK, and the file holds at least one
// track and no more than the header counts.
bool header_fits(const std::uint8_t* image, std::size_t size,
                 container_shape& shape) {
  if (size < header_size) return false;
  if (image[0] != 0x00 && image[0] != 0xFF) return false;
  for (std::size_t i = 12; i < header_size; ++i)
    if (image[i] != 0) return false;
  const std::size_t track = read_le16(image + 2);
  shape.cylinders = image[1];
  shape.sides = (image[4] & single_sided) ? 1 : 2;
  const std::size_t counted = shape.cylinders * shape.sides * track;
  if (shape.cylinders == 0 || track <= pointer_table_size ||
      track > largest_track || size < header_size + track ||
      size - header_size > counted)
    return false;
  shape.cut.missing_bytes = counted - (size - header_size);
  return true;
}

}  // namespace

bool dmk_data_crc_good(const std::uint8_t* mark, std::size_t size,
                       std::size_t stride, bool double_density) {
  const std::size_t stored = static_cast<std::size_t>(
      mark[(size + 1) * stride] << 8 | mark[(size + 2) * stride]);
  return floppy_crc(preset(double_density), mark, size + 1, stride) == stored;
}

bool read_dmk(const std::uint8_t* image, std::size_t size,
              container_shape& shape, sector_visitor& visitor) {
  if (!header_fits(image, size, shape)) return false;
  const std::size_t track_size = read_le16(image + 2);
  const bool once = (image[4] & single_stored) != 0;
  bool any_id = false;
  for (std::size_t place = 0; place < shape.cylinders * shape.sides; ++place) {
    const std::size_t start = header_size + place * track_size;
    if (start >= size) break;  // tracks missing at the end
    const std::size_t length =
        size - start < track_size ? size - start : track_size;
    const std::uint8_t* track = image + start;
    for (std::size_t p = 0; p < pointer_count && 2 * p + 1 < length; ++p) {
      const std::size_t pointer = read_le16(track + 2 * p);
      if (pointer == 0) break;
      const bool double_density = (pointer & 0x8000) != 0;
      const std::size_t at = pointer & 0x3FFF;
      if (at < pointer_table_size || at >= track_size) return false;
      // Single density is stored twice, unless the header says otherwise;
      // some images store it once without saying so, which an ID whose
      // CRC fails at stride 2 and holds at stride 1 shows.
      id_field id = read_id(track, length, at, 1, double_density);
      if (!double_density && !once) {
        const id_field twice = read_id(track, length, at, 2, false);
        if (twice.crc_good || !id.crc_good) id = twice;
      }
      if (!id.present) continue;
      sector_record record;
      record.track_cylinder = place / shape.sides;
      record.track_side = place % shape.sides;
      record.id_cylinder = id.at(1);
      record.id_side = id.at(2);
      record.id = id.at(3);
      record.size_code = id.at(4) & 3;
      record.stride = id.stride;
      record.data = start;
      record.id_readable = id.crc_good;
      if (id.crc_good) {
        any_id = true;
        if (visitor.needs_data())
          read_data(track, length, at, double_density, record);
      } else {
        record.has_data = false;
        record.crc_error = true;
      }
      // A sector without data is met where its ID is.
      if (!record.has_data) record.data = start + at;
      visitor.visit(record);
    }
  }
  return any_id;
}

}  // namespace vanto
