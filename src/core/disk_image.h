// The containers that TRS-80 emulators keep floppy disks in, read over a
// byte view of the whole image file:
//   DMK  a 16-byte header, then each track as its raw bytes: a table of
//        pointers to the ID marks, the IDs and data fields with their
//        CRCs. Single-density bytes may be stored twice.
//   JV1  bare 256-byte sectors, 10 a track, one side.
//   JV3  2901 sector headers (cylinder, id, flags), a write-protect byte,
//        the data packed in header order; a second block of headers and
//        data may follow the first.
// A sector is found by its cylinder, side and the id in its ID field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vanto {

enum class disk_format : std::uint8_t { unknown, dmk, jv1, jv3 };

// What the page makes of a file by its contents: a load-module file, a disk
// image in a container read here, or a file that looks like a disk image
// (it starts 00H or FFH, which no record that places a byte does, and is
// at least a track long) in none of them.
enum class input_kind : std::uint8_t { load_module, disk_image, unknown_disk };

// `head` holds the first bytes of a file of `file_size` bytes: at least
// disk_head_size of them, or the whole file if it is shorter.
inline constexpr std::size_t disk_head_size = 8704;
input_kind classify_input(const std::uint8_t* head, std::size_t head_size,
                          std::size_t file_size);

disk_format detect_disk_format(const std::uint8_t* image, std::size_t size);

// CRC-16 of floppy controllers: polynomial 1021H, MSB first, from `crc`.
std::uint16_t floppy_crc(std::uint16_t crc, const std::uint8_t* data,
                         std::size_t count, std::size_t stride = 1);

// One sector as the container holds it. Byte i is data[i * stride]: a
// single-density DMK track may store every byte twice.
struct disk_sector {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t stride = 1;
  std::uint8_t mark = 0xFB;  // the data address mark: F8H/FAH on directories
  bool crc_error = false;    // the ID's or the data's CRC failed (DMK), or
                             // the image recorded a CRC error (JV3)
  std::uint8_t at(std::size_t i) const { return data[i * stride]; }
};

class disk_image {
 public:
  // `image` must outlive this object; its format is detected here.
  disk_image(const std::uint8_t* image, std::size_t size);

  disk_format format() const { return format_; }
  std::size_t size() const { return size_; }
  // Cylinders and sides as the container tells them: its header (DMK), its
  // size (JV1), the highest cylinder of its headers (JV3).
  std::size_t cylinders() const { return cylinders_; }
  std::size_t sides() const { return sides_; }

  // Finds the sector whose ID carries `id` on the given track. False when
  // the track or the sector is not in the image. A sector whose CRC fails
  // is found, marked crc_error, unless a good copy of it is on the track.
  bool find_sector(std::size_t cylinder, std::size_t side, std::uint8_t id,
                   disk_sector& sector) const;

 private:
  bool find_dmk(std::size_t cylinder, std::size_t side, std::uint8_t id,
                disk_sector& sector) const;
  bool find_jv3(std::size_t cylinder, std::size_t side, std::uint8_t id,
                disk_sector& sector) const;
  void count_jv3();

  const std::uint8_t* image_;
  std::size_t size_;
  disk_format format_;
  std::size_t cylinders_ = 0;
  std::size_t sides_ = 1;
  // JV3: where each block's headers and data start; 0 = no such block.
  std::size_t jv3_headers_[2] = {0, 0};
  std::size_t jv3_data_[2] = {0, 0};
  // JV3: for each cylinder and side, the first and last header of its
  // sectors (counted over both blocks) and the first one's data, so that a
  // lookup reads only the headers of its track and those between.
  struct jv3_track {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    bool any = false;
    std::size_t data = 0;
  };
  jv3_track jv3_tracks_[256 * 2] = {};
};

}  // namespace vanto
