// The directory of LDOS 5, LS-DOS 6 and TRSDOS 6 disks, read through a disk
// image's sectors: the boot sector names the directory's cylinder; there
// the granule allocation table (GAT) gives the disk's geometry, and from
// its third sector on come 32-byte entries. A file's primary entry holds
// its name, its exact length and up to four extents (runs of granules,
// which may cross cylinders); extension entries, linked one to the next,
// hold more. The hash index (HIT) is not needed to find them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_stream.h"
#include "disk_image.h"

namespace vanto {

// Why a disk or a file on it could not be read; each is one sentence to
// the user (write_disk_problem).
enum class disk_status : std::uint8_t {
  ok,
  unknown_format,               // in no container read here
  cpm_disk,                     // sectors from 1, not 256 bytes: CP/M
  pc_disk,                      // a PC's boot sector and parameter block
  other_dos,                    // another DOS's directory (version byte, ids)
  no_directory,                 // no boot sector or directory of the kind
  bad_geometry,                 // the GAT gives a layout the disk lacks
  directory_sector_missing,     // at `sector`
  directory_crc_error,          // at `sector`
  directory_track_misnumbered,  // at `sector`: the IDs of its track name
                                // `named`
  file_not_found,               // `file` is the name looked for
  file_sector_missing,          // `file`, at `sector`
  file_crc_error,               // `file`, at `sector`
  file_track_misnumbered,       // `file`, at `sector`: the IDs of its track
                                // name `named`
  extent_outside_disk,          // `file`; `sector.cylinder` past the disk
  extension_loop,               // `file`: its chain of extension entries loops
  broken_extension,             // `file` links to an entry that is no extension
  file_short,                   // `file`: its extents end before its length,
                                // `bytes`
  file_longer_than_image,       // `file` claims `bytes`, more than the whole
                                // image holds: its extents could only give
                                // them by reading sectors again
  no_room_for_file,             // `file` (`bytes` long) did not fit where it
                                // was read to
  inconsistent_numbering,       // the IDs number the tracks by no one rule
  damaged_image,                // a container its header proves, whose tracks
                                // cannot all be read (disk_image::damaged)
};

struct sector_address {
  std::size_t cylinder = 0;
  std::size_t side = 0;
  std::size_t sector = 0;
};

// A name as DOS shows it: "MODELA/III", the extension after a slash.
struct dos_file_name {
  std::array<char, 12> text{};
  std::size_t length = 0;
  std::string_view view() const { return {text.data(), length}; }
};

struct disk_problem {
  disk_status status = disk_status::ok;
  dos_file_name file;
  sector_address sector;
  sector_address named;   // what the IDs of the track at `sector` name
  std::size_t bytes = 0;  // a file's length
  bool ok() const { return status == disk_status::ok; }
};

// The sentence for `problem`, without a capital or a full stop, so that a
// caller can put it after the image's name: "a CP/M disk, whose files VANTO
// does not read".
bool write_disk_problem(byte_sink& sink, const disk_problem& problem);

struct disk_file {
  dos_file_name name;
  std::size_t size = 0;         // exact length in bytes
  std::uint8_t attributes = 0;  // of the primary entry: 40H SYS, 08H
                                // invisible, bits 0-2 protection
  std::uint8_t entry = 0;       // its directory entry code (DEC)
};

struct ldos_geometry {
  std::size_t directory_cylinder = 0;
  std::size_t sides = 0;  // from the GAT, not the container
  std::size_t sectors_per_track = 0;
  std::size_t sectors_per_granule = 0;
  std::size_t granules_per_cylinder = 0;
  std::size_t record_sectors = 0;  // directory sectors that hold entries
  std::uint8_t version = 0;        // 5xH LDOS 5, 6xH LS-DOS / TRSDOS 6
};

// Sectors a granule holds on a track of this many sectors: 10 (single
// density) 2 x 5, 18 (5" double) 3 x 6, 16 (8" single) 2 x 8, 30 (8"
// double) 3 x 10; 0 for any other count.
std::size_t sectors_per_granule_for(std::size_t sectors_per_track);

// Names as DOS matches them: letter case aside, a name of up to eight
// characters and an extension of up to three after "/" (or "."), each
// padded with blanks.
bool dos_name_matches(std::string_view wanted, const std::uint8_t* name11);

class ldos_directory {
 public:
  static constexpr std::size_t entry_count = 256;  // directory entry codes

  // `disk` must outlive this object.
  explicit ldos_directory(const disk_image& disk) : disk_(disk) {}

  // Finds and reads the directory; nothing else may be asked before this
  // succeeds.
  disk_problem open();
  const ldos_geometry& geometry() const { return geometry_; }
  // True when the hash index holds, for every file's entry, the hash of
  // its name, as the DOS keeps it: evidence, beside the GAT, that the
  // directory is one.
  bool hash_index_agrees() const;

  // True when entry code `entry` (0 to entry_count - 1) holds the primary
  // entry of a file, given in `file`. Entry-code order is the order DIR
  // lists in.
  bool file_at(std::size_t entry, disk_file& file) const;
  // The first file, in entry-code order, that `name` names.
  bool find(std::string_view name, disk_file& file) const;

  // Reads the file's bytes in order into `out`, a sector at a time. The
  // bytes written before a failure are not the whole file.
  disk_problem read(const disk_file& file, byte_sink& out) const;
  // The same, into `buffer`; `length` receives the bytes read.
  disk_problem read(const disk_file& file, std::uint8_t* buffer,
                    std::size_t capacity, std::size_t& length) const;

 private:
  disk_problem find_directory_cylinder();
  bool holds_cpm_directory() const;
  disk_problem read_geometry(const std::uint8_t* gat);
  disk_problem read_records();
  disk_problem not_found(bool of_directory, const dos_file_name& file,
                         const sector_address& at) const;
  bool directory_sector(std::size_t logical, disk_sector& sector,
                        sector_address& where) const;
  const std::uint8_t* entry_bytes(std::size_t entry) const;
  bool holds_entry(std::size_t entry) const;
  disk_problem read_granule(const disk_file& file, std::size_t granule,
                            std::size_t& remaining, byte_sink& out) const;

  const disk_image& disk_;
  ldos_geometry geometry_;
  std::array<std::uint8_t, 32 * 256> records_{};
};

}  // namespace vanto
