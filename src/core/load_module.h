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

#include "byte_stream.h"
#include "rom_image.h"

namespace vanto {

enum record_type : std::uint8_t {
  load_block = 1,
  transfer_address = 2,
  module_header = 5,
};

// A record type the reader reads on from: the first byte of any load-module
// file that gives a byte.
constexpr bool is_read_record_type(std::uint8_t type) {
  return type == load_block || type == transfer_address ||
         type == module_header;
}

enum class load_outcome {
  end_of_input,    // the file ended, possibly inside a record
  unknown_record,  // a record type other than 1, 2 or 5 stopped the reading
  read_error,      // the input reported an error that is not the end
};

// Where the data of the load blocks went: into the image, or dropped for
// lying at 3800H or beyond. Addresses run past FFFFH for a block that
// starts near the top.
struct load_summary {
  std::size_t bytes_placed = 0;
  std::size_t bytes_dropped = 0;
  std::size_t blocks_dropped = 0;  // load blocks with any byte dropped
  std::size_t lowest_dropped = 0;  // addresses of the bytes dropped
  std::size_t highest_dropped = 0;
};

// Number of data bytes in a load block whose length byte is `length`.
std::size_t load_block_data_count(std::uint8_t length);

// Decodes records handed over in pieces of any size, keeping its place in a
// record between pieces, so that each platform reads its file its own way.
// Each load block's data goes to the offset equal to its load address, later
// blocks overwriting earlier ones; bytes that fall at offset rom_image_size
// or beyond are dropped (addresses do not wrap at 64K). A record cut short
// by the end of the input keeps the bytes that came.
class load_decoder {
 public:
  // `coverage`, when given, learns which image bytes the blocks wrote.
  explicit load_decoder(rom_image& image, image_coverage* coverage = nullptr)
      : image_(image), coverage_(coverage) {}

  // Decodes the next piece of input. Returns how many of its bytes were
  // used: all of them, unless a record of unknown type stopped the reading
  // within the piece.
  std::size_t feed(const std::uint8_t* data, std::size_t size);

  bool stopped() const { return step_ == step::stopped; }
  const load_summary& summary() const { return summary_; }

  // How the reading ended, once the input has no more: end_of_input or
  // unknown_record.
  load_outcome outcome() const;

  // Makes the decoded image the ROM, once the input has no more: the fixed
  // bytes go over whatever the blocks wrote there.
  void finish_image();

 private:
  enum class step : std::uint8_t {
    type,
    length,
    address_low,
    address_high,
    data,
    skip,
    stopped,
  };

  void start_record(std::uint8_t length);
  void start_block(std::uint8_t length);
  void count_dropped(std::size_t first, std::size_t count);
  std::size_t feed_whole_records(const std::uint8_t* data, std::size_t size);
  std::size_t take_data(const std::uint8_t* data, std::size_t size);

  rom_image& image_;
  image_coverage* coverage_;
  step step_ = step::type;
  std::uint8_t type_ = 0;
  std::size_t address_ = 0;     // where the next data byte goes
  std::size_t remaining_ = 0;   // bytes of the record's data or payload left
  bool block_counted_ = false;  // among the blocks dropped already
  load_summary summary_;
};

// Reads `input` to its end through `buffer`, decoding as it goes. A read
// error is a read_error even where the bytes that came with it held the
// record that ended the reading: the input was not read as it is.
// `summary`, when given, receives where the blocks' data went.
load_outcome load_records(byte_source& input, rom_image& image,
                          std::uint8_t* buffer, std::size_t buffer_size,
                          image_coverage* coverage = nullptr,
                          load_summary* summary = nullptr);

// The same for the ROM's own file: an input read to its end, with no read
// error, leaves the finished image (see load_decoder::finish_image).
load_outcome load_rom_image(byte_source& input, rom_image& image,
                            std::uint8_t* buffer, std::size_t buffer_size,
                            load_summary* summary);

}  // namespace vanto
