#include "disk_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "disk_writer.h"

namespace vanto {
namespace {

using testing::disk_bytes;
using testing::test_disk;

TEST(floppy_crc, is_the_controllers_crc) {
  const std::string check = "123456789";
  EXPECT_EQ(
      floppy_crc(0xFFFF, reinterpret_cast<const std::uint8_t*>(check.data()),
                 check.size()),
      0x29B1);
  // Double density's preset is what the three sync bytes leave.
  const std::uint8_t sync[3] = {0xA1, 0xA1, 0xA1};
  EXPECT_EQ(floppy_crc(0xFFFF, sync, 3), 0xCDB4);
  // Every other byte, as single density stored twice.
  const std::uint8_t doubled[6] = {0xA1, 0x00, 0xA1, 0x00, 0xA1, 0x00};
  EXPECT_EQ(floppy_crc(0xFFFF, doubled, 3, 2), 0xCDB4);
}

// A disk whose every sector holds bytes of its own: cylinder, side, id and
// the offset mixed.
test_disk numbered_disk(std::size_t cylinders, std::size_t sides,
                        std::size_t per_track, bool double_density,
                        std::size_t size = 256) {
  test_disk disk = testing::formatted_disk(cylinders, sides, per_track,
                                           double_density, 0, size);
  for (auto& sector : disk.sectors)
    for (std::size_t i = 0; i < sector.data.size(); ++i)
      sector.data[i] = static_cast<std::uint8_t>(
          sector.cylinder * 7 + sector.side * 101 + sector.id * 13 + i);
  return disk;
}

bool holds(const disk_image& image, const testing::test_sector& expected) {
  disk_sector found;
  if (!image.find_sector(expected.cylinder, expected.side, expected.id, found))
    return false;
  if (found.size != expected.data.size() || found.crc_error) return false;
  for (std::size_t i = 0; i < found.size; ++i)
    if (found.at(i) != expected.data[i]) return false;
  return found.mark == expected.mark;
}

struct container_case {
  std::string name;
  test_disk disk;
  std::function<disk_bytes(const test_disk&)> write;
  disk_format format;
  std::size_t sides;  // as the container tells them
};

void PrintTo(const container_case& test, std::ostream* out) {
  *out << test.name;
}

testing::dmk_options dmk(void (*change)(testing::dmk_options&)) {
  testing::dmk_options options;
  change(options);
  return options;
}

std::vector<container_case> container_cases() {
  test_disk marked = numbered_disk(3, 1, 10, false);
  for (auto& sector : marked.sectors)
    if (sector.cylinder == 1) sector.mark = sector.id % 2 ? 0xFA : 0xF8;
  test_disk dense_marked = numbered_disk(3, 2, 18, true);
  for (auto& sector : dense_marked.sectors)
    if (sector.cylinder == 2) sector.mark = 0xF8;
  test_disk bootable = numbered_disk(3, 1, 10, false);
  bootable.find(0, 0, 0)->data[0] = 0x00;
  bootable.find(0, 0, 0)->data[1] = 0xFE;
  test_disk sizes = numbered_disk(2, 1, 4, true);
  for (std::size_t i = 0; i < sizes.sectors.size(); ++i)
    sizes.sectors[i].data.resize(std::size_t{128} << (i % 4), 0x3C);
  return {
      {"DMK single density stored twice", marked,
       [](const test_disk& d) { return write_dmk(d, {}); }, disk_format::dmk,
       1},
      {"DMK single density once, option 40H", marked,
       [](const test_disk& d) {
         return write_dmk(d, dmk([](auto& o) { o.single_stored_flag = true; }));
       },
       disk_format::dmk, 1},
      {"DMK single density once, option 80H", marked,
       [](const test_disk& d) {
         return write_dmk(d,
                          dmk([](auto& o) { o.ignore_density_flag = true; }));
       },
       disk_format::dmk, 1},
      {"DMK single density once, no option", marked,
       [](const test_disk& d) {
         return write_dmk(
             d, dmk([](auto& o) { o.single_stored_unflagged = true; }));
       },
       disk_format::dmk, 1},
      {"DMK double density, two sides", dense_marked,
       [](const test_disk& d) { return write_dmk(d, {}); }, disk_format::dmk,
       2},
      {"DMK sectors of 128 to 1024 bytes", sizes,
       [](const test_disk& d) { return write_dmk(d, {}); }, disk_format::dmk,
       1},
      {"JV1", bootable, [](const test_disk& d) { return write_jv1(d); },
       disk_format::jv1, 1},
      {"JV3 single density, its marks", marked,
       [](const test_disk& d) { return write_jv3(d, {}); }, disk_format::jv3,
       1},
      {"JV3 double density, two sides", dense_marked,
       [](const test_disk& d) { return write_jv3(d, {}); }, disk_format::jv3,
       2},
      {"JV3 sectors of 128 to 1024 bytes", sizes,
       [](const test_disk& d) { return write_jv3(d, {}); }, disk_format::jv3,
       1},
      {"JV3 free headers in the middle own data", dense_marked,
       [](const test_disk& d) {
         testing::jv3_options options;
         options.free_every = 3;
         return write_jv3(d, options);
       },
       disk_format::jv3, 2},
      {"JV3 second header block", dense_marked,
       [](const test_disk& d) {
         testing::jv3_options options;
         options.second_block_after = 50;
         return write_jv3(d, options);
       },
       disk_format::jv3, 2},
  };
}

class every_container : public ::testing::TestWithParam<container_case> {};

TEST_P(every_container, finds_every_sector_by_cylinder_side_and_id) {
  const container_case& test = GetParam();
  const disk_bytes bytes = test.write(test.disk);
  const disk_image image(bytes.data(), bytes.size());
  ASSERT_EQ(image.format(), test.format);
  EXPECT_EQ(image.cylinders(), test.disk.cylinders);
  EXPECT_EQ(image.sides(), test.sides);
  for (const auto& sector : test.disk.sectors)
    EXPECT_TRUE(holds(image, sector))
        << sector.cylinder << "/" << sector.side << "/" << int{sector.id};
  disk_sector none;
  EXPECT_FALSE(image.find_sector(0, 0, 200, none));
  EXPECT_FALSE(image.find_sector(test.disk.cylinders, 0, 0, none));
  EXPECT_FALSE(image.find_sector(0, test.sides, 0, none));
}

INSTANTIATE_TEST_SUITE_P(containers, every_container,
                         ::testing::ValuesIn(container_cases()));

// --- DMK's CRCs and damage ---------------------------------------------

struct damage_case {
  std::string name;
  bool double_density;
  bool bad_id;
  bool bad_data;
  bool good_copy_after;  // the same id again, undamaged, later on the track
  bool found;
  bool crc_error;
};

TEST(dmk, checks_the_crcs_of_ids_and_data) {
  const std::vector<damage_case> cases = {
      {"SD data CRC wrong", false, false, true, false, true, true},
      {"DD data CRC wrong", true, false, true, false, true, true},
      {"SD ID CRC wrong", false, true, false, false, true, true},
      {"DD ID CRC wrong", true, true, false, false, true, true},
      {"SD bad copy, then a good one", false, false, true, true, true, false},
      {"DD bad ID, then a good copy", true, true, false, true, true, false},
  };
  for (const auto& test : cases) {
    test_disk disk = numbered_disk(2, 1, 10, test.double_density);
    testing::test_sector* target = disk.find(1, 0, 4);
    const testing::test_sector good = *target;
    target->bad_id_crc = test.bad_id;
    target->bad_data_crc = test.bad_data;
    if (test.good_copy_after) disk.sectors.push_back(good);
    testing::dmk_options options;
    options.track_length = 0x2000;  // room for the eleventh sector
    const disk_bytes bytes = write_dmk(disk, options);
    const disk_image image(bytes.data(), bytes.size());
    disk_sector found;
    EXPECT_EQ(image.find_sector(1, 0, 4, found), test.found) << test.name;
    EXPECT_EQ(found.crc_error, test.crc_error) << test.name;
    if (!test.crc_error) {
      EXPECT_TRUE(holds(image, good)) << test.name;
    }
    // Its neighbours are untouched.
    EXPECT_TRUE(holds(image, *disk.find(1, 0, 5))) << test.name;
  }
}

TEST(dmk, a_track_missing_at_the_end_holds_no_sectors) {
  test_disk disk = numbered_disk(3, 2, 18, true);
  testing::dmk_options options;
  options.tracks_cut = 1;
  const disk_bytes bytes = write_dmk(disk, options);
  const disk_image image(bytes.data(), bytes.size());
  ASSERT_EQ(image.format(), disk_format::dmk);
  disk_sector sector;
  EXPECT_FALSE(image.find_sector(2, 1, 0, sector));
  EXPECT_TRUE(holds(image, *disk.find(2, 0, 17)));
}

// A sector cut inside its data field reads as a CRC error; one whose ID is
// past the cut is not there.
TEST(dmk, a_track_cut_short_keeps_the_sectors_before_the_cut) {
  test_disk disk = numbered_disk(2, 1, 18, true);
  disk_bytes bytes = write_dmk(disk, {});
  bytes.resize(bytes.size() - 0x1900 + 128 + 32 + 342 * 3 + 100);
  const disk_image image(bytes.data(), bytes.size());
  disk_sector sector;
  EXPECT_TRUE(holds(image, *disk.find(1, 0, 2)));
  ASSERT_TRUE(image.find_sector(1, 0, 3, sector));
  EXPECT_TRUE(sector.crc_error);
  EXPECT_FALSE(image.find_sector(1, 0, 4, sector));
  EXPECT_FALSE(image.find_sector(1, 0, 17, sector));
}

TEST(jv3, a_recorded_crc_error_is_kept) {
  test_disk disk = numbered_disk(2, 1, 10, false);
  disk.find(1, 0, 2)->bad_data_crc = true;
  const disk_bytes bytes = write_jv3(disk, {});
  const disk_image image(bytes.data(), bytes.size());
  disk_sector sector;
  ASSERT_TRUE(image.find_sector(1, 0, 2, sector));
  EXPECT_TRUE(sector.crc_error);
}

// --- Telling formats apart ---------------------------------------------

struct detect_case {
  std::string name;
  disk_bytes bytes;
  disk_format format;
  input_kind kind;
};

disk_bytes with_byte(disk_bytes bytes, std::size_t at, std::uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

TEST(detect_disk_format, tells_the_containers_and_load_modules_apart) {
  const test_disk disk = numbered_disk(3, 1, 10, false);
  test_disk bootable = disk;
  bootable.find(0, 0, 0)->data[0] = 0x00;
  bootable.find(0, 0, 0)->data[1] = 0xFE;
  // One track: too short to be taken for JV3 when its header is spoilt.
  const disk_bytes dmk = write_dmk(numbered_disk(1, 1, 10, false), {});
  const disk_bytes jv1 = write_jv1(bootable);
  const disk_bytes jv3 = write_jv3(disk, {});
  disk_bytes load_module = {0x05, 0x02, 'A', 'B', 0x01, 0x03, 0x00, 0x00, 0x77};
  load_module.resize(20000, 0x01);
  const std::vector<detect_case> cases = {
      {"DMK", dmk, disk_format::dmk, input_kind::disk_image},
      {"DMK, write-protected", with_byte(dmk, 0, 0xFF), disk_format::dmk,
       input_kind::disk_image},
      {"DMK header with a real-drive mark", with_byte(dmk, 12, 0x78),
       disk_format::unknown, input_kind::unknown_disk},
      {"DMK header with a track length past 14 bits", with_byte(dmk, 3, 0x41),
       disk_format::unknown, input_kind::unknown_disk},
      {"JV1", jv1, disk_format::jv1, input_kind::disk_image},
      {"JV1 cut short of a whole track", disk_bytes(jv1.begin(), jv1.end() - 1),
       disk_format::unknown, input_kind::unknown_disk},
      {"JV3", jv3, disk_format::jv3, input_kind::disk_image},
      {"JV3 with a write-protect byte that is neither 00H nor FFH",
       with_byte(jv3, 8703, 0x12), disk_format::unknown,
       input_kind::unknown_disk},
      {"a load module", load_module, disk_format::unknown,
       input_kind::load_module},
      {"zeros, a track long", disk_bytes(2560, 0), disk_format::unknown,
       input_kind::unknown_disk},
      {"zeros, shorter than a track", disk_bytes(2559, 0), disk_format::unknown,
       input_kind::load_module},
      {"empty", {}, disk_format::unknown, input_kind::load_module},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(detect_disk_format(test.bytes.data(), test.bytes.size()),
              test.format)
        << test.name;
    const std::size_t head =
        std::min<std::size_t>(test.bytes.size(), disk_head_size);
    EXPECT_EQ(classify_input(test.bytes.data(), head, test.bytes.size()),
              test.kind)
        << test.name;
  }
}

TEST(classify_input, takes_a_disk_image_whole_only_up_to_its_bound) {
  const disk_bytes jv3 = write_jv3(numbered_disk(3, 1, 10, false), {});
  EXPECT_EQ(classify_input(jv3.data(), disk_head_size, 16 * 1024 * 1024),
            input_kind::disk_image);
  EXPECT_EQ(classify_input(jv3.data(), disk_head_size, 16 * 1024 * 1024 + 1),
            input_kind::unknown_disk);
}

}  // namespace
}  // namespace vanto
