// Reader for TRS-80 DOS load-module files (the format of /CMD files).
//
// A file is a plain sequence of records, each a type byte, a length byte L
// and a payload:
//   type 1  load block: a 2-byte load address (low byte first), then the
//           data. L counts the address too, and 0, 1, 2 stand for 256, 257,
//           258, so a block carries 1 to 256 data bytes.
//   type 2  transfer address, L bytes: read past. Later records still count.
//   type 5  module header, L bytes: read past.
//   other   ends the reading; its length byte is not used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "rom_image.h"

namespace vanto {

enum class load_outcome {
  end_of_input,    // the file ended, possibly inside a record
  unknown_record,  // a record type other than 1, 2 or 5 stopped the reading
  read_error,      // the stream reported an error that is not the end
};

// Number of data bytes in a load block whose length byte is `length`.
std::size_t load_block_data_count(std::uint8_t length);

// Decodes records from the input's current position into the image: each
// load block's data goes to the offset equal to its load address, later
// blocks overwriting earlier ones, and bytes that fall at offset
// rom_image_size or beyond are dropped. A record cut short by the end of the
// file keeps the bytes that came. The input is read ahead in large chunks;
// a stream that can seek is then stepped back to just past the last byte
// decoded. A read error anywhere in what was read is a read_error.
load_outcome load_records(std::FILE* input, rom_image& image);

}  // namespace vanto
