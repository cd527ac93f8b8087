#include "reference_decoder.h"

namespace vanto::fuzzing {

load_outcome decode_by_the_rules(const std::uint8_t* data, std::size_t size,
                                 rom_image& image) {
  std::size_t at = 0;
  const auto left = [&] { return size - at; };
  for (;;) {
    // The two header bytes come in one read; fewer than two end it.
    if (left() < 2) return load_outcome::end_of_input;
    const std::uint8_t type = data[at];
    const std::uint8_t length = data[at + 1];
    at += 2;
    if (type == 1) {
      // The length counts the address too; 0, 1 and 2 stand for 256 to 258.
      const std::size_t count = length <= 2 ? length + 254u : length - 2u;
      if (left() < 2) return load_outcome::end_of_input;
      const std::size_t address =
          data[at] | static_cast<std::size_t>(data[at + 1]) << 8;
      at += 2;
      for (std::size_t i = 0; i < count && left() > 0; ++i, ++at)
        if (address + i < rom_image_size) image[address + i] = data[at];
    } else if (type == 2 || type == 5) {
      for (std::size_t i = 0; i < length && left() > 0; ++i) ++at;
    } else {
      return load_outcome::unknown_record;
    }
  }
}

}  // namespace vanto::fuzzing
