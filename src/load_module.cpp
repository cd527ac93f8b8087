#include "load_module.h"

#include <algorithm>
#include <array>

namespace vanto {

namespace {

enum record_type : int {
  load_block = 1,
  transfer_address = 2,
  module_header = 5,
};

constexpr std::size_t max_block_data = 256;

// The decoder reads a byte or a field at a time, so it takes the stream's
// lock once for the whole call and then uses the unlocked calls, which cost
// a few instructions per byte instead of a function call and a lock.
#if defined(_WIN32)
class stream_lock {
 public:
  explicit stream_lock(std::FILE* stream) : stream_(stream) {
    _lock_file(stream_);
  }
  ~stream_lock() { _unlock_file(stream_); }
  stream_lock(const stream_lock&) = delete;
  stream_lock& operator=(const stream_lock&) = delete;

 private:
  std::FILE* stream_;
};
int next_byte(std::FILE* stream) { return _getc_nolock(stream); }
std::size_t read_bytes(std::uint8_t* into, std::size_t count,
                       std::FILE* stream) {
  return std::fread(into, 1, count, stream);  // msvcrt has no _fread_nolock
}
#else
class stream_lock {
 public:
  explicit stream_lock(std::FILE* stream) : stream_(stream) {
    flockfile(stream_);
  }
  ~stream_lock() { funlockfile(stream_); }
  stream_lock(const stream_lock&) = delete;
  stream_lock& operator=(const stream_lock&) = delete;

 private:
  std::FILE* stream_;
};
int next_byte(std::FILE* stream) { return getc_unlocked(stream); }
std::size_t read_bytes(std::uint8_t* into, std::size_t count,
                       std::FILE* stream) {
#if defined(__GLIBC__)
  return fread_unlocked(into, 1, count, stream);
#else
  std::size_t got = 0;
  for (int byte = 0; got < count && (byte = getc_unlocked(stream)) != EOF;)
    into[got++] = static_cast<std::uint8_t>(byte);
  return got;
#endif
}
#endif

// Says why a read came up short.
load_outcome short_read_outcome(std::FILE* input) {
  return std::ferror(input) ? load_outcome::read_error
                            : load_outcome::end_of_input;
}

bool skip_bytes(std::FILE* input, std::size_t count) {
  std::array<std::uint8_t, max_block_data> discard;
  return read_bytes(discard.data(), count, input) == count;
}

// Reads a block's data straight into the image; the part that lies beyond
// the image is read and dropped. Addresses do not wrap at 64K: a block that
// runs past FFFFH only runs further out of the image.
bool place_block_data(std::FILE* input, rom_image& image, std::size_t address,
                      std::size_t count) {
  const std::size_t inside =
      address < image.size() ? std::min(count, image.size() - address) : 0;
  if (inside > 0 && read_bytes(image.data() + address, inside, input) != inside)
    return false;
  return skip_bytes(input, count - inside);
}

bool read_load_block(std::FILE* input, rom_image& image, std::uint8_t length) {
  const int low = next_byte(input);
  if (low == EOF) return false;
  const int high = next_byte(input);
  if (high == EOF) return false;
  const auto address =
      static_cast<std::size_t>(low) | (static_cast<std::size_t>(high) << 8);
  return place_block_data(input, image, address, load_block_data_count(length));
}

}  // namespace

std::size_t load_block_data_count(std::uint8_t length) {
  return length >= 3 ? std::size_t{length} - 2 : std::size_t{length} + 254;
}

load_outcome load_records(std::FILE* input, rom_image& image) {
  const stream_lock lock(input);
  for (;;) {
    const int type = next_byte(input);
    if (type == EOF) return short_read_outcome(input);
    const int length = next_byte(input);
    if (length == EOF) return short_read_outcome(input);
    bool complete = false;
    switch (type) {
      case load_block:
        complete =
            read_load_block(input, image, static_cast<std::uint8_t>(length));
        break;
      case transfer_address:
      case module_header:
        complete = skip_bytes(input, static_cast<std::size_t>(length));
        break;
      default:
        return load_outcome::unknown_record;
    }
    if (!complete) return short_read_outcome(input);
  }
}

}  // namespace vanto
