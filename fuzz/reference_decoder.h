// A second decoder of load-module records, for the fuzz target to hold the
// real one against: a plain transcription of the record rules, over the
// whole input at once, with no fast path and no pieces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "load_module.h"
#include "rom_image.h"

namespace vanto::fuzzing {

load_outcome decode_by_the_rules(const std::uint8_t* data, std::size_t size,
                                 rom_image& image);

}  // namespace vanto::fuzzing
