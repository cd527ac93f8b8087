#include "range_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vanto {
namespace {

constexpr std::size_t slot = range_store::slot_size;

// A file of `size` bytes, each telling its offset, and a store over it
// with the room's first `held` bytes already the file's.
struct store_fixture {
  explicit store_fixture(std::size_t size, std::size_t held = 0)
      : file(size), room(range_store::room_size) {
    for (std::size_t i = 0; i < size; ++i)
      file[i] = static_cast<std::uint8_t>(i * 7 + (i >> 16));
    std::memcpy(room.data(), file.data(), std::min(held, size));
    store.open(room.data(), held, size, file.data(), 16);
  }
  // Reads as a reader does: a miss is served as the platform serves it,
  // and the read made again. The bytes read, or none.
  const std::uint8_t* read(std::size_t offset, std::size_t length) {
    const std::uint8_t* at = store.at(offset, length);
    if (at != nullptr || !store.waiting()) return at;
    ++asked;
    const file_range& wanted = store.wanted();
    EXPECT_EQ(wanted.offset, offset);
    std::memcpy(wanted.to, file.data() + wanted.offset, wanted.size);
    store.arrived();
    return store.at(offset, length);
  }
  bool holds(std::size_t offset, std::size_t length) {
    const std::uint8_t* at = read(offset, length);
    return at != nullptr && std::memcmp(at, file.data() + offset, length) == 0;
  }

  std::vector<std::uint8_t> file;
  std::vector<std::uint8_t> room;
  range_store store;
  std::size_t asked = 0;
};

TEST(range_store, serves_the_head_and_asks_a_slot_from_a_miss) {
  store_fixture f(3 * slot + 100);
  EXPECT_TRUE(f.holds(4, 12));  // the head
  EXPECT_EQ(f.asked, 0u);
  EXPECT_EQ(f.store.at(3 * slot, 101), nullptr);  // past the end
  EXPECT_FALSE(f.store.waiting());
  EXPECT_EQ(f.store.at(0, slot + 1), nullptr);  // more than a slot holds
  EXPECT_FALSE(f.store.waiting());

  EXPECT_EQ(f.store.at(1000, 10), nullptr);
  ASSERT_TRUE(f.store.waiting());
  EXPECT_EQ(f.store.wanted().offset, 1000u);
  EXPECT_EQ(f.store.wanted().size, slot);
  std::memcpy(f.store.wanted().to, f.file.data() + 1000, slot);
  f.store.arrived();
  EXPECT_FALSE(f.store.waiting());
  EXPECT_TRUE(f.holds(1000 + slot - 10, 10));
  EXPECT_TRUE(f.holds(1000, slot));
  EXPECT_EQ(f.asked, 0u);
  // Waiting, nothing but the head is at hand: what a reader makes of the
  // file then is void, and made again.
  EXPECT_EQ(f.store.at(2 * slot, 10), nullptr);
  EXPECT_EQ(f.store.at(1000, 10), nullptr);
  EXPECT_NE(f.store.at(4, 12), nullptr);
  std::memcpy(f.store.wanted().to, f.file.data() + 2 * slot, slot);
  f.store.arrived();
  // The file's last slot is what is left of it.
  EXPECT_TRUE(f.holds(3 * slot, 100));
  EXPECT_EQ(f.store.wanted().size, 0u);
  EXPECT_EQ(f.asked, 1u);
  EXPECT_TRUE(f.holds(1000, 10));  // both held
  EXPECT_TRUE(f.holds(2 * slot, slot));
  EXPECT_EQ(f.asked, 1u);
}

TEST(range_store, keeps_the_first_bytes_a_pass_left_in_its_room) {
  store_fixture f(20 * slot, range_store::room_size);
  EXPECT_TRUE(f.holds(0, slot));
  EXPECT_TRUE(f.holds(7 * slot + 5, slot - 5));
  EXPECT_EQ(f.asked, 0u);
  // A read across two of its slots is asked for from where it starts.
  EXPECT_TRUE(f.holds(slot - 8, 16));
  EXPECT_EQ(f.asked, 1u);
}

// The slot read longest ago makes way: a track's header read before each of
// its revolutions stays held while they come.
TEST(range_store, lets_go_of_the_slot_read_longest_ago) {
  store_fixture f(40 * slot);
  const std::size_t header = 30 * slot;
  ASSERT_TRUE(f.holds(header, 64));
  for (std::size_t k = 0; k < 20; ++k) {
    ASSERT_TRUE(f.holds(header, 64));
    ASSERT_TRUE(f.holds(k * slot, slot));
  }
  const std::size_t asked = f.asked;
  EXPECT_TRUE(f.holds(header, 64));
  EXPECT_EQ(f.asked, asked);  // never let go
  EXPECT_TRUE(f.holds(19 * slot, slot));
  EXPECT_TRUE(f.holds(13 * slot, slot));  // the 8 held: header and 13-19
  EXPECT_EQ(f.asked, asked);
  EXPECT_TRUE(f.holds(12 * slot, slot));
  EXPECT_EQ(f.asked, asked + 1);
}

}  // namespace
}  // namespace vanto
