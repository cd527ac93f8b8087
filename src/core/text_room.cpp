#include "text_room.h"

namespace vanto {

// Out of line: one copy for every caller keeps VANTO.COM smaller.
[[gnu::noinline]] number_text digits_of(std::size_t value, unsigned base,
                                        std::size_t least_digits,
                                        char separator) {
  // Written from the end of the room backwards; a digit and a separator
  // always fit before the room's start, however many digits are asked for.
  number_text number;
  std::size_t written = 0;
  do {
    if (separator != '\0' && written > 0 && written % 3 == 0)
      number.text[--number.first] = separator;
    number.text[--number.first] = "0123456789ABCDEF"[value % base];
    value /= base;
    ++written;
  } while ((value > 0 || written < least_digits) && number.first >= 2);
  return number;
}

bool text_room::write(const std::uint8_t* data, std::size_t size) {
  if (size > capacity_ - length_) return false;
  for (std::size_t i = 0; i < size; ++i) room_[length_++] = data[i];
  return true;
}

}  // namespace vanto
