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

// Its first number is read whatever the pattern: VANTO.COM is smaller
// for it.
bool write_pattern(byte_sink& sink, const char* pattern,
                   const std::size_t* numbers, std::string_view name) {
  char line[192];
  std::size_t length = 0;
  const auto add = [&](std::string_view text) {
    for (const char c : text)
      if (length < sizeof line) line[length++] = c;
  };
  const std::size_t first = numbers[0];
  std::size_t last = 0;
  for (; *pattern != '\0'; ++pattern) {
    const char mark = *pattern;
    if (mark == '#' || mark == '$') {
      last = *numbers++;
      const bool address = mark == '$';
      add(digits_of(last, address ? 16 : 10, address ? address_digit_count : 1)
              .view());
      if (address) add("H");
    } else if (mark == '*') {
      if (last != 1) add("s");
    } else if (mark == '@') {
      add(first == 1 ? "was" : "were");
    } else if (mark == '%') {
      add(name);
    } else {
      add({pattern, 1});
    }
  }
  return sink.write(reinterpret_cast<const std::uint8_t*>(line), length);
}

bool text_room::write(const std::uint8_t* data, std::size_t size) {
  if (size > capacity_ - length_) return false;
  for (std::size_t i = 0; i < size; ++i) room_[length_++] = data[i];
  return true;
}

}  // namespace vanto
