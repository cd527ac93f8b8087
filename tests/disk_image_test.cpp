/*
 * Checks how disk_image recognises DMK, JV1, JV3, IMD and raw dumps and how it finds sectors in
 * them. The usual path is to build a test_disk in memory, damage or renumber it, write it out as
 * container bytes, open those as a disk_image and compare what find_sector returns with the
 * sectors the test began from. The test_disk is thus both the source of the bytes and the expected
 * answer. A sector's place in it (cylinder, side) is kept apart from what its ID field names
 * (id_cylinder, id_side), and the numbering tests rest on that difference. Two suites take their
 * cases from table functions; other tests loop over tables of their own.
 */
#include "disk_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disk_test_support.h"
#include "disk_writer.h"

namespace vanto {
namespace {

using testing::disk_bytes;
using testing::double_stepped;
using testing::test_disk;
using testing::writer;

TEST(floppy_crc, is_the_controllers_crc) {
  // These nine digits are the customary check string for CRCs; 29B1H is the published answer for
  // polynomial 1021H with preset FFFFH, no reflection and no final inversion. A change to any of
  // those parameters shows up here first.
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
  // The count is of bytes taken, not bytes spanned: 3 with a step of 2 reads offsets 0, 2 and 4,
  // so the zeros between are skipped and the result equals that of the three bytes in a row.
  EXPECT_EQ(floppy_crc(0xFFFF, doubled, 3, 2), 0xCDB4);
}

// A disk whose every sector holds bytes of its own: cylinder, side, id and
// the offset mixed.
test_disk numbered_disk(std::size_t cylinders, std::size_t sides,
                        std::size_t per_track, bool double_density,
                        std::size_t size = 256) {
  test_disk disk = testing::formatted_disk(cylinders, sides, per_track,
                                           double_density, 0, size);
  // The sum is cut to a byte and rises by one along the sector. Sector 4 of cylinder 1, side 0
  // begins with 7 + 52 = 59 and sector 5 with 72, so a reader that lands on a neighbour, or starts
  // at a wrong offset, returns bytes that differ.
  for (auto& sector : disk.sectors)
    for (std::size_t i = 0; i < sector.data.size(); ++i)
      sector.data[i] = static_cast<std::uint8_t>(
          sector.cylinder * 7 + sector.side * 101 + sector.id * 13 + i);
  return disk;
}

// Looks the sector up by the place it was put at, not by what its ID field says, and compares
// size, bytes and mark. A sector that reads with a CRC error counts as not held even if its bytes
// match, so tests that expect an error have to call find_sector themselves.
bool holds(const disk_image& image, const testing::test_sector& expected) {
  disk_sector found;
  if (!image.find_sector(expected.cylinder, expected.side, expected.id, found))
    return false;
  if (found.size != expected.data.size() || found.crc_error) return false;
  for (std::size_t i = 0; i < found.size; ++i)
    if (found.at(i) != expected.data[i]) return false;
  return found.mark == expected.mark;
}

// One disk paired with one way to write it. The same disk goes through several writers, so a
// failure in one row alone points to that container's reader.
struct container_case {
  std::string name;
  test_disk disk;
  testing::container_writer container;
  std::size_t sides;  // as the container tells them
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of container_case. Without it a failing case would be printed as a dump of the struct's raw
// bytes.
void PrintTo(const container_case& test, std::ostream* out) {
  *out << test.name;
}

std::vector<container_case> container_cases() {
  test_disk marked = numbered_disk(3, 1, 10, false);
  // Only cylinder 1 gets other marks: FAH on odd ids and F8H on even ones. The cylinders around it
  // keep the mark they were made with, so a mark carried over from one track to the next would
  // fail holds.
  for (auto& sector : marked.sectors)
    if (sector.cylinder == 1) sector.mark = sector.id % 2 ? 0xFA : 0xF8;
  test_disk dense_marked = numbered_disk(3, 2, 18, true);
  for (auto& sector : dense_marked.sectors)
    if (sector.cylinder == 2) sector.mark = 0xF8;
  test_disk bootable = numbered_disk(3, 1, 10, false);
  // The JV1 image is written from a disk whose first sector starts 00H FEH. The structure test
  // further down prepares its JV1 image in the same way, and there a track of plain zeros is not
  // taken for a JV1.
  bootable.find(0, 0, 0)->data[0] = 0x00;
  bootable.find(0, 0, 0)->data[1] = 0xFE;
  // A size a track: IMD keeps one for each.
  test_disk sizes = numbered_disk(4, 1, 4, true);
  // Cylinders 0 to 3 get 128, 256, 512 and 1024 bytes. The sectors start at 256, so cylinder 0 is
  // truncated, cylinder 1 is unchanged, and the larger ones keep their numbered bytes and are
  // filled up with 3CH.
  for (auto& sector : sizes.sectors)
    sector.data.resize(std::size_t{128} << sector.cylinder, 0x3C);
  test_disk formatted = testing::formatted_disk(3, 1, 10, false);
  // One sector gets varied bytes while the rest stay filled with a single value, so the
  // compressing IMD writer has both kinds on one track, and a reader that takes the wrong length
  // for either loses its place in the records after it.
  formatted.find(1, 0, 3)->data = numbered_disk(1, 1, 1, false).sectors[0].data;
  return {
      {"DMK single density stored twice", marked, writer("DMK"), 1},
      {"DMK single density once, option 40H", marked,
       writer("DMK single density once, option 40H"), 1},
      {"DMK single density once, option 80H", marked,
       writer("DMK single density once, option 80H"), 1},
      {"DMK single density once, no option", marked,
       writer("DMK single density once, no option"), 1},
      {"DMK double density, two sides", dense_marked, writer("DMK"), 2},
      {"DMK sectors of 128 to 1024 bytes", sizes, writer("DMK"), 1},
      {"JV1", bootable, writer("JV1"), 1},
      {"JV3 single density, its marks", marked, writer("JV3"), 1},
      {"JV3 double density, two sides", dense_marked, writer("JV3"), 2},
      {"JV3 sectors of 128 to 1024 bytes", sizes, writer("JV3"), 1},
      {"JV3 free headers in the middle own data", dense_marked,
       testing::jv3_writer(3, 0), 2},
      {"JV3 second header block", dense_marked, testing::jv3_writer(0, 50), 2},
      {"IMD double density, two sides, deleted marks", dense_marked,
       writer("IMD"), 2},
      {"IMD sectors of 128 to 1024 bytes", sizes, writer("IMD"), 1},
      {"IMD single density, filled sectors compressed", formatted,
       writer("IMD"), 1},
      {"IMD single density, filled sectors whole", formatted,
       writer("IMD, sectors whole"), 1},
  };
}

class every_container : public ::testing::TestWithParam<container_case> {};

// Runs once for each row of container_cases. Besides finding the sectors that were written, it
// asks for the first cylinder and the first side past the end and for an id that none of the disks
// use, each of which has to be refused.
TEST_P(every_container, finds_every_sector_by_cylinder_side_and_id) {
  const container_case& test = GetParam();
  const disk_bytes bytes = test.container.write(test.disk);
  const auto held = std::make_unique<disk_image>(bytes.data(), bytes.size());
  const disk_image& image = *held;
  // An assertion rather than an expectation: if the bytes were taken for another container, the
  // checks below would only repeat that one failure for every sector.
  ASSERT_EQ(image.format(), test.container.format);
  EXPECT_EQ(image.cylinders(), test.disk.cylinders);
  EXPECT_EQ(image.sides(), test.sides);
  for (const auto& sector : test.disk.sectors)
    EXPECT_TRUE(holds(image, sector))
        << sector.cylinder << "/" << sector.side << "/" << int{sector.id};
  disk_sector none;
  EXPECT_FALSE(image.find_sector(0, 0, 200, none));
  EXPECT_FALSE(image.find_sector(test.disk.cylinders, 0, 0, none));
  // The limit is the side count the table gives, so on a one-sided disk side 1 must be refused and
  // not answered with side 0's sector.
  EXPECT_FALSE(image.find_sector(0, test.sides, 0, none));
}

INSTANTIATE_TEST_SUITE_P(containers, every_container,
                         ::testing::ValuesIn(container_cases()));

// --- DMK's CRCs and damage ---------------------------------------------

struct damage_case {
  // The first four flags say how sector 4 of cylinder 1 is damaged; the last two say what
  // find_sector must report. A sector with a bad CRC is still found, with crc_error set, unless an
  // undamaged copy of the same id lies on the track.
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
    // The undamaged sector is copied before the flags are set, because it serves both as the later
    // good copy and as the expected contents.
    const testing::test_sector good = *target;
    target->bad_id_crc = test.bad_id;
    target->bad_data_crc = test.bad_data;
    // Appending may move the vector's storage and leave target dangling, so the damage is written
    // through it before this line and the disk is searched afresh afterwards.
    if (test.good_copy_after) disk.sectors.push_back(good);
    testing::dmk_options options;
    options.track_length = 0x2000;  // room for the eleventh sector
    const disk_bytes bytes = write_dmk(disk, options);
    const auto image_held =
        std::make_unique<disk_image>(bytes.data(), bytes.size());
    const disk_image& image = *image_held;
    disk_sector found;
    EXPECT_EQ(image.find_sector(1, 0, 4, found), test.found) << test.name;
    EXPECT_EQ(found.crc_error, test.crc_error) << test.name;
    // holds rejects a sector that has a CRC error, so the contents are compared only in the rows
    // where the good copy has to win.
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
  // The tracks lie side after side within each cylinder, so dropping the last of the six takes
  // side 1 of cylinder 2. Side 0 of that cylinder has to stay readable, and the file still has to
  // be recognised as a DMK.
  options.tracks_cut = 1;
  const disk_bytes bytes = write_dmk(disk, options);
  const auto image_held =
      std::make_unique<disk_image>(bytes.data(), bytes.size());
  const disk_image& image = *image_held;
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
  // Subtracting 1900H, one track's length, goes back to the start of the last track. What is added
  // keeps its 128 bytes of ID pointers, 32 bytes before the first sector, three sectors of 342
  // bytes and 100 bytes of the fourth: 1286 bytes of 6400. Sector 3 therefore keeps its ID but
  // loses part of its data, while sector 4 would begin at 1528, past the cut. If the writer's gaps
  // change, these numbers must change too.
  bytes.resize(bytes.size() - 0x1900 + 128 + 32 + 342 * 3 + 100);
  const auto image_held =
      std::make_unique<disk_image>(bytes.data(), bytes.size());
  const disk_image& image = *image_held;
  disk_sector sector;
  EXPECT_TRUE(holds(image, *disk.find(1, 0, 2)));
  // Found and damaged are separate answers: the call succeeds because the ID survived, and
  // crc_error tells that the data did not.
  ASSERT_TRUE(image.find_sector(1, 0, 3, sector));
  EXPECT_TRUE(sector.crc_error);
  EXPECT_FALSE(image.find_sector(1, 0, 4, sector));
  EXPECT_FALSE(image.find_sector(1, 0, 17, sector));
}

TEST(jv3, a_recorded_crc_error_is_kept) {
  test_disk disk = numbered_disk(2, 1, 10, false);
  // The damage is passed to the writer as a flag on the sector. The reader has to return it as
  // crc_error while still reporting the sector as found.
  disk.find(1, 0, 2)->bad_data_crc = true;
  const disk_bytes bytes = write_jv3(disk, {});
  const auto image_held =
      std::make_unique<disk_image>(bytes.data(), bytes.size());
  const disk_image& image = *image_held;
  disk_sector sector;
  ASSERT_TRUE(image.find_sector(1, 0, 2, sector));
  EXPECT_TRUE(sector.crc_error);
}

TEST(jv3, a_good_copy_wins_over_a_copy_with_a_crc_error) {
  for (const bool bad_first : {true, false}) {
    test_disk disk = numbered_disk(2, 1, 10, false);
    testing::test_sector copy = *disk.find(1, 0, 2);
    copy.data.assign(256, 0x99);
    (bad_first ? disk.find(1, 0, 2) : &copy)->bad_data_crc = true;
    if (bad_first) std::swap(*disk.find(1, 0, 2), copy);
    disk.sectors.push_back(copy);
    const disk_bytes bytes = write_jv3(disk, {});
    const auto image = std::make_unique<disk_image>(bytes.data(), bytes.size());
    disk_sector sector;
    ASSERT_TRUE(image->find_sector(1, 0, 2, sector));
    EXPECT_FALSE(sector.crc_error) << bad_first;
    EXPECT_EQ(sector.at(0), bad_first ? 0x99 : disk.find(1, 0, 2)->data[0]);
  }
}

// A track's sectors are found whatever their number and order: a few, more
// than a floppy's in order or interleaved, more than one id byte numbers
// (each id twice); of each id, the first good copy.
TEST(jv3, finds_each_sector_of_a_track_of_any_length_and_order) {
  // Describes the one track the loop builds: how many ids it has, in what order they lie, and
  // whether a damaged copy stands before each good sector.
  struct order_case {
    const char* name;
    std::size_t ids;
    std::size_t step;  // from one sector's id to the next's on the track
    bool bad_copy_first;
  };
  // The step must share no factor with the number of ids, or some ids would repeat and others be
  // missing. Step 7 over 20 ids gives 0, 7, 14, 1, 8 and so on through all 20. The last row puts
  // 300 sectors on the track, more than the 256 values an id byte can take.
  const order_case cases[] = {
      {"20 sectors interleaved", 20, 7, false},
      {"40 sectors in order", 40, 1, false},
      {"40 sectors interleaved, a bad copy before each", 40, 7, true},
      {"150 sectors interleaved, a bad copy before each", 150, 7, true},
  };
  for (const order_case& test : cases) {
    test_disk disk = numbered_disk(2, 1, 1, false, 128);
    // The disk is made with one sector a track; the last one is taken out and becomes the template
    // for the long track, which keeps its cylinder and side.
    const testing::test_sector first = disk.sectors.back();
    disk.sectors.pop_back();
    std::vector<testing::test_sector> track;
    for (std::size_t n = 0; n < test.ids; ++n) {
      testing::test_sector sector = first;
      sector.id = static_cast<std::uint8_t>(n * test.step % test.ids);
      // The factor 3 is odd, so no two ids share a byte even after the cut to 8 bits. Id 136 gives
      // 409 - 256 = 153, or 99H, the bad copy's own filler; holds still tells those two apart by
      // crc_error.
      sector.data.assign(128, static_cast<std::uint8_t>(sector.id * 3 + 1));
      if (test.bad_copy_first) {
        testing::test_sector copy = sector;
        copy.data.assign(128, 0x99);
        copy.bad_data_crc = true;
        // The bad copy goes in ahead of the good one, so a search that stops at the first matching
        // id returns the damaged sector and fails the test.
        disk.sectors.push_back(copy);
      }
      disk.sectors.push_back(sector);
      // Only the good sectors are remembered as expected; the bad copies exist in the image alone.
      track.push_back(sector);
    }
    const disk_bytes bytes = write_jv3(disk, {});
    const auto image = std::make_unique<disk_image>(bytes.data(), bytes.size());
    ASSERT_EQ(image->format(), disk_format::jv3) << test.name;
    for (const auto& sector : track)
      EXPECT_TRUE(holds(*image, sector)) << test.name << ", " << int{sector.id};
  }
}

// --- The structure of each container -----------------------------------

struct structure_case {
  std::string name;
  disk_bytes bytes;
  disk_format format;
};

// Takes the bytes by value, so the caller's image stays whole for the other rows of the table. An
// offset past the end throws instead of writing outside the buffer.
disk_bytes with_byte(disk_bytes bytes, std::size_t at, std::uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

// Drops bytes from the end. The count must not exceed the size, since the subtraction is unsigned
// and would wrap round to a huge length.
disk_bytes cut(disk_bytes bytes, std::size_t count) {
  bytes.resize(bytes.size() - count);
  return bytes;
}

// Adds bytes that no header accounts for, filled with E5H, to test whether a container's length is
// checked against what its headers describe.
disk_bytes grown(disk_bytes bytes, std::size_t count) {
  bytes.resize(bytes.size() + count, 0xE5);
  return bytes;
}

// Each row changes one thing in an image that is otherwise accepted, so a wrong answer names the
// check at fault. Unchanged images of all four containers are in the table too, or a reader that
// refused everything would pass the rest.
TEST(disk_image, takes_a_container_only_as_its_structure_proves) {
  const test_disk disk = numbered_disk(3, 1, 10, false);
  test_disk bootable = disk;
  bootable.find(0, 0, 0)->data[0] = 0x00;
  bootable.find(0, 0, 0)->data[1] = 0xFE;
  const disk_bytes dmk = write_dmk(disk, {});
  const disk_bytes jv1 = write_jv1(bootable);
  const disk_bytes jv3 = write_jv3(disk, {});
  const disk_bytes imd = write_imd(disk, {});
  test_disk unreadable = disk;
  // With every ID failing its CRC nothing on the tracks confirms that this is a DMK. The damage
  // test spoils one ID only, and there the image is still read.
  for (auto& sector : unreadable.sectors) sector.bad_id_crc = true;
  disk_bytes pointer_astray = dmk;
  // Past the 16-byte header and track 0, this is the high byte of a pointer stored low byte first.
  // The low 14 bits of a DMK pointer are the offset, so 7FH makes it 3F00H or more, far past a
  // track of 1900H bytes.
  pointer_astray[16 + 0x1900 + 1] = 0x7F;  // track 1's first ID pointer
  // The lengths cut are chosen against the layout. A JV1 here is 3 tracks of 2560 bytes, so one
  // byte less is no whole number of tracks. For the JV3, 384 bytes is a sector and a half of the
  // last track, which is tolerated, while 256 * 10 + 1 reaches one byte into the track before it
  // and is not.
  const std::vector<structure_case> cases = {
      {"DMK", dmk, disk_format::dmk},
      {"DMK, write-protected", with_byte(dmk, 0, 0xFF), disk_format::dmk},
      {"DMK, its last track cut short", cut(dmk, 100), disk_format::dmk},
      {"DMK header with a real-drive mark", with_byte(dmk, 12, 0x78),
       disk_format::unknown},
      {"DMK header with a track length past 14 bits", with_byte(dmk, 3, 0x41),
       disk_format::unknown},
      {"DMK longer than its header counts", grown(dmk, 1),
       disk_format::unknown},
      {"DMK whose every ID fails its CRC", write_dmk(unreadable, {}),
       disk_format::unknown},
      {"DMK with an ID pointer past its track", pointer_astray,
       disk_format::unknown},
      {"JV1", jv1, disk_format::jv1},
      {"JV1 cut short of a whole track", cut(jv1, 1), disk_format::unknown},
      {"JV3", jv3, disk_format::jv3},
      {"JV3 with a write-protect byte that is neither 00H nor FFH",
       with_byte(jv3, 8703, 0x12), disk_format::unknown},
      // Cut short inside its last track's data: a JV3 still, the sectors
      // cut not read.
      {"JV3 cut inside its last sector", cut(jv3, 1), disk_format::jv3},
      {"JV3 lacking a sector and a half of its last track", cut(jv3, 384),
       disk_format::jv3},
      {"JV3 cut before sectors of two tracks", cut(jv3, 256 * 10 + 1),
       disk_format::unknown},
      {"JV3 with bytes past its headers' data", grown(jv3, 1),
       disk_format::unknown},
      {"IMD", imd, disk_format::imd},
      {"IMD cut inside its last sector", cut(imd, 1), disk_format::unknown},
      {"IMD with a byte past its last track", grown(imd, 1),
       disk_format::unknown},
      {"IMD of another version", with_byte(imd, 4, '2'), disk_format::unknown},
      {"IMD with a mode past 5",
       with_byte(imd, imd.size() - 10 * 2 * 3 - 30,
                 0x00) /* inside data: kept */,
       disk_format::imd},
      {"zeros, a track long", disk_bytes(2560, 0), disk_format::unknown},
      {"empty", {}, disk_format::unknown},
  };
  for (const auto& test : cases) {
    // For the empty row data() may be null with a size of 0; the constructor has to accept that
    // and leave the format unknown.
    const auto image =
        std::make_unique<disk_image>(test.bytes.data(), test.bytes.size());
    EXPECT_EQ(image->format(), test.format) << test.name;
  }
}

TEST(imd, reads_every_record_kind) {
  // Four sectors cover the combinations of mark and CRC error: id 0 plain, 1 deleted, 2 with an
  // error, 3 with both. Written once compressed and once whole, they use the eight IMD record
  // kinds that hold data.
  test_disk disk = testing::formatted_disk(1, 1, 4, true);
  disk.find(0, 0, 1)->mark = 0xF8;
  disk.find(0, 0, 2)->bad_data_crc = true;
  disk.find(0, 0, 3)->mark = 0xF8;
  disk.find(0, 0, 3)->bad_data_crc = true;
  for (const bool compress : {true, false}) {
    const disk_bytes bytes = write_imd(disk, {compress});
    const auto image = std::make_unique<disk_image>(bytes.data(), bytes.size());
    ASSERT_EQ(image->format(), disk_format::imd);
    for (std::uint8_t id = 0; id < 4; ++id) {
      disk_sector sector;
      ASSERT_TRUE(image->find_sector(0, 0, id, sector));
      // The expectations follow from the ids set up above: odd ids are the deleted ones, and ids 2
      // and 3 are the ones with an error.
      EXPECT_EQ(sector.mark, id % 2 ? 0xF8 : 0xFB) << int{id};
      EXPECT_EQ(sector.crc_error, id >= 2) << int{id};
      EXPECT_EQ(sector.size, 256u);
      // The last byte is read because a compressed record stores its fill value once; the reader
      // has to return it for each offset up to 255, not for the first alone.
      EXPECT_EQ(sector.at(255), 0xE5);
    }
  }
  // A record of kind 0 holds no data: the sector is not there.
  disk_bytes bytes = write_imd(disk, {});
  // Relies on the default options compressing: each of the four filled sectors is then a kind byte
  // and a fill byte, so the records are the last 8 bytes of the file.
  const std::size_t first_record = bytes.size() - 4 * 2;
  bytes[first_record] = 0;
  // A record of kind 0 is the kind byte alone, so its fill byte has to go as well. Left in, it
  // would be read as the next record's kind and shift the records after it.
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(first_record) + 1);
  const auto image = std::make_unique<disk_image>(bytes.data(), bytes.size());
  disk_sector sector;
  EXPECT_FALSE(image->find_sector(0, 0, 0, sector));
  // Sector 1 must still be found, which shows that the reader stepped over the empty record by one
  // byte and stayed aligned.
  EXPECT_TRUE(image->find_sector(0, 0, 1, sector));
}

// --- Finding sectors as the controller does -----------------------------

struct place {
  // A physical place on the disk, in the terms of test_sector's cylinder and side, not the numbers
  // in an ID field.
  std::size_t cylinder;
  std::size_t side;
  std::uint8_t id;
};

// A disk and what must be concluded from its IDs as a whole. If consistent is false the test stops
// after checking the note, so cylinders and double_stepped are not compared in such a row.
struct numbering_case {
  std::string name;
  test_disk disk;
  std::size_t cylinders;  // as the image is read
  bool double_stepped;
  bool consistent;
  std::string note;
  // Sectors at these places (the track's), whose IDs follow no rule of the
  // image: none is found for what its ID names.
  std::vector<place> strays = {};
};

void PrintTo(const numbering_case& test, std::ostream* out) {
  *out << test.name;
}

std::vector<numbering_case> numbering_cases() {
  const test_disk plain = numbered_disk(6, 2, 18, true);
  test_disk copied = plain;  // track 3 holds a second copy of cylinder 4
  for (auto& sector : copied.sectors)
    if (sector.cylinder == 3) sector.id_cylinder = 4;
  test_disk stepped = double_stepped(plain);
  test_disk crosstalk = stepped;  // odd tracks catch their neighbours
  for (const auto& sector : stepped.sectors)
    if (sector.cylinder > 0 && sector.side == 0) {
      testing::test_sector caught = sector;
      // The copy moves one track down while its ID goes on naming the true cylinder: what lies on
      // track 4 as cylinder 2 appears on track 3 as well, still naming 2. The loop walks stepped
      // and appends to crosstalk, so the vector being walked is not changed.
      caught.cylinder -= 1;
      crosstalk.sectors.push_back(caught);
    }
  test_disk unnumbered = plain;  // both sides' IDs say side 0
  for (auto& sector : unnumbered.sectors) sector.id_side = 0;
  test_disk mixed = stepped;  // track 5 holds cylinder 5 as placed
  for (auto& sector : mixed.sectors)
    if (sector.cylinder == 4) {
      sector.cylinder = 5;
      sector.id_cylinder = 5;
    }
  test_disk swapped = plain;  // each side's IDs name the other
  for (auto& sector : swapped.sectors)
    sector.id_side = 1 - static_cast<int>(sector.side);
  test_disk one_side = numbered_disk(6, 1, 18, true);
  // The ids run from 0 to 17, so the sides named go 0, 1, 2, 0 and so on. With one side only,
  // neither the sectors found nor the note may depend on them.
  for (auto& sector : one_side.sectors) sector.id_side = sector.id % 3;
  test_disk sides_mixed = plain;
  sides_mixed.find(2, 1, 7)->id_side = 0;
  test_disk halved_once = plain;  // track 4's IDs say 2, the rest as placed
  for (auto& sector : halved_once.sectors)
    if (sector.cylinder == 4) sector.id_cylinder = 2;
  test_disk tie = numbered_disk(3, 1, 10, false);  // and track 4 names 2
  for (std::uint8_t id = 0; id < 10; ++id) {
    testing::test_sector copy = *tie.find(2, 0, id);
    // Track 2 naming 2 fits a disk read as placed, and track 4 naming 2 fits a double-stepped one.
    // The sector is copied out before the append, so growth of the vector cannot disturb it.
    copy.cylinder = 4;
    copy.id_cylinder = 2;
    tie.sectors.push_back(copy);
  }
  // The disk was made with three cylinders; the count has to reach 5 for the added track 4 to lie
  // inside it.
  tie.cylinders = 5;
  return {
      {"as placed", plain, 6, false, true, ""},
      {"a track holding a copy of the next cylinder", copied, 6, false, true,
       ""},
      {"double-stepped", stepped, 6, true, true,
       "its 6 cylinders lie on every other track, as a disk of 6 tracks read "
       "in a drive of twice as many leaves them"},
      {"double-stepped, odd tracks catching their neighbours", crosstalk, 6,
       true, true,
       "its 6 cylinders lie on every other track, as a disk of 6 tracks read "
       "in a drive of twice as many leaves them"},
      {"second side's IDs naming side 0", unnumbered, 6, false, true,
       "the IDs of its side 1 name side 0"},
      {"sides swapped", swapped, 6, false, true,
       "the IDs of its side 0 name side 1; the IDs of its side 1 name side 0"},
      {"one side, its IDs naming sides at random", one_side, 6, false, true,
       ""},
      // The rule most tracks follow is the image's; a track of another
      // holds none of its place's sectors.
      {"double-stepped but one track as placed",
       mixed,
       6,
       true,
       true,
       "its 6 cylinders lie on every other track, as a disk of 6 tracks read "
       "in a drive of twice as many leaves them",
       {{5, 0, 0}, {5, 1, 17}}},
      {"as placed but one track halved",
       halved_once,
       6,
       false,
       true,
       "",
       {{4, 0, 0}, {4, 1, 17}}},
      {"one sector of side 1 naming side 0",
       sides_mixed,
       6,
       false,
       true,
       "",
       {{2, 1, 7}}},
      // As many tracks follow one rule as the other: neither is the image's.
      {"one track as placed, one halved", tie, 0, false, false, ""},
  };
}

class numbering : public ::testing::TestWithParam<numbering_case> {};

// Each cylinder's sectors are found where its ID fields put it, and none
// on a track whose IDs name another; for DMK and IMD alike.
TEST_P(numbering, is_decided_from_the_whole_image) {
  const numbering_case& test = GetParam();
  // DMK and IMD both record the cylinder and side that each ID names, so the same disk has to lead
  // to the same conclusion through either.
  for (const bool as_imd : {false, true}) {
    const disk_bytes bytes =
        as_imd ? write_imd(test.disk, {}) : write_dmk(test.disk, {});
    const auto image = std::make_unique<disk_image>(bytes.data(), bytes.size());
    ASSERT_NE(image->format(), disk_format::unknown);
    EXPECT_EQ(image->numbering().consistent, test.consistent) << as_imd;
    testing::memory_sink note;
    ASSERT_TRUE(write_numbering_note(note, *image));
    EXPECT_EQ(note.text(), test.note);
    // With no rule settled there is no mapping from cylinder to track to test, so the sector
    // checks below have nothing to go by.
    if (!test.consistent) continue;
    EXPECT_EQ(image->numbering().double_stepped, test.double_stepped);
    EXPECT_EQ(image->cylinders(), test.cylinders);
    // Matches by where the sector lies, ignoring its ID, because a stray's ID is exactly what
    // cannot be relied on.
    const auto stray = [&](const testing::test_sector& sector) {
      for (const place& at : test.strays)
        if (at.cylinder == sector.cylinder && at.id == sector.id &&
            at.side == sector.side)
          return true;
      return false;
    };
    for (const auto& sector : test.disk.sectors) {
      if (stray(sector)) {
        disk_sector found;
        // The search itself may succeed: in a double-stepped image cylinder 5 is looked for on
        // track 10, where a proper sector can lie. The check therefore fails only if what was
        // found also carries the stray's byte 9.
        EXPECT_FALSE(image->find_sector(sector.cylinder, sector.side, sector.id,
                                        found) &&
                     found.at(9) == sector.data[9])
            << sector.cylinder << "/" << sector.side << "/" << int{sector.id};
        continue;
      }
      const std::size_t cylinder = sector.id_cylinder_byte();
      // The track on which the image's rule expects the cylinder the ID names: an ID of 3 belongs
      // on track 6 when double-stepped and on track 3 otherwise. Where that is not the sector's
      // own track, the sector is a copy or crosstalk.
      const std::size_t place = test.double_stepped ? cylinder * 2 : cylinder;
      disk_sector found;
      if (place == sector.cylinder) {
        // The cylinder asked for comes from the ID but the side from the sector's place, so disks
        // whose IDs name the wrong side are still searched by the side they lie on.
        ASSERT_TRUE(image->find_sector(cylinder, sector.side, sector.id, found))
            << sector.cylinder << "/" << sector.side << "/" << int{sector.id};
        // Comparing a byte shows which copy was returned. Neighbouring cylinders differ by 7 at
        // the same offset, so crosstalk or a copied track cannot pass for the right one.
        EXPECT_EQ(found.at(9), sector.data[9]);
      } else if (!test.double_stepped) {
        // On a track whose IDs name another cylinder, none is found.
        EXPECT_FALSE(
            image->find_sector(sector.cylinder, sector.side, sector.id, found))
            << sector.cylinder << "/" << sector.side << "/" << int{sector.id};
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(images, numbering,
                         ::testing::ValuesIn(numbering_cases()));

// Copies of one sector on a track, a controller meeting them in track
// order: one that compares no side (a disk of one side whose IDs name
// either) takes the first good one whatever side it names; one that
// compares sides never takes a copy naming the other.
struct copy_case {
  // Varies the copy laid in front of sector 4: the side it names, whether its CRC holds and
  // whether the original follows it. A first_byte of 0 stands for the original's own first byte.
  std::string name;
  std::size_t sides;
  int copy_side;       // what the copy put before sector 4 of (1, 0) names
  bool copy_bad;       // its CRC fails
  bool original_kept;  // the sector's own copy stays after it
  bool found;
  std::uint8_t first_byte;  // of what is found: 99H the copy's
};

TEST(find_sector, takes_the_copy_a_controller_meets_first) {
  const std::vector<copy_case> cases = {
      {"one side, the first copy naming side 1, a later one side 0", 1, 1,
       false, true, true, 0x99},
      {"one side, the first copy naming side 1 failing its CRC", 1, 1, true,
       true, true, 0},
      {"two sides, a copy naming the other side, then the sector", 2, 1, false,
       true, true, 0},
      {"two sides, the only copy on the track naming the other side", 2, 1,
       false, false, false, 0},
  };
  for (const auto& test : cases) {
    test_disk disk = numbered_disk(3, test.sides, 10, false);
    const auto target = std::find_if(
        disk.sectors.begin(), disk.sectors.end(), [](const auto& sector) {
          return sector.cylinder == 1 && sector.side == 0 && sector.id == 4;
        });
    // Taken by value before the insertion below, which invalidates the iterator and shifts the
    // sectors after it.
    const testing::test_sector original = *target;
    testing::test_sector copy = original;
    copy.id_side = test.copy_side;
    copy.data.assign(256, 0x99);
    copy.bad_data_crc = test.copy_bad;
    // Inserting at target puts the copy ahead of the original in track order, which the test
    // depends on; appending it would let the original be met first. In the other branch the copy
    // replaces the original, so the track has no sector 4 naming its own side.
    if (test.original_kept)
      disk.sectors.insert(target, copy);
    else
      *target = copy;
    testing::dmk_options options;
    options.track_length = 0x2000;  // room for the eleventh sector
    const disk_bytes bytes = write_dmk(disk, options);
    const auto image = std::make_unique<disk_image>(bytes.data(), bytes.size());
    ASSERT_TRUE(image->numbering().consistent) << test.name;
    disk_sector found;
    ASSERT_EQ(image->find_sector(1, 0, 4, found), test.found) << test.name;
    if (test.found) {
      EXPECT_FALSE(found.crc_error) << test.name;
      // The original starts with 7 + 4 * 13 = 59, or 3BH, which cannot be confused with the copy's
      // 99H.
      EXPECT_EQ(found.at(0),
                test.first_byte ? test.first_byte : original.data[0])
          << test.name;
    }
    if (test.sides == 2) {
      // The copy lies on side 0 but names side 1. Side 1's own sector 4 must still be returned
      // with its own bytes and not be displaced by it.
      EXPECT_TRUE(holds(*image, *disk.find(1, 1, 4))) << test.name;
    }
  }
}

TEST(write_disk_description, names_the_container_and_its_layout) {
  const test_disk one = numbered_disk(40, 1, 10, false);
  const test_disk two = numbered_disk(2, 2, 18, true);
  const disk_bytes dmk = write_dmk(one, {});
  const disk_bytes jv3 = write_jv3(two, {});
  // Double-stepped, the two cylinders lie on tracks 0 and 2; the description has to count
  // cylinders, not tracks.
  const disk_bytes imd = write_imd(double_stepped(two), {});
  const disk_bytes raw = write_raw(two, 18);
  const struct {
    // A reference to one of the images above, so those have to outlive the table.
    const disk_bytes& bytes;
    bool dump;
    std::string text;
  } cases[] = {
      {dmk, false, "DMK, 40 cylinders, one side"},
      {jv3, false, "JV3, 2 cylinders, two sides"},
      {imd, false, "IMD, 2 cylinders, two sides"},
      {raw, true,
       "a raw sector dump, 2 cylinders, two sides, 18 sectors a track"},
  };
  for (const auto& test : cases) {
    const auto image = std::make_unique<disk_image>();
    if (test.dump)
      image->open_dump(test.bytes.data(), test.bytes.size(), {2, 2, 18});
    else
      image->open(test.bytes.data(), test.bytes.size());
    testing::memory_sink text;
    ASSERT_TRUE(write_disk_description(text, *image));
    EXPECT_EQ(text.text(), test.text);
  }
}

// A container cut short is read as far as it goes and named so; a DMK
// whose header claims two sides is described by the one its IDs lie on.
TEST(write_cut_note, names_what_a_container_cut_short_lacks) {
  testing::dmk_options two_sides_claimed;
  two_sides_claimed.header_sides = 2;
  // With two sides claimed, the last track counted is side 1 of cylinder 2, which this one-sided
  // disk never filled. Its loss calls for a note but costs no sector, so the last sector is still
  // read in that row.
  two_sides_claimed.tracks_cut = 1;
  const test_disk one_side = numbered_disk(3, 1, 10, false);
  const struct {
    std::string name;
    disk_bytes bytes;
    std::string description;
    std::string note;
    // Whether sector 9 of cylinder 2, the last one written, survives. It is lost in the JV3 row,
    // where 8 of its bytes are missing.
    bool last_sector_read;
  } cases[] = {
      {"DMK whole", write_dmk(one_side, {}), "DMK, 3 cylinders, one side", "",
       true},
      {"DMK of one side claiming two, its last track missing",
       write_dmk(one_side, two_sides_claimed), "DMK, 3 cylinders, one side",
       testing::printed_text("disk_cut_header_note"), true},
      {"JV3 whose last sector lacks 8 bytes", cut(write_jv3(one_side, {}), 8),
       "JV3, 3 cylinders, one side",
       testing::printed_text("disk_cut_headers_note"), false},
  };
  for (const auto& test : cases) {
    const auto image =
        std::make_unique<disk_image>(test.bytes.data(), test.bytes.size());
    testing::memory_sink description;
    ASSERT_TRUE(write_disk_description(description, *image));
    EXPECT_EQ(description.text(), test.description) << test.name;
    testing::memory_sink note;
    ASSERT_TRUE(write_cut_note(note, *image));
    EXPECT_EQ(note.text(), test.note) << test.name;
    for (const auto& sector : one_side.sectors) {
      // Leaves out just the last sector, which is compared with its row's own expectation after
      // the loop; the others must be whole in each row.
      if (sector.cylinder != 2 || sector.id != 9) {
        EXPECT_TRUE(holds(*image, sector)) << test.name;
      }
    }
    EXPECT_EQ(holds(*image, *one_side.find(2, 0, 9)), test.last_sector_read)
        << test.name;
  }
}

TEST(raw_dump, finds_sectors_track_after_track_side_after_side) {
  const test_disk disk = numbered_disk(3, 2, 18, true);
  const disk_bytes bytes = write_raw(disk, 18);
  const auto image = std::make_unique<disk_image>();
  // The size has to match the layout exactly: 3 * 2 * 18 sectors of 256 bytes are 27648, and one
  // byte less is refused. The same object then opens the full dump, so a failed attempt must not
  // spoil it for the next.
  EXPECT_FALSE(image->open_dump(bytes.data(), bytes.size() - 1, {3, 2, 18}));
  ASSERT_TRUE(image->open_dump(bytes.data(), bytes.size(), {3, 2, 18}));
  for (const auto& sector : disk.sectors) EXPECT_TRUE(holds(*image, sector));
  disk_sector none;
  // Ids run from 0 to 17 and cylinders from 0 to 2. An id of 18 must be refused and not run on
  // into the first sector of the next side.
  EXPECT_FALSE(image->find_sector(0, 0, 18, none));
  EXPECT_FALSE(image->find_sector(3, 0, 0, none));
}

}  // namespace
}  // namespace vanto
