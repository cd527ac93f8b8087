#include "load_module.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vanto {

namespace {

enum record_type : int {
  load_block = 1,
  transfer_address = 2,
  module_header = 5,
};

// Reads the input in large chunks and hands it out a byte or a field at a
// time: most records are a few bytes long, and a library call for each
// would cost more than decoding it.
class chunked_input {
 public:
  explicit chunked_input(std::FILE* stream) : stream_(stream) {}

  // The next byte, or -1 when the input has no more.
  int next_byte() {
    if (position_ == end_ && !refill()) return -1;
    return chunk_[position_++];
  }

  // Moves up to `count` bytes to `into`, or drops them when `into` is null.
  // Returns how many there were.
  std::size_t take(std::uint8_t* into, std::size_t count) {
    std::size_t taken = 0;
    while (taken < count && (position_ < end_ || refill())) {
      const std::size_t part = std::min(count - taken, end_ - position_);
      if (into != nullptr) std::memcpy(into + taken, &chunk_[position_], part);
      position_ += part;
      taken += part;
    }
    return taken;
  }

  bool failed() const { return std::ferror(stream_) != 0; }

  // Steps the stream back over what was read ahead but not decoded, so that
  // it stands just past the last byte the decoder used. A pipe cannot step
  // back; nothing reads it afterwards, so that is no loss.
  void give_back_unread() {
    if (position_ < end_)
      std::fseek(stream_, -static_cast<long>(end_ - position_), SEEK_CUR);
    position_ = end_;
  }

 private:
  bool refill() {
    position_ = 0;
    end_ = std::fread(chunk_.data(), 1, chunk_.size(), stream_);
    return end_ > 0;
  }

  std::FILE* stream_;
  std::array<std::uint8_t, 64 * 1024> chunk_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
};

// Places a block's data in the image; the part that lies beyond the image is
// read and dropped. Addresses do not wrap at 64K: a block that runs past
// FFFFH only runs further out of the image.
bool place_block_data(chunked_input& input, rom_image& image,
                      std::size_t address, std::size_t count) {
  const std::size_t inside =
      address < image.size() ? std::min(count, image.size() - address) : 0;
  if (inside > 0 && input.take(image.data() + address, inside) != inside)
    return false;
  return input.take(nullptr, count - inside) == count - inside;
}

bool read_load_block(chunked_input& input, rom_image& image,
                     std::uint8_t length) {
  const int low = input.next_byte();
  if (low < 0) return false;
  const int high = input.next_byte();
  if (high < 0) return false;
  const auto address =
      static_cast<std::size_t>(low) | (static_cast<std::size_t>(high) << 8);
  return place_block_data(input, image, address, load_block_data_count(length));
}

// Decodes records until one cannot be read whole or is of an unknown type;
// says which.
bool decode_records(chunked_input& input, rom_image& image) {
  for (;;) {
    const int type = input.next_byte();
    if (type < 0) return false;
    const int length = input.next_byte();
    if (length < 0) return false;
    bool complete = false;
    switch (type) {
      case load_block:
        complete =
            read_load_block(input, image, static_cast<std::uint8_t>(length));
        break;
      case transfer_address:
      case module_header: {
        const auto count = static_cast<std::size_t>(length);
        complete = input.take(nullptr, count) == count;
        break;
      }
      default:
        return true;
    }
    if (!complete) return false;
  }
}

}  // namespace

std::size_t load_block_data_count(std::uint8_t length) {
  return length >= 3 ? std::size_t{length} - 2 : std::size_t{length} + 254;
}

load_outcome load_records(std::FILE* input, rom_image& image) {
  chunked_input chunks(input);
  const bool stopped_at_unknown_type = decode_records(chunks, image);
  chunks.give_back_unread();
  // An error is an error even where it struck in bytes read ahead of need:
  // the input was not read as it is.
  if (chunks.failed()) return load_outcome::read_error;
  return stopped_at_unknown_type ? load_outcome::unknown_record
                                 : load_outcome::end_of_input;
}

}  // namespace vanto
