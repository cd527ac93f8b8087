/*
 * Recognises three floppy image containers by their contents and finds single sectors in them
 * without copying any data. Detection runs on the head of a file or on a whole image, and the
 * constructor uses its result to work out the geometry and, for JV3, a per-track index of headers.
 * find_sector then dispatches on the stored format, and the sector it fills points into the
 * caller's image. The DMK path checks the CRCs stored in the track bytes, while the JV3 path
 * relies on header flags. The sector argument is written only when a lookup returns true.
 */
#include "disk_image.h"

namespace vanto {

namespace {

constexpr std::size_t dmk_header_size = 16;
constexpr std::size_t dmk_pointer_count = 64;
constexpr std::size_t dmk_pointer_table_size = dmk_pointer_count * 2;
constexpr std::size_t dmk_largest_track = 0x4000;  // what 14 offset bits reach
constexpr std::uint8_t dmk_single_sided = 0x10;
// Either bit in the header's flag byte means that single-density bytes are stored once, so
// find_dmk then skips its reading at stride 2.
constexpr std::uint8_t dmk_single_stored = 0x40 | 0x80;

constexpr std::size_t jv1_track_size = 10 * 256;

constexpr std::size_t jv3_header_count = 2901;
// 2901 * 3 + 1 = 8704 bytes, the same as disk_head_size, so classify_input can test for JV3 from
// the head of a file alone.
constexpr std::size_t jv3_block_header_size = jv3_header_count * 3 + 1;
constexpr std::uint8_t jv3_free = 0xFF;
constexpr std::uint8_t jv3_double_density = 0x80;
constexpr std::uint8_t jv3_side_1 = 0x10;
constexpr std::uint8_t jv3_crc_error = 0x08;

// The controller's CRC after the three A1H sync bytes of double density.
constexpr std::uint16_t crc_after_sync = 0xCDB4;
constexpr std::uint16_t crc_preset = 0xFFFF;

// The CRC of each byte value, a byte at a time rather than a bit.
struct crc_table_values {
  std::uint16_t values[256];
};
// Bits shifted out above the low 16 pile up in `crc` and are dropped by the cast at the end. Byte
// 1 starts as 0100H, reaches 8000H after seven shifts, and the eighth gives 1021H.
constexpr crc_table_values make_crc_table() {
  crc_table_values table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned crc = byte << 8;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    table.values[byte] = static_cast<std::uint16_t>(crc);
  }
  return table;
}
constexpr crc_table_values crc_table = make_crc_table();

// The largest image the page takes whole into memory.
constexpr std::size_t largest_disk_image = 16 * 1024 * 1024;

// Low byte first, as DMK keeps its track length and pointers; the CRCs in a track are high byte
// first and are put together where they are read.
std::size_t read16(const std::uint8_t* at) {
  return static_cast<std::size_t>(at[0] | (at[1] << 8));
}

bool is_jv3_free(const std::uint8_t* header) {
  return header[0] == jv3_free && header[1] == jv3_free;
}

// The same two bits mean different sizes in a free header: code 1 is 128 bytes in use but 1024
// when free. A free slot's size still counts, since each later sector's offset is the sum of the
// sizes before it.
std::size_t jv3_sector_size(const std::uint8_t* header) {
  constexpr std::size_t in_use[4] = {256, 128, 1024, 512};
  constexpr std::size_t unused[4] = {512, 1024, 128, 256};
  return (is_jv3_free(header) ? unused : in_use)[header[2] & 3];
}

// Needs 00H or FFH first, a cylinder count that is not zero, four zero bytes at 12 to 15, a track
// length that leaves room past the pointer table, and a file that holds at least one whole track.
bool looks_like_dmk(const std::uint8_t* head, std::size_t head_size,
                    std::size_t file_size) {
  if (head_size < dmk_header_size) return false;
  if (head[0] != 0x00 && head[0] != 0xFF) return false;
  for (std::size_t i = 12; i < 16; ++i)
    if (head[i] != 0) return false;
  const std::size_t track = read16(head + 2);
  return head[1] != 0 && track > dmk_pointer_table_size &&
         track <= dmk_largest_track && file_size >= dmk_header_size + track;
}

// Looks for the two bytes 00H FEH at the start and a whole number of 2560-byte tracks; 35 tracks
// make 89600 bytes.
bool looks_like_jv1(const std::uint8_t* head, std::size_t head_size,
                    std::size_t file_size) {
  return head_size >= 2 && head[0] == 0x00 && head[1] == 0xFE &&
         file_size > 0 && file_size % jv1_track_size == 0;
}

// The write-protect byte is 00H or FFH, and the first header in use has
// its data inside the file.
bool looks_like_jv3(const std::uint8_t* head, std::size_t head_size,
                    std::size_t file_size) {
  if (head_size < jv3_block_header_size) return false;
  const std::uint8_t protect = head[jv3_block_header_size - 1];
  if (protect != 0x00 && protect != 0xFF) return false;
  std::size_t data = jv3_block_header_size;
  for (std::size_t i = 0; i < jv3_header_count; ++i) {
    const std::uint8_t* header = head + i * 3;
    if (!is_jv3_free(header))
      return data + jv3_sector_size(header) <= file_size;
    data += jv3_sector_size(header);
  }
  // With all 2901 headers free there is no sector to judge by, so the file is not taken as JV3.
  return false;
}

// The first match wins, so the order matters: a file that starts 00H FEH can pass more than one of
// these tests.
disk_format detect(const std::uint8_t* head, std::size_t head_size,
                   std::size_t file_size) {
  if (looks_like_dmk(head, head_size, file_size)) return disk_format::dmk;
  if (looks_like_jv1(head, head_size, file_size)) return disk_format::jv1;
  if (looks_like_jv3(head, head_size, file_size)) return disk_format::jv3;
  return disk_format::unknown;
}

// The data address mark that JV3's flags record: four in single density,
// two in double.
std::uint8_t jv3_mark(std::uint8_t flags) {
  if ((flags & jv3_double_density) != 0)
    return (flags & 0x20) ? std::uint8_t{0xF8} : std::uint8_t{0xFB};
  constexpr std::uint8_t single[4] = {0xFB, 0xFA, 0xF9, 0xF8};
  // Bits 5 and 6 pick the mark: flags 20H give index 1, FAH, and 60H give index 3, F8H.
  return single[(flags >> 5) & 3];
}

// The ID field at `at` of a DMK track, read at `stride`.
struct dmk_id {
  bool present = false;  // an ID mark with its bytes inside the track
  bool crc_good = false;
  std::uint8_t sector = 0;
  std::size_t size = 0;
};

// In double density the CRC also covers the sync bytes before the mark, which the callers do not
// pass in; the preset stands for them.
std::uint16_t dmk_preset(bool double_density) {
  return double_density ? crc_after_sync : crc_preset;
}

dmk_id read_dmk_id(const std::uint8_t* track, std::size_t length,
                   std::size_t at, std::size_t stride, bool double_density) {
  const auto byte = [&](std::size_t i) { return track[at + i * stride]; };
  dmk_id id;
  // The ID takes seven bytes: the mark, four ID bytes and two of CRC. The last one, at 6 * stride,
  // must lie inside the track before any is read.
  if (at + 6 * stride >= length || byte(0) != 0xFE) return id;
  id.present = true;
  const std::size_t stored = static_cast<std::size_t>(byte(5) << 8 | byte(6));
  id.crc_good =
      floppy_crc(dmk_preset(double_density), track + at, 5, stride) == stored;
  id.sector = byte(3);
  // Size code 1 gives 128 << 1 = 256 bytes; the mask keeps the size at 1024 or less whatever the
  // byte holds.
  id.size = std::size_t{128} << (byte(4) & 3);
  return id;
}

// The data field after the ID at `at`: its mark follows within a gap of
// 43 (double density) or 30 (single) bytes. One missing or failing its CRC
// leaves the sector marked crc_error, as the controller would report it.
disk_sector read_dmk_data(const std::uint8_t* track, std::size_t length,
                          std::size_t at, std::size_t stride,
                          bool double_density, std::size_t size) {
  disk_sector sector;
  sector.data = track + at;
  sector.stride = stride;
  sector.crc_error = true;
  const std::size_t window = double_density ? 43 : 30;
  // Gap 7 is the first byte after the ID and its CRC. The first byte from F8H to FBH is taken as
  // the mark, and the search ends there even if the CRC then fails.
  for (std::size_t gap = 7; gap < 7 + window; ++gap) {
    const std::size_t mark = at + gap * stride;
    // The last CRC byte lies size + 2 places after the mark. Once that falls outside the track,
    // each later mark would too, so the search stops; the sector then keeps size 0.
    if (mark + (size + 2) * stride >= length) break;
    if (track[mark] < 0xF8 || track[mark] > 0xFB) continue;
    const std::size_t stored =
        static_cast<std::size_t>(track[mark + (size + 1) * stride] << 8 |
                                 track[mark + (size + 2) * stride]);
    sector.mark = track[mark];
    sector.data = track + mark + stride;
    sector.size = size;
    sector.crc_error = floppy_crc(dmk_preset(double_density), track + mark,
                                  size + 1, stride) != stored;
    break;
  }
  return sector;
}

}  // namespace

input_kind classify_input(const std::uint8_t* head, std::size_t head_size,
                          std::size_t file_size) {
  // A file over the size limit is never reported as a disk image, but may still come out as
  // unknown_disk below.
  if (file_size <= largest_disk_image &&
      detect(head, head_size, file_size) != disk_format::unknown)
    return input_kind::disk_image;
  if (head_size > 0 && (head[0] == 0x00 || head[0] == 0xFF) &&
      file_size >= jv1_track_size)
    return input_kind::unknown_disk;
  return input_kind::load_module;
}

disk_format detect_disk_format(const std::uint8_t* image, std::size_t size) {
  return detect(image, size, size);
}

std::uint16_t floppy_crc(std::uint16_t crc, const std::uint8_t* data,
                         std::size_t count, std::size_t stride) {
  // `crc` has 16 bits, so its high byte XORed with a data byte stays within the 256 table entries.
  // The result can be passed back in as `crc` to go on over more bytes.
  for (std::size_t i = 0; i < count; ++i)
    crc = static_cast<std::uint16_t>(
        (crc << 8) ^ crc_table.values[(crc >> 8) ^ data[i * stride]]);
  return crc;
}

disk_image::disk_image(const std::uint8_t* image, std::size_t size)
    : image_(image), size_(size), format_(detect_disk_format(image, size)) {
  switch (format_) {
    case disk_format::dmk:
      // Detection has already made sure of the 16 header bytes read here. An unknown format leaves
      // 0 cylinders and 1 side.
      cylinders_ = image[1];
      sides_ = (image[4] & dmk_single_sided) ? 1 : 2;
      break;
    case disk_format::jv1:
      cylinders_ = size / jv1_track_size;
      break;
    case disk_format::jv3:
      count_jv3();
      break;
    case disk_format::unknown:
      break;
  }
}

// Finds the second block, past the data of all the first block's headers
// (free ones own a slot too), the cylinders and sides in use, and where
// each track's headers lie.
void disk_image::count_jv3() {
  jv3_headers_[0] = 0;
  jv3_data_[0] = jv3_block_header_size;
  std::size_t end = jv3_data_[0];
  for (std::size_t i = 0; i < jv3_header_count; ++i)
    end += jv3_sector_size(image_ + i * 3);
  // The first comparison keeps the unsigned subtraction from wrapping. A second block counts only
  // if all its headers fit; otherwise jv3_data_[1] stays 0 and the loop below skips it.
  if (end < size_ && size_ - end >= jv3_block_header_size) {
    jv3_headers_[1] = end;
    jv3_data_[1] = end + jv3_block_header_size;
  }
  for (std::size_t block = 0; block < 2; ++block) {
    if (jv3_data_[block] == 0) continue;
    const std::uint8_t* headers = image_ + jv3_headers_[block];
    std::size_t data = jv3_data_[block];
    for (std::size_t i = 0; i < jv3_header_count; ++i) {
      const std::uint8_t* header = headers + i * 3;
      const std::size_t size = jv3_sector_size(header);
      if (!is_jv3_free(header)) {
        if (header[0] >= cylinders_) cylinders_ = header[0] + std::size_t{1};
        const std::size_t side = (header[2] & jv3_side_1) ? 1 : 0;
        if (side == 1) sides_ = 2;
        // Cylinder 39, side 1 is entry 79. The cylinder is one byte, so the highest entry is 255 *
        // 2 + 1 = 511, the last in the table.
        jv3_track& track = jv3_tracks_[header[0] * 2 + side];
        const auto index =
            static_cast<std::uint16_t>(block * jv3_header_count + i);
        if (!track.any) {
          track.any = true;
          track.first = index;
          track.data = data;
        }
        // Headers are visited in rising order, so the last write leaves the highest index of the
        // track.
        track.last = index;
      }
      data += size;
    }
  }
}

bool disk_image::find_sector(std::size_t cylinder, std::size_t side,
                             std::uint8_t id, disk_sector& sector) const {
  switch (format_) {
    case disk_format::dmk:
      return find_dmk(cylinder, side, id, sector);
    case disk_format::jv1: {
      // Cylinder 17, id 5 starts at (170 + 5) * 256 = 44800. Ids from 10 up are turned down, as
      // they would land in the next cylinder. The container records no mark or CRC, so FBH and no
      // error are reported.
      const std::size_t at = (cylinder * 10 + id) * 256;
      if (side != 0 || id >= 10 || at + 256 > size_) return false;
      sector = disk_sector{image_ + at, 256, 1, 0xFB, false};
      return true;
    }
    case disk_format::jv3:
      return find_jv3(cylinder, side, id, sector);
    case disk_format::unknown:
      break;
  }
  return false;
}

bool disk_image::find_dmk(std::size_t cylinder, std::size_t side,
                          std::uint8_t id, disk_sector& sector) const {
  if (cylinder >= cylinders_ || side >= sides_) return false;
  const std::size_t track_size = read16(image_ + 2);
  // The sides of a cylinder follow each other. With two sides and tracks of 6400 bytes, cylinder
  // 3, side 1 is track 7, at 16 + 7 * 6400 = 44816.
  const std::size_t start =
      dmk_header_size + (cylinder * sides_ + side) * track_size;
  if (start >= size_) return false;  // a track missing at the end
  // The last track may be cut short by the end of the file; the reads below are bounded by what is
  // left of it.
  const std::size_t length =
      size_ - start < track_size ? size_ - start : track_size;
  const std::uint8_t* track = image_ + start;
  const bool single_stored = (image_[4] & dmk_single_stored) != 0;
  bool found_bad = false;
  for (std::size_t p = 0; p < dmk_pointer_count && 2 * p + 1 < length; ++p) {
    const std::size_t pointer = read16(track + 2 * p);
    if (pointer == 0) break;
    // Bit 15 gives the density and the low 14 bits the offset from the start of the track, pointer
    // table included: 80B2H is a double-density ID at 00B2H.
    const bool double_density = (pointer & 0x8000) != 0;
    const std::size_t at = pointer & 0x3FFF;
    // Single density is stored twice, unless the header says otherwise;
    // some images store it once without saying so, which an ID whose CRC
    // fails at stride 2 and holds at stride 1 shows.
    std::size_t stride = 1;
    dmk_id field = read_dmk_id(track, length, at, 1, double_density);
    if (!double_density && !single_stored) {
      const dmk_id twice = read_dmk_id(track, length, at, 2, false);
      // Stride 1 is kept only when it alone has a good CRC; when both or neither hold, the bytes
      // count as stored twice.
      if (twice.crc_good || !field.crc_good) {
        stride = 2;
        field = twice;
      }
    }
    if (!field.present || field.sector != id) continue;
    if (!field.crc_good) {
      // A bad ID gives no size to rely on, so the sector is reported with size 0. The first bad
      // copy is kept while the search goes on for a good one.
      if (!found_bad) sector = disk_sector{track + at, 0, stride, 0xFB, true};
      found_bad = true;
      continue;
    }
    const disk_sector read =
        read_dmk_data(track, length, at, stride, double_density, field.size);
    if (!read.crc_error) {
      sector = read;
      return true;
    }
    if (!found_bad) sector = read;
    found_bad = true;
  }
  return found_bad;
}

bool disk_image::find_jv3(std::size_t cylinder, std::size_t side,
                          std::uint8_t id, disk_sector& sector) const {
  // Must come before the table lookup: side 2 would reach the next cylinder's entry, and cylinder
  // 256 would lie past the end.
  if (side > 1 || cylinder > 255) return false;
  const jv3_track& track = jv3_tracks_[cylinder * 2 + side];
  if (!track.any) return false;
  std::size_t data = track.data;
  for (std::size_t index = track.first; index <= track.last; ++index) {
    const std::size_t block = index / jv3_header_count;
    // The second block's headers lie between the two data areas, so a walk that crosses into it
    // cannot go on adding sizes and takes the offset afresh.
    if (index == jv3_header_count) data = jv3_data_[1];
    const std::uint8_t* header =
        image_ + jv3_headers_[block] + (index % jv3_header_count) * 3;
    const std::size_t size = jv3_sector_size(header);
    const std::uint8_t flags = header[2];
    const bool matches = !is_jv3_free(header) && header[0] == cylinder &&
                         header[1] == id &&
                         ((flags & jv3_side_1) != 0) == (side == 1);
    // A sector whose data runs past the end of the file is passed over, and a later header with
    // the same id can still match. Sizes are added for headers of other tracks too, to keep `data`
    // in step.
    if (matches && data + size <= size_) {
      sector = disk_sector{image_ + data, size, 1, jv3_mark(flags),
                           (flags & jv3_crc_error) != 0};
      return true;
    }
    data += size;
  }
  return false;
}

}  // namespace vanto
