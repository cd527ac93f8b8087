// What each container's reader gives the disk image's index: the sectors
// it holds, each with the place of its track and its ID field, after
// checking that its structure is what the container's own tools write.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_bytes.h"

namespace vanto {

struct sector_record {
  std::size_t track_cylinder = 0;  // where the track lies: 0 to 255
  std::size_t track_side = 0;      // 0 or 1
  std::uint8_t id_cylinder = 0;    // as its ID field says
  std::uint8_t id_side = 0;
  std::uint8_t id = 0;
  bool id_readable = true;    // false: its ID's CRC failed
  bool has_data = true;       // false: no data field could be read for it
  std::size_t data = 0;       // offset of its first byte
  std::size_t size_code = 1;  // 128 << size_code bytes
  std::size_t stride = 1;
  std::uint8_t mark = 0xFB;
  bool crc_error = false;
  // A DMK or TD0 data field whose CRC is left for the index to check where
  // it matters (a sector read, or one of two copies), with
  // dmk_data_crc_good or td0_data_crc_good: most of an image's sectors are
  // never read.
  bool crc_unchecked = false;
  bool double_density = false;
};

class sector_visitor {
 public:
  virtual void visit(const sector_record& sector) = 0;
  // False when only the sectors' places count: their data fields need not
  // be looked for, nor their CRCs checked.
  virtual bool needs_data() const { return true; }

 protected:
  ~sector_visitor() = default;
};

// What a container cut short lacks: the bytes its structure counts past
// the file's end and, where sectors lost their data (JV3), the first.
struct container_cut {
  std::size_t missing_bytes = 0;
  bool sector_named = false;
  std::uint8_t cylinder = 0;
  std::uint8_t side = 0;
  std::uint8_t id = 0;
};

// The track places a container's header or sectors claim, and what a file
// cut short lacks of what its structure counts.
struct container_shape {
  std::size_t cylinders = 0;
  std::size_t sides = 1;
  container_cut cut;
};

// Each is false when the bytes are not of its container, and then may have
// visited some sectors; true when every sector was visited.
bool read_dmk(const std::uint8_t* image, std::size_t size,
              container_shape& shape, sector_visitor& visitor);
bool read_jv3(const std::uint8_t* image, std::size_t size,
              container_shape& shape, sector_visitor& visitor);
bool read_imd(const std::uint8_t* image, std::size_t size,
              container_shape& shape, sector_visitor& visitor);

// TD0 keeps no sector's bytes as they are (its data blocks are coded, and
// in its advanced form the whole file is compressed): expand_td0 checks
// the file and expands its sectors once into `room`, `used` bytes of it,
// false when the bytes are not a TD0 or do not fit; read_td0 visits the
// sectors expanded there, each one's data an offset into the room.
// The TD0 header's signature and CRC: evidence that the file is one, read
// or not.
bool td0_header_holds(const std::uint8_t* image, std::size_t size);
bool expand_td0(const std::uint8_t* image, std::size_t size, std::uint8_t* room,
                std::size_t capacity, std::size_t& used);
bool read_td0(const std::uint8_t* expanded, std::size_t size,
              container_shape& shape, sector_visitor& visitor);
// Whether the `size` bytes of an expanded sector at `data` are those whose
// CRC Teledisk took.
bool td0_data_crc_good(const std::uint8_t* data, std::size_t size);

// The bitstream and flux containers hold a track as it passes the head,
// not its sectors: their readers give each track's cells, which
// bit_cells.h decodes as a controller does.
enum class bitstream_kind : std::uint8_t { hfe, scp };

struct bitstream_shape {
  bitstream_kind kind = bitstream_kind::hfe;
  std::size_t tracks = 0;  // track places, from 0
  std::size_t sides = 1;
  std::size_t revolutions = 1;  // SCP: each track's, in turn
  std::uint8_t revision = 1;    // HFE: 1 or 3
  std::uint8_t encoding = 0;    // HFE: what its header says of its tracks
  std::size_t bit_rate = 0;     // HFE: kbit/s
  bool tpi96 = false;           // SCP: read in a 96 tpi drive
  std::size_t resolution = 1;   // SCP: ticks of 25 ns a flux unit counts
};

// Each is false when the bytes are not of its container: the signature,
// and a header whose tracks lie inside the file.
bool open_hfe(const std::uint8_t* image, std::size_t size,
              bitstream_shape& shape);
bool open_scp(const std::uint8_t* image, std::size_t size,
              bitstream_shape& shape);
// Whether the first scp_header_size bytes of a file hold an SCP header
// whose fields this reader takes (its sum and track table need the whole
// file).
inline constexpr std::size_t scp_header_size = 16;
bool scp_header_sound(const std::uint8_t* head, std::size_t size);

// An SCP file checked as its bytes pass, in order and in pieces of any
// size, as open_scp checks it whole: the header, the sum of every byte
// after it, and each track's header that the table points at. A file read
// a piece at a time is so known to be one before any of its tracks is read
// by offset.
class scp_check {
 public:
  static constexpr std::size_t entries = 168;
  // The header and the track table: what every read of a track consults.
  static constexpr std::size_t head_size = scp_header_size + 4 * entries;

  explicit scp_check(std::size_t file_size = 0) : size_(file_size) {}
  void take(const std::uint8_t* bytes, std::size_t count);
  // After the file's every byte: whether it is an SCP file this reader
  // takes, and then its shape.
  bool sound(bitstream_shape& shape) const;
  const std::uint8_t* head() const { return head_; }

 private:
  void read_table();
  void check_track(std::size_t index, std::size_t from, std::size_t to,
                   const std::uint8_t* bytes, std::size_t at);

  std::size_t size_;
  std::size_t received_ = 0;
  std::uint32_t sum_ = 0;
  std::uint8_t head_[head_size] = {};
  bool table_read_ = false;
  bool tracks_good_ = true;
  std::size_t revolutions_ = 0;
  std::size_t starts_[entries] = {};
  // The count and offset of the revolution entry a track's header is at.
  std::uint8_t entry_[entries][8] = {};
};
// The cells of one side of a track (HFE), or of one revolution of it
// (SCP), written to `cells` (at most `capacity` bytes); returns how many,
// 0 for a track the file does not hold.
std::size_t hfe_track_cells(const std::uint8_t* image,
                            const bitstream_shape& shape, std::size_t track,
                            std::size_t side, std::uint8_t* cells,
                            std::size_t capacity);
// More flux values than a revolution of any drive holds: a revolution
// claiming more is read to there.
inline constexpr std::size_t scp_revolution_flux = 256 * 1024;
std::size_t scp_revolution_cells(file_bytes& file, const bitstream_shape& shape,
                                 std::size_t track, std::size_t side,
                                 std::size_t revolution, std::uint8_t* cells,
                                 std::size_t capacity);

// Whether the CRC stored after a DMK data field of `size` bytes holds:
// `mark` is its data address mark, each byte `stride` apart.
bool dmk_data_crc_good(const std::uint8_t* mark, std::size_t size,
                       std::size_t stride, bool double_density);

}  // namespace vanto
