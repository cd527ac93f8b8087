// What a MODELA.III that gave the programs no load block is, when the page
// would read it: a disk image or an archive (zip, gzip, tar), told by the
// same evidence the page tells them by. The Linux and Windows programs say so
// in place of the load note; they still build from it as from any load module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_stream.h"
#include "disk_image.h"
#include "ldos_directory.h"
#include "load_module.h"
#include "report.h"

namespace vanto {

// A disk image's index is large: its owner keeps it where it has room.
struct identity_room {
  disk_image disk;
  ldos_directory directory{disk};
};

// Writes the note's sentence for `bytes`, the whole input named `input`,
// and returns true when they are a disk image or an archive: "MODELA.III
// is a DMK disk image, not a load module; the page (vanto.html) builds
// TRS80.ROM from the MODELA/III file on it". False: the load note stands.
bool write_identity_note(byte_sink& sink, const std::uint8_t* bytes,
                         std::size_t size, std::string_view input,
                         identity_room& room);

}  // namespace vanto
