// JV3: a block of 2901 three-byte sector headers (cylinder, id, flags) and
// a write-protect byte, then the sectors' data in header order; free
// headers (FFH FFH) own a slot of data too. A second block may follow the
// first's data. The headers are the sectors' IDs: JV3 keeps no CRCs, only
// a flag for a sector that failed its CRC when it was read.
#include "disk_containers.h"

namespace vanto {

namespace {

constexpr std::size_t header_count = 2901;
constexpr std::size_t block_header_size = header_count * 3 + 1;
constexpr std::uint8_t free_mark = 0xFF;
constexpr std::uint8_t double_density = 0x80;
constexpr std::uint8_t side_1 = 0x10;
constexpr std::uint8_t crc_error = 0x08;

bool is_free(const std::uint8_t* header) {
  return header[0] == free_mark && header[1] == free_mark;
}

// Size codes 128 << n: in use 0 256, 1 128, 2 1024, 3 512; free headers
// code them otherwise.
std::size_t size_code(const std::uint8_t* header) {
  constexpr std::uint8_t in_use[4] = {1, 0, 3, 2};
  constexpr std::uint8_t unused[4] = {2, 3, 0, 1};
  return (is_free(header) ? unused : in_use)[header[2] & 3];
}

// The data address mark that the flags record: four in single density,
// two in double.
std::uint8_t mark(std::uint8_t flags) {
  if ((flags & double_density) != 0)
    return (flags & 0x20) ? std::uint8_t{0xF8} : std::uint8_t{0xFB};
  constexpr std::uint8_t single[4] = {0xFB, 0xFA, 0xF9, 0xF8};
  return single[(flags >> 5) & 3];
}

// The headers from `header` on, where the file ends inside the data of
// the first of them: a JV3 cut short only when every sector in use from
// there on lies on that one's track, each id once, as a download cut short
// or a writer that counted the last track's sectors wrongly leaves. Those
// sectors are not visited; `data` is where the first one's starts.
bool read_cut_track(const std::uint8_t* header, const std::uint8_t* last,
                    std::size_t data, std::size_t size,
                    container_shape& shape) {
  bool ids[256] = {};
  const std::uint8_t* const first = header;
  for (; header != last; header += 3) {
    data += std::size_t{128} << size_code(header);
    if (is_free(header)) continue;
    if (header[0] != first[0] || ((header[2] ^ first[2]) & side_1) != 0 ||
        ids[header[1]])
      return false;
    ids[header[1]] = true;
    shape.cut.missing_bytes = data - size;
  }
  shape.cut.sector_named = true;
  shape.cut.cylinder = first[0];
  shape.cut.side = (first[2] & side_1) ? 1 : 0;
  shape.cut.id = first[1];
  if (first[0] >= shape.cylinders) shape.cylinders = first[0] + std::size_t{1};
  if (shape.cut.side == 1) shape.sides = 2;
  return true;
}

// One block's headers; `end` receives where its last slot's data ends,
// and `ends_here` whether the file ends at the end of a slot at or past its
// last sector in use's, or inside its last track's (read_cut_track).
bool read_block(const std::uint8_t* image, std::size_t size,
                std::size_t headers, container_shape& shape,
                sector_visitor& visitor, std::size_t& end, bool& ends_here,
                bool& any) {
  const std::uint8_t protect = image[headers + block_header_size - 1];
  if (protect != 0x00 && protect != 0xFF) return false;
  std::size_t data = headers + block_header_size;
  for (std::size_t i = 0; i < header_count; ++i) {
    const std::uint8_t* header = image + headers + i * 3;
    const std::size_t code = size_code(header);
    const std::size_t bytes = std::size_t{128} << code;
    if (!is_free(header)) {
      if (data + bytes > size) {
        ends_here = read_cut_track(header, image + headers + header_count * 3,
                                   data, size, shape);
        end = size;
        return ends_here;
      }
      sector_record record;
      record.track_cylinder = header[0];
      record.track_side = (header[2] & side_1) ? 1 : 0;
      record.id_cylinder = header[0];
      record.id_side = static_cast<std::uint8_t>(record.track_side);
      record.id = header[1];
      record.data = data;
      record.size_code = code;
      record.mark = mark(header[2]);
      record.crc_error = (header[2] & crc_error) != 0;
      visitor.visit(record);
      if (header[0] >= shape.cylinders)
        shape.cylinders = header[0] + std::size_t{1};
      if (record.track_side == 1) shape.sides = 2;
      ends_here = false;
      any = true;
    }
    data += bytes;
    if (data == size) ends_here = true;
  }
  end = data;
  return true;
}

}  // namespace

// Every sector in use has its data inside the file, and the file ends with
// the data of a slot: its last sector in use's, or a free one's after it.
// A second block starts where the first one's slots end.
bool read_jv3(const std::uint8_t* image, std::size_t size,
              container_shape& shape, sector_visitor& visitor) {
  shape = {};
  if (size < block_header_size) return false;
  std::size_t end = 0;
  bool ends_here = false;
  bool any = false;
  if (!read_block(image, size, 0, shape, visitor, end, ends_here, any))
    return false;
  if (end < size && size - end >= block_header_size) {
    ends_here = false;
    if (!read_block(image, size, end, shape, visitor, end, ends_here, any))
      return false;
  }
  return any && ends_here;
}

}  // namespace vanto
