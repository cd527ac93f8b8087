/*
 * Checks number formatting by digits_of and the all-or-nothing writes of text_room, both through
 * fixed_text, which brings its own storage, and over an array the test owns. The texts are sized
 * to land exactly on the limit or just past it, where an off-by-one would show.
 */
#include "text_room.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace vanto {
namespace {

struct digits_case {
  std::size_t value;
  unsigned base;
  // Shorter numbers are padded with zeros to this many digits; longer ones are not cut, as 0xABCDE
  // with 4 shows.
  std::size_t least_digits;
  // '\0' means no grouping; another character goes between groups of three digits.
  char separator;
  std::string expected;
};

TEST(digits_of, writes_each_base_padding_and_grouping) {
  // The largest value needs the most digits and separators, and its text depends on the width of
  // size_t.
  const std::size_t largest = std::numeric_limits<std::size_t>::max();
  const std::string largest_grouped =
      sizeof(std::size_t) == 8 ? "18,446,744,073,709,551,615" : "4,294,967,295";
  const digits_case cases[] = {
      {0, 10, 1, '\0', "0"},
      {7, 10, 1, '\0', "7"},
      {14587, 10, 1, '\0', "14587"},
      {largest, 10, 1, '\0', std::to_string(largest)},
      {0, 16, 4, '\0', "0000"},
      {0x80, 16, 4, '\0', "0080"},
      {0x37FF, 16, 4, '\0', "37FF"},
      {0xABCDE, 16, 4, '\0', "ABCDE"},
      {0, 10, 1, ',', "0"},
      {999, 10, 1, ',', "999"},
      {1000, 10, 1, ',', "1,000"},
      {14587, 10, 1, ',', "14,587"},
      {1234567, 10, 1, ',', "1,234,567"},
      {largest, 10, 1, ',', largest_grouped},
  };
  for (const auto& c : cases)
    EXPECT_EQ(digits_of(c.value, c.base, c.least_digits, c.separator).view(),
              c.expected)
        << c.value << " in base " << c.base;
}

TEST(digits_of, stays_in_its_room_when_more_digits_are_asked_for_than_fit) {
  // The text is copied out because the returned object may last only to the end of this statement.
  const std::string digits(digits_of(5, 10, 1000).view());
  EXPECT_LE(digits.size(), number_text{}.text.size());
  EXPECT_EQ(digits.back(), '5');
  // Only the last character differs from '0', so the padding was cut and the digit kept.
  EXPECT_EQ(digits.find_first_not_of('0'), digits.size() - 1);
}

const std::uint8_t* bytes_of(const char* text) {
  return reinterpret_cast<const std::uint8_t*>(text);
}

TEST(text_room, keeps_what_fits_and_refuses_a_write_that_does_not_whole) {
  fixed_text<8> text;
  EXPECT_TRUE(text.write(bytes_of("ROM "), 4));
  // Four bytes are in use, so five more would make nine. Nothing of the refused write stays, which
  // leaves room for exactly four more.
  EXPECT_FALSE(text.write(bytes_of("image"), 5));
  EXPECT_EQ(text.view(), "ROM ");
  EXPECT_TRUE(text.write(bytes_of("made"), 4));
  EXPECT_EQ(text.view(), "ROM made");
  EXPECT_EQ(text.size(), 8u);
  EXPECT_FALSE(text.write(bytes_of("!"), 1));
  text.clear();
  EXPECT_EQ(text.view(), "");
  EXPECT_TRUE(text.write(bytes_of("again"), 5));
  EXPECT_EQ(text.view(), "again");
}

TEST(text_room, adds_pieces_that_fit_and_leaves_out_one_that_does_not) {
  // The first three pieces take 9 characters; the 16 of the fourth do not fit, but the 5 of the
  // last fill the room to exactly 14.
  fixed_text<14> text;
  text << "TRS80"
       << "."
       << "ROM"
       << " is far too long"
       << " made";
  EXPECT_EQ(text.view(), "TRS80.ROM made");
}

TEST(text_room, writes_into_the_room_its_owner_holds) {
  // The fourth byte lies outside the 3 given to text_room and would show a write past the end.
  std::uint8_t room[4] = {'-', '-', '-', '-'};
  text_room text(room, 3);
  EXPECT_TRUE(text.write(bytes_of("abc"), 3));
  EXPECT_FALSE(text.write(bytes_of("d"), 1));
  EXPECT_EQ(text.data(), room);
  EXPECT_EQ(std::string(room, room + 4), "abc-");
}

}  // namespace
}  // namespace vanto
