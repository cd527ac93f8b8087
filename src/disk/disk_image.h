// The containers that TRS-80 emulators and disk tools keep floppy disks in,
// read over a byte view of the whole image file:
//   DMK  a 16-byte header, then each track as its raw bytes: a table of
//        pointers to the ID marks, the IDs and data fields with their
//        CRCs. Single-density bytes may be stored twice.
//   JV1  bare 256-byte sectors, 10 a track, one side.
//   JV3  2901 sector headers (cylinder, id, flags), a write-protect byte,
//        the data packed in header order; a second block of headers and
//        data may follow the first.
//   IMD  a text header, then each track: its mode, place, sector ids (and
//        the cylinder and side of each ID where they differ from the
//        place), and one record a sector, whole or as one repeated byte.
//   TD0  Teledisk: a header, each track's sectors with their IDs and
//        flags, their data raw, as a repeated pattern or as runs; in its
//        advanced form all but the header compressed.
//   a raw sector dump: bare 256-byte sectors, track after track, its
//        layout told only by the directory on it (see disk_identity.h).
//   HFE  each track's cells, MFM or FM, as floppy emulators send them.
//   SCP  each track's flux, as a drive's head met it, one revolution or
//        more (see bitstream_disk.h).
// A sector is found as a floppy controller finds it: on the track where
// the head stands, by the cylinder, side and id in its ID field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitstream_disk.h"
#include "byte_stream.h"

namespace vanto {

enum class disk_format : std::uint8_t {
  unknown,
  dmk,
  jv1,
  jv3,
  imd,
  raw,
  td0,
  hfe,
  scp
};

// The largest image the page takes whole into memory.
inline constexpr std::size_t largest_disk_image = 16 * 1024 * 1024;
// The largest SCP file read: flux of many revolutions of 84 tracks, of
// which only the tracks a file needs are decoded.
inline constexpr std::size_t largest_flux_image = 100 * 1024 * 1024;

// CRC-16 of floppy controllers: polynomial 1021H, MSB first, from `crc`.
std::uint16_t floppy_crc(std::uint16_t crc, const std::uint8_t* data,
                         std::size_t count, std::size_t stride = 1);

// One sector as the container holds it. Byte i is data[i * stride]: a
// single-density DMK track may store every byte twice, and an IMD sector
// of one repeated byte stores it once (stride 0).
struct disk_sector {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t stride = 1;
  std::uint8_t mark = 0xFB;  // the data address mark: F8H/FAH on directories
  bool crc_error = false;    // the ID's or the data's CRC failed (DMK), or
                             // the image recorded a CRC error (JV3, IMD)
  std::uint8_t at(std::size_t i) const { return data[i * stride]; }
};

// The layout of a raw sector dump, which its bytes do not tell.
struct dump_layout {
  std::size_t cylinders = 0;
  std::size_t sides = 1;
  std::size_t sectors_per_track = 10;
};

// The cylinder and side an ID field names.
struct named_place {
  std::size_t cylinder = 0;
  std::size_t side = 0;
};

// How the ID fields of the whole image number its tracks against the
// places they lie at. Decided once from every track, never per sector.
struct track_numbering {
  // Cylinder c lies on track 2c (a 40-track disk read in an 80-track
  // drive).
  bool double_stepped = false;
  std::uint8_t side_id[2] = {0, 1};  // what each head's IDs call their side
  // False: no rule is the image's, as many tracks or IDs following one as
  // another.
  bool consistent = true;
  // False: the only head's IDs name sides at random, as a controller that
  // compares no side reads them.
  bool sides_compared = true;
  bool heads_seen[2] = {false, false};  // IDs were read under each head
  bool as_placed() const {
    return !double_stepped && side_id[0] == 0 && side_id[1] == 1;
  }
};

// One sector of an indexed container: where its data lies and its ID.
// Left unset when made without braces, so that the index's room is not
// cleared for every image: only the entries a reader fills are read.
struct sector_entry {
  std::uint32_t data;  // offset of its first byte in the image, and
                       // flags above it: see disk_image.cpp
  std::uint8_t id;
  std::uint8_t id_cylinder;
  std::uint8_t id_side;
  std::uint8_t info;  // see disk_image.cpp
};

class disk_image {
 public:
  static constexpr std::size_t track_places = 256 * 2;
  // More sectors than any floppy holds; a container claiming more is not
  // taken.
  static constexpr std::size_t index_capacity = 65536;
  // Room for the sectors of a container that does not keep them as they
  // are (TD0): more than the largest floppy disk holds.
  static constexpr std::size_t expanded_capacity = 4 * 1024 * 1024;

  disk_image() = default;
  // `image` must outlive this object; its container is detected here, by
  // its structure: DMK, JV3, IMD and TD0, then JV1 (its first bytes a boot
  // sector's, its length whole tracks).
  disk_image(const std::uint8_t* image, std::size_t size) { open(image, size); }
  disk_image(const disk_image&) = delete;
  disk_image& operator=(const disk_image&) = delete;

  void open(const std::uint8_t* image, std::size_t size);
  // An SCP file read by offset, checked before (scp_check); `again`: the
  // same file once more after its bytes came, its tracks decoded so far
  // kept. `file` must outlive this object.
  void open_flux(file_bytes& file, const bitstream_shape& shape, bool again);
  // Reads the image as a raw sector dump of the given layout, which must
  // account for its every byte.
  bool open_dump(const std::uint8_t* image, std::size_t size,
                 const dump_layout& layout);

  disk_format format() const { return format_; }
  // A TD0 in Teledisk's advanced form, all but its header compressed.
  bool compressed() const { return compressed_; }
  // A container whose header proves it but whose tracks cannot all be read
  // (a TD0 whose track or sector fails its check, or that is cut short):
  // it holds no sector.
  bool damaged() const { return damaged_; }
  // The bytes its sectors are held in: the file's, or a TD0's expanded.
  std::size_t size() const { return size_; }
  // Cylinders and sides as the container tells them: its header (DMK), its
  // size (JV1, raw), the highest cylinder and side of its sectors (JV3,
  // IMD). A double-stepped image has half the cylinders of its tracks.
  std::size_t cylinders() const { return cylinders_; }
  std::size_t sides() const { return sides_; }
  const track_numbering& numbering() const { return numbering_; }
  // The HFE or SCP file's own reader: its shape and what it could not read.
  const bitstream_disk& bitstream() const { return bitstream_; }
  std::size_t sectors_per_track() const { return dump_.sectors_per_track; }
  const container_cut& cut() const { return cut_; }

  // Whether the track where the head stands for this cylinder and side
  // holds IDs, none of them naming it, as the image's numbering reads
  // them: then `named` receives what its first ID names.
  bool track_names_otherwise(std::size_t cylinder, std::size_t side,
                             named_place& named) const;

  // Finds the sector whose ID carries this cylinder, side and id, on the
  // track where a controller's head would stand for them. False when the
  // track or the sector is not in the image. Of several copies, the first
  // on the track; a sector whose CRC fails is found, marked crc_error,
  // unless a good copy of it is on the track.
  bool find_sector(std::size_t cylinder, std::size_t side, std::uint8_t id,
                   disk_sector& sector) const;

 private:
  void forget(const std::uint8_t* image, std::size_t size);
  bool index_container(disk_format format);
  bool open_td0();
  bool open_bitstream();
  void take_bitstream_shape();
  void decide_numbering();
  bool find_indexed(std::size_t cylinder, std::size_t side, std::uint8_t id,
                    disk_sector& sector) const;
  bool crc_error(const sector_entry& entry) const;
  std::size_t keep_best_copies(sector_entry* entries, std::size_t count);
  const sector_entry* track_place(std::size_t cylinder, std::size_t side,
                                  const sector_entry*& end) const;

  struct track_range {
    std::uint32_t first = 0;
    std::uint16_t count = 0;
  };

  const std::uint8_t* image_ = nullptr;
  std::size_t size_ = 0;
  // Where the sectors' data offsets point: the image, or the expanded room.
  const std::uint8_t* sector_bytes_ = nullptr;
  std::size_t expanded_size_ = 0;
  disk_format format_ = disk_format::unknown;
  bool compressed_ = false;
  bool damaged_ = false;
  std::size_t cylinders_ = 0;
  std::size_t sides_ = 1;
  std::size_t tracks_ = 0;  // track places, before double stepping
  dump_layout dump_;
  track_numbering numbering_;
  container_cut cut_;
  track_range tracks_index_[track_places] = {};
  sector_entry entries_[index_capacity];
  std::uint8_t expanded_[expanded_capacity];
  // A lookup decodes the track it needs.
  mutable bitstream_disk bitstream_;
};

// What the page says of the container: "DMK, 40 cylinders, one side".
bool write_disk_description(byte_sink& sink, const disk_image& disk);
// A note on an image whose ID fields number its tracks otherwise than they
// lie, or nothing: "its 40 cylinders lie on every other track, as a
// 40-track disk read in an 80-track drive".
bool needs_numbering_note(const disk_image& disk);
bool write_numbering_note(byte_sink& sink, const disk_image& disk);
// A note on a container cut short, or nothing: "the image is cut short:
// its header counts 6400 bytes more than the file holds".
bool write_cut_note(byte_sink& sink, const disk_image& disk);

}  // namespace vanto
