// The sectors of an HFE or SCP file, decoded a track at a time as they are
// asked for: reading a file off the disk decodes the directory's tracks
// and the file's, not every track the image holds. The decoded tracks are
// kept while there is room, and all let go when there is not; a sector is
// valid until the next lookup.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_stream.h"
#include "disk_containers.h"
#include "file_bytes.h"

namespace vanto {

struct disk_sector;
struct decoded_sector;

class bitstream_disk {
 public:
  static constexpr std::size_t track_places = 256 * 2;
  static constexpr std::size_t copy_capacity = 8192;
  static constexpr std::size_t data_capacity = 256 * 1024;
  // A revolution's cells: more than a 360 rpm drive's at 500 kbit/s.
  static constexpr std::size_t cell_capacity = 64 * 1024;

  // Whether the bytes are an HFE or SCP file; if so, tracks 0 and 2 are
  // decoded to tell how the IDs number them.
  bool open(const std::uint8_t* image, std::size_t size);
  // The same for an SCP file read by offset, checked before (scp_check);
  // `again`: the same file once more, after it was waiting for bytes,
  // whose tracks decoded so far are kept.
  void open_flux(file_bytes& file, const bitstream_shape& shape, bool again);
  const bitstream_shape& shape() const { return shape_; }
  bool double_stepped() const { return double_stepped_; }
  std::uint8_t side_id(std::size_t side) const { return side_id_[side]; }

  // The sector whose ID names `id_cylinder`, `id_side` and `id` on track
  // `track` of head `side`: the first copy whose CRCs hold, else the
  // first. A track whose IDs break the numbering decided at the start
  // holds none.
  bool find(std::size_t track, std::size_t side, std::uint8_t id,
            std::uint8_t id_cylinder, std::uint8_t id_side,
            disk_sector& sector);

  // "HFE bitstream, MFM at 250 kbit/s", "SCP flux, 2 revolutions, 96 tpi".
  bool write_description(byte_sink& sink) const;
  // What the lookups so far found unreadable: a track that gave no
  // sector, a revolution on which a sector read on another failed.
  bool has_notes() const;
  bool write_notes(byte_sink& sink) const;

 private:
  struct copy {
    std::uint32_t data;  // offset in data_
    std::uint8_t cylinder;
    std::uint8_t side;
    std::uint8_t id;
    std::uint8_t size_code;
    std::uint8_t mark;
    std::uint8_t revolution;
    bool has_data;
    bool good;
  };
  struct track_state {
    std::uint16_t first = 0;
    std::uint16_t count = 0;
    bool decoded = false;
    bool asked = false;                   // a lookup wanted it
    bool no_sector = false;               // it gave no readable ID
    bool broken = false;                  // its IDs number it by another rule
    std::uint8_t failed_revolutions = 0;  // a bit each, the first 8
  };
  class track_sink;

  void forget_tracks();
  void decide_numbering();
  track_state& decode(std::size_t track, std::size_t side);
  void let_go();
  void add(track_state& state, const decoded_sector& sector,
           std::size_t revolution);
  void note_failed_revolutions(track_state& state);
  void check_numbering(track_state& state, std::size_t track);

  const std::uint8_t* image_ = nullptr;
  whole_file whole_;
  file_bytes* file_ = &whole_;
  bitstream_shape shape_;
  bool double_stepped_ = false;
  bool deciding_ = false;
  std::uint8_t side_id_[2] = {0, 1};
  track_state tracks_[track_places] = {};
  // Written before they are read: left as they are when one is made, so
  // that making a disk image costs no clearing of them.
  copy copies_[copy_capacity];
  std::size_t copy_count_ = 0;
  std::size_t data_used_ = 0;
  std::uint8_t data_[data_capacity];
  std::uint8_t cells_[cell_capacity];
};

}  // namespace vanto
