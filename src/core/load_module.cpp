#include "load_module.h"

#include <algorithm>

namespace vanto {

namespace {

#if defined(VANTO_SMALL_CODE)
constexpr bool small_code = true;
#else
constexpr bool small_code = false;
#endif

}  // namespace

std::size_t load_block_data_count(std::uint8_t length) {
  return length >= 3 ? std::size_t{length} - 2 : std::size_t{length} + 254;
}

void load_decoder::start_block(std::uint8_t length) {
  remaining_ = load_block_data_count(length);
  block_counted_ = false;
}

void load_decoder::start_record(std::uint8_t length) {
  switch (type_) {
    case load_block:
      start_block(length);
      step_ = step::address_low;
      return;
    case transfer_address:
    case module_header:
      remaining_ = length;
      step_ = remaining_ > 0 ? step::skip : step::type;
      return;
    default:
      step_ = step::stopped;
      return;
  }
}

// Places as much of the block's data as the piece holds; the part that lies
// beyond the image is used up and dropped.
std::size_t load_decoder::take_data(const std::uint8_t* data,
                                    std::size_t size) {
  const std::size_t count = std::min(size, remaining_);
  std::size_t inside = 0;
  if (address_ < image_.size()) {
    inside = std::min(count, image_.size() - address_);
    std::copy_n(data, inside, image_.data() + address_);
    if (coverage_ != nullptr) coverage_->mark(address_, inside);
  }
  summary_.bytes_placed += inside;
  if (inside < count) count_dropped(address_ + inside, count - inside);
  address_ += count;
  remaining_ -= count;
  if (remaining_ == 0) step_ = step::type;
  return count;
}

// `count` bytes of a block from address `first` on lie beyond the image.
void load_decoder::count_dropped(std::size_t first, std::size_t count) {
  const std::size_t last = first + count - 1;
  if (summary_.bytes_dropped == 0 || first < summary_.lowest_dropped)
    summary_.lowest_dropped = first;
  if (last > summary_.highest_dropped) summary_.highest_dropped = last;
  summary_.bytes_dropped += count;
  if (!block_counted_) ++summary_.blocks_dropped;
  block_counted_ = true;
}

// Records that lie whole in the piece, decoded without stepping through the
// states byte by byte: most records are a few bytes long, and most pieces
// are large. Stops at the first record that runs past the piece's end, which
// the states then take up.
std::size_t load_decoder::feed_whole_records(const std::uint8_t* data,
                                             std::size_t size) {
  std::size_t used = 0;
  while (size - used >= 2) {
    // Empty headers and transfer records step by a fixed two bytes: where
    // the next record starts then does not wait for this one's bytes.
    while (size - used >= 2 && data[used + 1] == 0 &&
           (data[used] == module_header || data[used] == transfer_address))
      used += 2;
    if (size - used < 2) break;
    const std::uint8_t type = data[used];
    const std::uint8_t length = data[used + 1];
    if (type == transfer_address || type == module_header) {
      if (size - used - 2 < length) break;
      used += 2 + std::size_t{length};
    } else if (type == load_block) {
      if (size - used < 4) break;
      address_ = std::size_t{data[used + 2]} | std::size_t{data[used + 3]} << 8;
      start_block(length);
      step_ = step::data;
      used += 4;
      used += take_data(data + used, size - used);
      if (step_ != step::type) break;  // the data runs on into the next piece
    } else {
      step_ = step::stopped;
      return used + 2;
    }
  }
  return used;
}

std::size_t load_decoder::feed(const std::uint8_t* data, std::size_t size) {
  std::size_t used = 0;
  while (used < size) {
    // A program that must be small (VANTO.COM) decodes every record by the
    // states alone: the same result, a little slower.
    if (!small_code && step_ == step::type) {
      used += feed_whole_records(data + used, size - used);
      if (used == size || step_ != step::type) continue;
    }
    switch (step_) {
      case step::type:
        type_ = data[used++];
        step_ = step::length;
        break;
      case step::length:
        start_record(data[used++]);
        break;
      case step::address_low:
        address_ = data[used++];
        step_ = step::address_high;
        break;
      case step::address_high:
        address_ |= std::size_t{data[used++]} << 8;
        step_ = step::data;
        break;
      case step::data:
        used += take_data(data + used, size - used);
        break;
      case step::skip: {
        const std::size_t count = std::min(size - used, remaining_);
        used += count;
        remaining_ -= count;
        if (remaining_ == 0) step_ = step::type;
        break;
      }
      case step::stopped:
        return used;
    }
  }
  return used;
}

void load_decoder::finish_image() { set_fixed_bytes(image_); }

load_outcome load_decoder::outcome() const {
  return stopped() ? load_outcome::unknown_record : load_outcome::end_of_input;
}

namespace {

load_outcome read_records(byte_source& input, load_decoder& decoder,
                          std::uint8_t* buffer, std::size_t buffer_size,
                          load_summary* summary, bool as_rom) {
  for (;;) {
    const read_result got = input.read(buffer, buffer_size);
    decoder.feed(buffer, got.count);
    if (got.failed || got.count == 0 || decoder.stopped()) {
      if (summary != nullptr) *summary = decoder.summary();
      if (got.failed) return load_outcome::read_error;
      if (as_rom) decoder.finish_image();
      return decoder.outcome();
    }
  }
}

}  // namespace

load_outcome load_records(byte_source& input, rom_image& image,
                          std::uint8_t* buffer, std::size_t buffer_size,
                          image_coverage* coverage, load_summary* summary) {
  load_decoder decoder(image, coverage);
  return read_records(input, decoder, buffer, buffer_size, summary, false);
}

load_outcome load_rom_image(byte_source& input, rom_image& image,
                            std::uint8_t* buffer, std::size_t buffer_size,
                            load_summary* summary) {
  load_decoder decoder(image);
  return read_records(input, decoder, buffer, buffer_size, summary, true);
}

}  // namespace vanto
