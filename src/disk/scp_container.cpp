// SCP (SuperCard Pro flux, as Greaseweazle writes it too): a 16-byte
// header ("SCP", version, disk type, revolutions, first and last track,
// flags, the width of a flux value, heads, resolution, a sum of every byte
// after it), a table of 168 track offsets (track t of head h at 2t + h),
// and at each a track header ("TRK", its number, and for each revolution
// its time, its count of flux values and their offset from the header),
// then the flux: 16-bit big-endian intervals in ticks of 25 ns times the
// resolution.
#include "bit_cells.h"
#include "disk_containers.h"
#include "little_endian.h"

namespace vanto {

namespace {

constexpr std::size_t header_size = scp_header_size;
constexpr std::size_t table_entries = 168;
constexpr std::size_t table_end = header_size + 4 * table_entries;
constexpr std::size_t track_header = 4;
constexpr std::size_t revolution_entry = 12;
constexpr std::uint8_t flag_96_tpi = 0x02;
constexpr std::uint8_t flag_360_rpm = 0x04;
constexpr std::uint8_t flag_extended = 0x40;
// TRS-80 disks are written at 250 kbit/s, MFM; FM's cells are twice as
// long, and are read here as two each.
constexpr std::uint32_t cell_nanoseconds = 2000;
constexpr std::uint32_t tick_nanoseconds = 25;

std::size_t track_offset(const std::uint8_t* image, std::size_t index) {
  return read_le32(image + header_size + 4 * index);
}

bool track_fits(const std::uint8_t* image, std::size_t size, std::size_t index,
                std::size_t revolutions) {
  const std::size_t start = track_offset(image, index);
  if (start < table_end || start > size ||
      size - start < track_header + revolution_entry * revolutions)
    return false;
  const std::uint8_t* track = image + start;
  if (track[0] != 'T' || track[1] != 'R' || track[2] != 'K' ||
      track[3] != index)
    return false;
  for (std::size_t r = 0; r < revolutions; ++r) {
    const std::uint8_t* entry = track + track_header + revolution_entry * r;
    const std::size_t count = read_le32(entry + 4);
    const std::size_t offset = read_le32(entry + 8);
    if (offset > size - start || count > (size - start - offset) / 2)
      return false;
  }
  return true;
}

}  // namespace

bool scp_header_sound(const std::uint8_t* head, std::size_t size) {
  return size >= header_size && head[0] == 'S' && head[1] == 'C' &&
         head[2] == 'P' && head[5] != 0 && head[6] <= head[7] &&
         head[7] < table_entries && (head[8] & flag_extended) == 0 &&
         (head[9] == 0 || head[9] == 16) && head[10] <= 2;
}

bool open_scp(const std::uint8_t* image, std::size_t size,
              bitstream_shape& shape) {
  shape = {};
  shape.kind = bitstream_kind::scp;
  if (size < table_end || !scp_header_sound(image, size)) return false;
  const std::size_t first = image[6];
  const std::size_t last = image[7];
  shape.revolutions = image[5];
  shape.tpi96 = (image[8] & flag_96_tpi) != 0;
  shape.resolution = image[11] + std::size_t{1};
  std::uint32_t sum = 0;
  for (std::size_t i = header_size; i < size; ++i) sum += image[i];
  if (sum != read_le32(image + 12)) return false;
  bool any = false;
  for (std::size_t index = first; index <= last; ++index) {
    if (track_offset(image, index) == 0) continue;
    if (!track_fits(image, size, index, shape.revolutions)) return false;
    any = true;
    shape.tracks = index / 2 + 1;
    if (index % 2 == 1) shape.sides = 2;
  }
  return any;
}

std::size_t scp_revolution_cells(const std::uint8_t* image,
                                 const bitstream_shape& shape,
                                 std::size_t track, std::size_t side,
                                 std::size_t revolution, std::uint8_t* cells,
                                 std::size_t capacity) {
  const std::size_t index = track * 2 + side;
  if (index < image[6] || index > image[7] || revolution >= shape.revolutions)
    return 0;
  const std::size_t start = track_offset(image, index);
  if (start == 0) return 0;
  const std::uint8_t* entry =
      image + start + track_header + revolution_entry * revolution;
  // A disk written at 300 rpm passes a 360 rpm drive's head a sixth
  // sooner.
  const std::uint32_t rpm_share = (image[8] & flag_360_rpm) != 0 ? 5 : 6;
  const std::uint32_t cell =
      cell_nanoseconds * 256 * rpm_share /
      (6 * tick_nanoseconds * static_cast<std::uint32_t>(shape.resolution));
  return separate_flux(image + start + read_le32(entry + 8),
                       read_le32(entry + 4), cell, cells, capacity);
}

}  // namespace vanto
