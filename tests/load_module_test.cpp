#include "load_module.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "allocation_counter.h"
#include "test_support.h"

namespace vanto {
namespace {

using testing::bytes;
using testing::concat;
using testing::load_block;
using testing::pattern;
using testing::record;

struct placed {
  std::size_t offset;
  bytes data;
};

// Filled by position in the table, so the order of the fields matters.
struct record_case {
  std::string name;
  bytes input;
  load_outcome outcome;
  std::vector<placed> expected;  // laid over a zero image, in order
};

void PrintTo(const record_case& test, std::ostream* out) { *out << test.name; }

// Later spans overwrite earlier ones, as later blocks do in the decoder. Nothing here checks
// bounds, so a span must end inside the image: the row that crosses 0x3800 lists just 16 of its 32
// bytes, from 0x37F0.
rom_image image_with(const std::vector<placed>& spans) {
  rom_image image{};
  for (const auto& span : spans)
    std::copy(span.data.begin(), span.data.end(),
              image.begin() + static_cast<std::ptrdiff_t>(span.offset));
  return image;
}

// `piece` is the size of the read buffer, and so the most that the decoder can get at once; the
// default takes each table row in one read.
rom_image decode(const bytes& input, load_outcome& outcome,
                 std::size_t piece = 64 * 1024) {
  rom_image image{};
  testing::memory_source source(input);
  std::vector<std::uint8_t> buffer(piece);
  outcome = load_records(source, image, buffer.data(), buffer.size());
  return image;
}

// 256 bytes is the most that one block can carry. The different second arguments tell the three
// apart, so a row can show whose bytes ended up where.
const bytes a = pattern(256, 0x11);
const bytes b = pattern(256, 0x52);
const bytes c = pattern(256, 0x93);

// `count` must not exceed the size of `data`, as the end iterator is not checked.
bytes first(const bytes& data, std::size_t count) {
  return bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count));
}

// In a type 1 record the length byte counts the two address bytes, low byte first, as well as the
// data: length 3 with 0x23, 0x01, 0xAB puts one byte at 0x0123. Lengths 0, 1 and 2 stand for 254,
// 255 and 256 data bytes. For types 2 and 5 the length is plain, and 0 means an empty record.
std::vector<record_case> record_cases() {
  using o = load_outcome;
  // Skipped payloads hold values such as 0x01, 0x02 and 0x05, which are record types themselves,
  // so a skip of the wrong size would start a false record. Blocks outside the image are followed
  // by one at 0x0040 to show that their data was still consumed. In
  // `block_past_ffff_does_not_wrap`, 32 bytes from 0xFFF0 would reach 0x0000 to 0x000F if the
  // address wrapped. An input that stops inside a record is still `end_of_input`: length 0x12
  // promises 16 data bytes, and the 5 that came stay placed.
  return {
      {"empty_input", {}, o::end_of_input, {}},
      {"lone_type_byte", {0x01}, o::end_of_input, {}},
      {"one_data_byte_with_length_3",
       record(1, 3, {0x23, 0x01, 0xAB}),
       o::end_of_input,
       {{0x0123, {0xAB}}}},
      {"length_0_carries_254_bytes",
       concat({record(1, 0, concat({{0x00, 0x01}, first(a, 254)})),
               load_block(0x0300, {0xEE})}),
       o::end_of_input,
       {{0x0100, first(a, 254)}, {0x0300, {0xEE}}}},
      {"length_1_carries_255_bytes",
       concat({record(1, 1, concat({{0x00, 0x01}, first(a, 255)})),
               load_block(0x0300, {0xEE})}),
       o::end_of_input,
       {{0x0100, first(a, 255)}, {0x0300, {0xEE}}}},
      {"length_2_at_0000_fills_0_to_255",
       record(1, 2, concat({{0x00, 0x00}, a})),
       o::end_of_input,
       {{0, a}}},
      {"length_255_carries_253_bytes",
       record(1, 255, concat({{0x00, 0x20}, first(b, 253)})),
       o::end_of_input,
       {{0x2000, first(b, 253)}}},
      {"module_header_with_length_0_then_block",
       concat({record(5, 0, {}), load_block(0x2200, first(a, 8))}),
       o::end_of_input,
       {{0x2200, first(a, 8)}}},
      {"module_header_then_block",
       concat({record(5, 6, {'V', 'A', 'N', 'T', 'O', ' '}),
               load_block(0x2300, first(a, 8))}),
       o::end_of_input,
       {{0x2300, first(a, 8)}}},
      {"transfer_between_blocks_keeps_both",
       concat({load_block(0x2000, first(a, 8)), record(2, 2, {0x00, 0x20}),
               load_block(0x2100, first(b, 8))}),
       o::end_of_input,
       {{0x2000, first(a, 8)}, {0x2100, first(b, 8)}}},
      {"transfer_with_length_3_skips_exactly_3",
       concat(
           {record(2, 3, {0x01, 0x01, 0x01}), load_block(0x2100, first(b, 4))}),
       o::end_of_input,
       {{0x2100, first(b, 4)}}},
      {"transfer_with_length_1_skips_exactly_1",
       concat({record(2, 1, {0x01}), load_block(0x2100, first(b, 4)),
               record(2, 1, {0x05}), load_block(0x2200, first(c, 2))}),
       o::end_of_input,
       {{0x2100, first(b, 4)}, {0x2200, first(c, 2)}}},
      {"module_header_with_length_1_skips_exactly_1",
       concat({record(5, 1, {0x01}), load_block(0x2100, first(b, 4)),
               record(5, 1, {0x02}), load_block(0x2200, first(c, 2))}),
       o::end_of_input,
       {{0x2100, first(b, 4)}, {0x2200, first(c, 2)}}},
      {"transfer_with_length_0_is_empty",
       concat({record(2, 0, {}), load_block(0x2100, first(b, 4))}),
       o::end_of_input,
       {{0x2100, first(b, 4)}}},
      {"later_block_wins",
       concat({load_block(0x1000, a), load_block(0x1010, first(b, 16)),
               load_block(0x1018, first(c, 4))}),
       o::end_of_input,
       {{0x1000, a}, {0x1010, first(b, 16)}, {0x1018, first(c, 4)}}},
      {"block_crossing_3800_keeps_what_is_inside",
       concat({load_block(0x37F0, first(a, 32)),
               load_block(0x3800, first(b, 16)), load_block(0x0040, {0x77})}),
       o::end_of_input,
       {{0x37F0, first(a, 16)}, {0x0040, {0x77}}}},
      {"block_past_ffff_does_not_wrap",
       concat({load_block(0xFFF0, first(a, 32)), load_block(0x0040, {0x77})}),
       o::end_of_input,
       {{0x0040, {0x77}}}},
      {"truncated_address_places_nothing",
       concat({load_block(0x2400, first(a, 8)), {0x01, 0x0A, 0x00}}),
       o::end_of_input,
       {{0x2400, first(a, 8)}}},
      {"truncated_data_keeps_what_came",
       concat({load_block(0x2400, first(a, 8)),
               {0x01, 0x12, 0x00, 0x25},
               first(b, 5)}),
       o::end_of_input,
       {{0x2400, first(a, 8)}, {0x2500, first(b, 5)}}},
      {"truncated_module_header",
       concat({load_block(0x2400, first(a, 8)), {0x05, 0x10, 'A', 'B'}}),
       o::end_of_input,
       {{0x2400, first(a, 8)}}},
  };
}

class load_records_cases : public ::testing::TestWithParam<record_case> {};

TEST_P(load_records_cases, places_exactly_the_expected_bytes) {
  load_outcome outcome{};
  const rom_image image = decode(GetParam().input, outcome);
  EXPECT_EQ(outcome, GetParam().outcome);
  EXPECT_EQ(image, image_with(GetParam().expected));
}

// The decoder keeps its place between pieces: any piece size, down to one
// byte, gives what one whole piece gives.
TEST_P(load_records_cases, give_the_same_image_in_pieces_of_any_size) {
  // A piece of one byte parts type, length and both address bytes from one another; 255, 256 and
  // 257 lie around the data size of a full block.
  for (const std::size_t piece : {1u, 2u, 3u, 5u, 255u, 256u, 257u}) {
    load_outcome outcome{};
    const rom_image image = decode(GetParam().input, outcome, piece);
    EXPECT_EQ(outcome, GetParam().outcome) << "pieces of " << piece;
    EXPECT_EQ(image, image_with(GetParam().expected)) << "pieces of " << piece;
  }
}

// Two pieces split anywhere: the records that lie whole in a piece are
// decoded on the fast path, the one across the split a byte at a time.
TEST_P(load_records_cases, give_the_same_image_split_in_two_anywhere) {
  const bytes& input = GetParam().input;
  // Both ends are included, so `feed` also gets pieces of zero bytes, and for `empty_input` both
  // pieces are empty.
  for (std::size_t split = 0; split <= input.size(); ++split) {
    rom_image image{};
    load_decoder decoder(image);
    const std::size_t used = decoder.feed(input.data(), split);
    // The second piece starts after the bytes that the first call reports as taken, so a wrong
    // count from `feed` would repeat or lose input here.
    if (!decoder.stopped())
      decoder.feed(input.data() + used, input.size() - used);
    // No call tells the decoder that the input is over: until an unknown record stops it, its
    // outcome must read `end_of_input`, even halfway through a record.
    EXPECT_EQ(decoder.outcome(), GetParam().outcome) << "split at " << split;
    EXPECT_EQ(image, image_with(GetParam().expected)) << "split at " << split;
  }
}

INSTANTIATE_TEST_SUITE_P(records, load_records_cases,
                         ::testing::ValuesIn(record_cases()),
                         [](const auto& test) { return test.param.name; });

class unknown_record_type : public ::testing::TestWithParam<int> {};

// The first block takes 6 bytes: type, length, two for the address and two of data. The unknown
// header adds 2, so `feed` must report 8 and leave the 4 payload bytes, since the length of an
// unknown type is not relied on. The block for 0x2700 must not reach the image.
TEST_P(unknown_record_type, ends_the_reading_just_past_its_header) {
  const auto type = static_cast<std::uint8_t>(GetParam());
  const bytes input = concat({load_block(0x2600, {0x01, 0x02}),
                              record(type, 4, {0x00, 0x27, 0xAA, 0xBB}),
                              load_block(0x2700, {0x03})});
  rom_image image{};
  load_decoder decoder(image);
  EXPECT_EQ(decoder.feed(input.data(), input.size()), 6u + 2u);
  EXPECT_TRUE(decoder.stopped());
  EXPECT_EQ(decoder.outcome(), load_outcome::unknown_record);
  EXPECT_EQ(image, image_with({{0x2600, {0x01, 0x02}}}));
  // Nothing more is taken once it has stopped.
  EXPECT_EQ(decoder.feed(input.data(), input.size()), 0u);
}

// The known types are 1, 2 and 5, so 0x00, 0x03, 0x04 and 0x06 are the values right beside them.
INSTANTIATE_TEST_SUITE_P(types, unknown_record_type,
                         ::testing::Values(0x00, 0x03, 0x04, 0x06, 0x1F, 0xFF));

TEST(load_decoder,
     finished_image_keeps_offset_0_and_puts_the_fixed_bytes_over_1_to_4) {
  const bytes input = load_block(0x0000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
  rom_image image{};
  load_decoder decoder(image);
  decoder.feed(input.data(), input.size());
  decoder.finish_image();
  EXPECT_EQ(image,
            image_with({{0x0000, {0x11, 0xAF, 0x32, 0x5B, 0x40, 0x66}}}));
}

TEST(load_rom_image, finishes_the_image_of_a_file_read_to_its_end) {
  const bytes input =
      concat({load_block(0x0000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}),
              load_block(0x3800, {0x77})});
  testing::memory_source source(input);
  std::vector<std::uint8_t> buffer(3);
  rom_image image{};
  load_summary summary;
  EXPECT_EQ(
      load_rom_image(source, image, buffer.data(), buffer.size(), &summary),
      load_outcome::end_of_input);
  EXPECT_EQ(image,
            image_with({{0x0000, {0x11, 0xAF, 0x32, 0x5B, 0x40, 0x66}}}));
  EXPECT_EQ(summary.bytes_placed, 6u);
  EXPECT_EQ(summary.bytes_dropped, 1u);
}

// The count is the length byte less 2, modulo 256, with a result of 0 read as 256: 128 gives 126,
// 0 wraps to 254, and 2 gives 256.
TEST(load_block_data_count, follows_the_length_byte_encoding) {
  const std::vector<std::pair<int, std::size_t>> table{
      {0, 254}, {1, 255}, {2, 256}, {3, 1}, {4, 2}, {128, 126}, {255, 253}};
  for (const auto& [length, count] : table)
    EXPECT_EQ(load_block_data_count(static_cast<std::uint8_t>(length)), count)
        << "length byte " << length;
}

// Reads a source that fails after `fails_at` bytes, in pieces of `piece`.
load_outcome decode_failing(const bytes& input, std::size_t fails_at,
                            rom_image& image, std::size_t piece = 4096) {
  testing::memory_source source(input, fails_at);
  std::vector<std::uint8_t> buffer(piece);
  return load_records(source, image, buffer.data(), buffer.size());
}

// The source fails where the input would otherwise end, so the reported error is what separates
// this from a truncated file. The second block promises 16 bytes and 3 arrive; they must be in the
// image along with the whole first block.
TEST(load_records, keeps_what_came_before_a_read_error) {
  // The error strikes inside the second block's data.
  const bytes input = concat(
      {load_block(0x2000, first(a, 8)), {0x01, 0x12, 0x00, 0x21}, first(b, 3)});
  for (const std::size_t piece : {1u, 7u, 4096u}) {
    rom_image image{};
    EXPECT_EQ(decode_failing(input, input.size(), image, piece),
              load_outcome::read_error);
    EXPECT_EQ(image, image_with({{0x2000, first(a, 8)}, {0x2100, first(b, 3)}}))
        << "pieces of " << piece;
  }
}

// The error strikes before a header, between its type and length bytes, and after a complete
// block. Each of these would be an ordinary `end_of_input` if the source had ended without an
// error.
TEST(load_records, read_error_on_a_header_is_not_the_end_of_file) {
  for (const bytes& input : {bytes{}, bytes{0x05}, load_block(0x2000, {1})}) {
    rom_image image{};
    EXPECT_EQ(decode_failing(input, input.size(), image),
              load_outcome::read_error)
        << "after " << input.size() << " bytes";
  }
}

TEST(load_records, read_error_that_came_with_an_unknown_record_still_counts) {
  // The error came in the same read as the record that ends the reading:
  // the input was not read as it is.
  const bytes input = concat({load_block(0x2000, {1}), record(3, 0, {})});
  rom_image image{};
  EXPECT_EQ(decode_failing(input, input.size(), image),
            load_outcome::read_error);
}

// The first block takes 5 bytes and the unknown header 2, so with a 4-byte buffer the header is
// complete in the second read. The source would fail at the end of the input, but reading must
// stop long before that, so the outcome is `unknown_record` and not `read_error`.
TEST(load_records, stops_reading_at_an_unknown_record) {
  const bytes input =
      concat({load_block(0x2000, {1}), record(3, 0, {}), bytes(100, 0x01)});
  testing::memory_source source(input, input.size());
  std::array<std::uint8_t, 4> buffer{};
  rom_image image{};
  EXPECT_EQ(load_records(source, image, buffer.data(), buffer.size()),
            load_outcome::unknown_record);
  EXPECT_EQ(source.reads(), 2u);
}

// The blocks fill page 1, then 0x0210 to 0x021F, then cross the end of the image at 0x37FF. Of the
// last block's 8 bytes one lies inside, and just that one may be counted.
TEST(load_decoder, reports_the_bytes_that_blocks_wrote) {
  const bytes input = concat({load_block(0x0100, pattern(256, 1)),
                              load_block(0x0210, pattern(16, 2)),
                              load_block(0x37FF, pattern(8, 3))});
  rom_image image{};
  image_coverage coverage;
  load_decoder decoder(image, &coverage);
  decoder.feed(input.data(), input.size());
  EXPECT_EQ(coverage.written_in_page(0), 0u);
  EXPECT_EQ(coverage.written_in_page(1), 256u);
  EXPECT_EQ(coverage.written_in_page(2), 16u);
  EXPECT_TRUE(coverage.written(0x210));
  EXPECT_FALSE(coverage.written(0x220));
  EXPECT_EQ(coverage.written_in_page(rom_page_count - 1), 1u);
  // One past the last byte is a valid question and must give false.
  EXPECT_FALSE(coverage.written(rom_image_size));
}

}  // namespace
}  // namespace vanto

namespace vanto {
namespace {

// Load blocks of 256 bytes that sweep the image over and over, each followed
// by an empty module header, produced as they are read so that the input
// never exists as a whole.
class generated_input final : public byte_source {
 public:
  // Four bytes of type, length and address, 256 of data, and the two bytes of the empty module
  // header: 262 in all.
  static constexpr std::size_t record_size = 4 + 256 + 2;
  static constexpr std::size_t slots = rom_image_size / 256;

  explicit generated_input(std::size_t blocks) : blocks_(blocks) {}

  // Wraps modulo 256. Blocks that share a slot are `slots` = 56 numbers apart, which shifts each
  // byte by 56 * 31 = 1736, or 200 modulo 256, so data left over from an earlier sweep cannot pass
  // for the last one.
  static std::uint8_t data_byte(std::size_t block, std::size_t j) {
    return static_cast<std::uint8_t>(block * 31 + j);
  }

  // Works out a byte from its position alone, so reads may start or stop anywhere in a record.
  // Position 14937 is 57 * 262 + 3: block 57, high address byte, value 57 % 56 = 1, so that block
  // goes to 0x0100.
  std::uint8_t byte_at(std::size_t position) const {
    const std::size_t block = position / record_size;
    const std::size_t k = position % record_size;
    switch (k) {
      case 0:
        return 0x01;
      case 1:
        return 0x02;
      case 2:
        return 0x00;
      case 3:
        return static_cast<std::uint8_t>(block % slots);
      case record_size - 2:
        return 0x05;
      case record_size - 1:
        return 0x00;
      default:
        return data_byte(block, k - 4);
    }
  }

  // Keeps its place in `position_` between calls and gives a count of 0 once the input is used up.
  // A 64 KiB buffer holds 250 records and 36 bytes, so the first read already ends inside a
  // record.
  read_result read(std::uint8_t* into, std::size_t capacity) override {
    const std::size_t total = blocks_ * record_size;
    std::size_t count = 0;
    for (; count < capacity && position_ < total; ++count)
      into[count] = byte_at(position_++);
    return {count, false};
  }

 private:
  std::size_t blocks_;
  std::size_t position_ = 0;
};

TEST(load_records, reads_tens_of_megabytes_in_fixed_memory) {
  // 131089 blocks are 2340 full sweeps of 56 slots and 49 blocks more. Slots 0 to 48 therefore end
  // with data from the last, partial sweep and slots 49 to 55 with data from the one before.
  constexpr std::size_t blocks = 128 * 1024 + 17;  // about 33 MiB
  generated_input input(blocks);
  auto image = std::make_unique<rom_image>();
  std::vector<std::uint8_t> buffer(64 * 1024);

  // The source, the image and the buffer are made before this count is taken. Anything that
  // allocates between here and the second count would fail the test, whatever `load_records` does.
  const std::size_t allocations_before = testing::heap_allocations();
  EXPECT_EQ(load_records(input, *image, buffer.data(), buffer.size()),
            load_outcome::end_of_input);
  EXPECT_EQ(testing::heap_allocations(), allocations_before);

  // Each 256-byte slot holds the last block that went there.
  rom_image expected{};
  // The last 56 blocks have consecutive numbers, so they hit each slot exactly once, and earlier
  // blocks need not be replayed.
  for (std::size_t block = blocks - generated_input::slots; block < blocks;
       ++block) {
    for (std::size_t j = 0; j < 256; ++j)
      expected[(block % generated_input::slots) * 256 + j] =
          generated_input::data_byte(block, j);
  }
  EXPECT_EQ(*image, expected);
}

}  // namespace
}  // namespace vanto
