// What a file is, told by its contents: a disk image only on evidence that
// a load-module file cannot give by chance, and a load-module file
// otherwise, read as the programs read MODELA.III.
//   - A file whose first byte is a record type that the reader reads on
//     from is a load-module file, whatever follows.
//   - DMK: its header counts the tracks the file holds, and IDs whose CRCs
//     hold are where its pointers say. IMD: its text header, and tracks
//     that account for every byte. TD0: its header's CRC; tracks that
//     cannot all be read then make a damaged image, refused by name. HFE:
//     its signature, and a track list inside the file. SCP: its signature,
//     the sum of its bytes, and track headers where its table says. JV3:
//     every sector in use has its data in the file, which ends where the
//     headers' data does, or inside the data of its last track's sectors (a
//     JV3 cut short).
//   - A raw sector dump of 35, 40 or 80 cylinders, one or two sides, 10
//     single- or 18 double-density sectors a track, has no structure of
//     its own: it is one only where the boot sector names a directory
//     cylinder and there the GAT gives that layout (a hash index that
//     matches the entries is preferred, and one that does not is told).
//     JV1 (whole 10-sector tracks, no more than a drive's, a boot sector
//     first) only after.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disk_image.h"
#include "ldos_directory.h"

namespace vanto {

// False when the first of the file's bytes (`head`, `head_size` of them)
// already make it a load-module file, or it is too large for a disk image
// (a flux image may be larger, once its first scp_header_size bytes show
// its header): then it can be read as it comes. True: the whole file must be
// read before open_disk_file tells.
bool may_be_disk_image(const std::uint8_t* head, std::size_t head_size,
                       std::size_t file_size);

// Opens `disk` and `directory` over the whole file. False: no disk image,
// to be read as a load-module file, and `disk` holds none. True: a disk
// image, `problem` saying whether its directory could be read.
bool open_disk_file(const std::uint8_t* bytes, std::size_t size,
                    disk_image& disk, ldos_directory& directory,
                    disk_problem& problem);

// The notes on an image open_disk_file opened, each where it applies,
// joined by "; ": how its IDs number its tracks, a container cut short, a
// raw dump's hash index that disagrees with its entries. Nothing is
// written when none applies.
bool write_disk_notes(byte_sink& sink, const disk_image& disk,
                      const ldos_directory& directory,
                      const disk_problem& problem);
// Whether write_disk_notes writes anything for an image opened whole.
bool has_disk_notes(const disk_image& disk, const ldos_directory& directory);

}  // namespace vanto
