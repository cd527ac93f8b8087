// Text made without allocation: numbers written as digits, and a sink that
// keeps what it is given in room of a fixed size, for the sentences, notes
// and listings that are shown rather than written to a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_stream.h"

namespace vanto {

// A number's digits, the most significant first, at the end of its room.
struct number_text {
  // Room for the largest std::size_t in decimal with its separators. Left
  // uncleared: only the digits are ever read, and VANTO.COM is smaller
  // without the clearing.
  std::array<char, 28> text;
  std::size_t first = text.size();
  std::string_view view() const {
    return {text.data() + first, text.size() - first};
  }
};

// `value` in `base` (10 or 16, capital letters), with leading zeros up to
// `least_digits`, and with `separator`, unless it is '\0', between groups
// of three digits: "14,587".
number_text digits_of(std::size_t value, unsigned base = 10,
                      std::size_t least_digits = 1, char separator = '\0');

// Writes `pattern` in one write, with '#' for the next of `numbers` in
// decimal, '$' for the next in hexadecimal as an address ("5200H"), '*' for
// an "s" unless the number before it is 1, '@' for "was" or "were" by the
// first number, and '%' for `name`. One pattern a sentence keeps the
// program small, as it must be on DOS. `numbers` holds at least one
// number, even for a pattern without any.
bool write_pattern(byte_sink& sink, const char* pattern,
                   const std::size_t* numbers, std::string_view name = {});
// An address as the TRS-80's manuals write it, four hexadecimal digits
// (the "H" after them is the caller's): "5200".
inline constexpr std::size_t address_digit_count = 4;
inline number_text address_digits(std::size_t address) {
  return digits_of(address, 16, address_digit_count);
}

// Keeps what it is given in room that its owner holds; a write that does
// not fit takes nothing and fails.
class text_room : public byte_sink {
 public:
  text_room(std::uint8_t* room, std::size_t capacity)
      : room_(room), capacity_(capacity) {}
  text_room(const text_room&) = delete;
  text_room& operator=(const text_room&) = delete;

  bool write(const std::uint8_t* data, std::size_t size) override;
  // Adds `text` when it fits, for text made a piece at a time whose room
  // is sized for the longest.
  text_room& operator<<(std::string_view text) {
    write_text(*this, text);
    return *this;
  }
  const std::uint8_t* data() const { return room_; }
  std::size_t size() const { return length_; }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(room_), length_};
  }
  void clear() { length_ = 0; }

 private:
  std::uint8_t* room_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

// The room comes first, so that it is there when text_room takes it.
template <std::size_t capacity>
struct fixed_room {
  std::array<std::uint8_t, capacity> room{};
};

// A text_room with room of its own, `capacity` bytes.
template <std::size_t capacity>
class fixed_text final : private fixed_room<capacity>, public text_room {
 public:
  fixed_text() : text_room(this->room.data(), capacity) {}
};

}  // namespace vanto
