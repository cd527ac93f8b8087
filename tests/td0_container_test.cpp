// Teledisk TD0, plain and advanced, as the tests' writer makes it (which
// MAME's floptool reads the same: see floptool_check.sh), and as damage
// leaves it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "disk_identity.h"
#include "disk_image.h"
#include "disk_test_support.h"
#include "disk_writer.h"
#include "ldos_directory.h"
#include "td0_writer.h"

namespace vanto {
namespace {

using testing::disk_bytes;
using testing::td0_coding;
using testing::td0_options;
using testing::test_disk;
using testing::write_td0;

// Fills each sector from its own address, so data returned for a wrong sector usually shows.
// Cylinder 2, side 1, sector 5 starts at 14 + 101 + 65 = 180 and counts up from there, wrapping at
// 256.
test_disk numbered_disk(std::size_t cylinders, std::size_t sides,
                        std::size_t per_track, bool double_density) {
  test_disk disk =
      testing::formatted_disk(cylinders, sides, per_track, double_density);
  for (auto& sector : disk.sectors)
    for (std::size_t i = 0; i < sector.data.size(); ++i)
      sector.data[i] = static_cast<std::uint8_t>(
          sector.cylinder * 7 + sector.side * 101 + sector.id * 13 + i);
  return disk;
}

std::unique_ptr<disk_image> opened(const disk_bytes& bytes) {
  return std::make_unique<disk_image>(bytes.data(), bytes.size());
}

// Every sector of `disk` found with its bytes, mark and CRC flag.
void expect_holds(const disk_image& image, const test_disk& disk,
                  const std::string& name) {
  // The ASSERT checks leave only this function, at the first sector that is missing or has another
  // size; the calling test goes on. Comparing sizes first keeps the byte loop within what was
  // written.
  for (const auto& expected : disk.sectors) {
    disk_sector found;
    ASSERT_TRUE(
        image.find_sector(expected.cylinder, expected.side, expected.id, found))
        << name << ": " << expected.cylinder << "/" << expected.side << "/"
        << int{expected.id};
    ASSERT_EQ(found.size, expected.data.size()) << name;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < found.size; ++i) bytes.push_back(found.at(i));
    EXPECT_EQ(bytes, expected.data) << name;
    // Marks come back as one of two values: 0xFB stays, and any other is expected as 0xF8. A
    // sector written with 0xFA must thus be found with 0xF8.
    EXPECT_EQ(found.mark, expected.mark == 0xFB ? 0xFB : 0xF8) << name;
    EXPECT_EQ(found.crc_error, expected.bad_data_crc) << name;
  }
}

// Sets the three choices the tests vary and leaves the rest, the switches for damage among them,
// at their defaults.
td0_options options_for(td0_coding coding, bool compressed,
                        std::string comment = {}) {
  td0_options options;
  options.coding = coding;
  options.compressed = compressed;
  options.comment = std::move(comment);
  return options;
}

struct form_case {
  std::string name;
  test_disk disk;
  td0_options options;
  std::size_t sides;
};

// GoogleTest finds this by argument lookup and prints the case's name when a test fails; without
// it the parameter would be shown as raw bytes.
void PrintTo(const form_case& test, std::ostream* out) { *out << test.name; }

std::vector<form_case> form_cases() {
  // One disk carries both special cases: all of cylinder 2 has the deleted mark, and a single
  // sector on cylinder 1, side 1 has a CRC error. A flag that leaks to a neighbouring sector fails
  // the comparison, as every other sector is expected without it.
  test_disk marked = numbered_disk(3, 2, 18, true);
  for (auto& sector : marked.sectors)
    if (sector.cylinder == 2) sector.mark = 0xF8;
  marked.find(1, 1, 5)->bad_data_crc = true;
  test_disk single = numbered_disk(4, 1, 10, false);
  // A mark other than 0xFB and 0xF8, to check that it is read back as 0xF8.
  single.find(2, 0, 3)->mark = 0xFA;
  // Sectors of 128 to 1024 bytes, one size a track.
  test_disk sizes = numbered_disk(4, 1, 4, true);
  // The cylinder picks the size: 128, 256, 512 and 1024 bytes for cylinders 0 to 3. Resizing keeps
  // the numbered bytes that fit and fills any growth with 0x3C, so a longer sector holds a
  // counting part and then a run.
  for (auto& sector : sizes.sectors)
    sector.data.resize(std::size_t{128} << sector.cylinder, 0x3C);
  // Runs and patterns as formatted and half-filled sectors have them.
  test_disk patterned = testing::formatted_disk(3, 1, 10, false);
  // Sectors with an odd id get 64 repeats of the pair B6 6D in their first 128 bytes; those with
  // an even id stay as formatted.
  for (auto& sector : patterned.sectors)
    for (std::size_t i = 0; i < 128; ++i)
      if (sector.id % 2 == 1)
        sector.data[i] = static_cast<std::uint8_t>(i % 2 ? 0x6D : 0xB6);
  const std::string comment = "LS-DOS 6.3.1 boot disk\r\nread by the tests";
  return {
      {"plain, single density, data raw", single,
       options_for(td0_coding::raw, false), 1},
      {"plain, double density, two sides, deleted marks and a CRC error",
       marked, options_for(td0_coding::best, false), 2},
      {"plain, data as run fragments", numbered_disk(3, 1, 18, true),
       options_for(td0_coding::runs, false), 1},
      {"plain, patterns and runs as Teledisk codes them", patterned,
       options_for(td0_coding::best, false), 1},
      {"plain, every sector a repeated pattern",
       testing::formatted_disk(3, 2, 18, true),
       options_for(td0_coding::pattern, false), 2},
      {"plain, sectors of 128 to 1024 bytes", sizes,
       options_for(td0_coding::best, false), 1},
      {"plain, with a comment", single,
       options_for(td0_coding::best, false, comment), 1},
      {"advanced, single density, data raw", single,
       options_for(td0_coding::raw, true), 1},
      {"advanced, double density, two sides, deleted marks and a CRC error",
       marked, options_for(td0_coding::best, true), 2},
      {"advanced, patterns and runs", patterned,
       options_for(td0_coding::best, true), 1},
      {"advanced, sectors of 128 to 1024 bytes", sizes,
       options_for(td0_coding::runs, true), 1},
      {"advanced, with a comment", marked,
       options_for(td0_coding::best, true, comment), 2},
  };
}

class td0_forms : public ::testing::TestWithParam<form_case> {};

// Beyond the sectors themselves, this checks that the reader tells the two forms apart and finds
// nothing outside the disk: no sector has id 200, and cylinders count from 0, so the cylinder
// count is the first number past the end.
TEST_P(td0_forms, hold_every_sector_as_written) {
  const form_case& test = GetParam();
  const auto image = opened(write_td0(test.disk, test.options));
  ASSERT_EQ(image->format(), disk_format::td0);
  EXPECT_EQ(image->compressed(), test.options.compressed);
  EXPECT_EQ(image->cylinders(), test.disk.cylinders);
  EXPECT_EQ(image->sides(), test.sides);
  expect_holds(*image, test.disk, test.name);
  disk_sector none;
  EXPECT_FALSE(image->find_sector(0, 0, 200, none));
  EXPECT_FALSE(image->find_sector(test.disk.cylinders, 0, 0, none));
}

INSTANTIATE_TEST_SUITE_P(forms, td0_forms, ::testing::ValuesIn(form_cases()));

// --- Damage ---------------------------------------------------------------

// The header's CRC computed anew, after a change to its first ten bytes.
disk_bytes with_header_byte(disk_bytes bytes, std::size_t at,
                            std::uint8_t value) {
  bytes.at(at) = value;
  const std::uint16_t crc = testing::td0_test_crc(bytes.data(), 10);
  bytes[10] = static_cast<std::uint8_t>(crc);
  bytes[11] = static_cast<std::uint8_t>(crc >> 8);
  return bytes;
}

// Repairs no checksum, unlike the header variant, so a change under a CRC stays visible to the
// reader.
disk_bytes with_byte(disk_bytes bytes, std::size_t at, std::uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

// Works on a copy, so one set of base options serves many cases. The change is a plain function
// pointer, which means the lambdas passed here cannot capture anything.
td0_options changed(td0_options options, void (*change)(td0_options&)) {
  change(options);
  return options;
}

// What becomes of a TD0: no TD0 at all (its header does not prove one), a
// damaged one, refused by name, or one read.
enum class outcome { not_td0, damaged, read };

// The last field counts only when the outcome is read; for the other outcomes the test returns
// before looking at it.
struct damage_case {
  std::string name;
  disk_bytes bytes;
  outcome read;
  bool first_sector_failed;  // 0/0/0 found with a CRC error
};

void PrintTo(const damage_case& test, std::ostream* out) { *out << test.name; }

// The plain form's first sector: its header at 16 (after the image's and
// the track's), its data block's length at 22, its coding at 24.
constexpr std::size_t first_coding = 24;

std::vector<damage_case> damage_cases() {
  const test_disk disk = numbered_disk(3, 1, 10, false);
  const td0_options plain = options_for(td0_coding::best, false);
  const td0_options advanced = options_for(td0_coding::best, true);
  const td0_options runs = options_for(td0_coding::runs, false);
  const disk_bytes good = write_td0(disk, plain);
  // The comment block follows the 12-byte image header, so its case changes a byte at 12 + 10,
  // while the image header and its CRC stay intact.
  const disk_bytes commented =
      write_td0(disk, options_for(td0_coding::best, false, "a comment"));
  const auto with = [&](const td0_options& options) {
    return write_td0(disk, options);
  };
  // Damage to the structure, such as a track header, the comment, a coding or a cut, refuses the
  // whole image. A sector whose data fails its CRC is still read and only flagged. A cut is
  // counted from the end of the file: 1 byte takes the end mark, 300 reach into a track.
  return {
      {"undamaged", good, outcome::read, false},
      {"header CRC wrong",
       with(changed(plain, [](auto& o) { o.bad_header_crc = true; })),
       outcome::not_td0, false},
      {"header CRC wrong, advanced",
       with(changed(advanced, [](auto& o) { o.bad_header_crc = true; })),
       outcome::not_td0, false},
      {"another signature", with_header_byte(good, 1, 'X'), outcome::not_td0,
       false},
      {"the advanced form of Teledisk 1.x, compressed otherwise",
       with_header_byte(with(advanced), 4, 15), outcome::not_td0, false},
      {"a track header's CRC wrong",
       with(changed(plain, [](auto& o) { o.bad_track_crc = true; })),
       outcome::damaged, false},
      {"a track header's CRC wrong, advanced",
       with(changed(advanced, [](auto& o) { o.bad_track_crc = true; })),
       outcome::damaged, false},
      {"the comment changed under its CRC", with_byte(commented, 12 + 10, 'A'),
       outcome::damaged, false},
      {"a sector's CRC not that of its data",
       with(changed(plain, [](auto& o) { o.bad_sector_crc = true; })),
       outcome::read, true},
      {"a sector's CRC not that of its data, advanced",
       with(changed(advanced, [](auto& o) { o.bad_sector_crc = true; })),
       outcome::read, true},
      {"a sector flagged as read with a CRC error",
       with_byte(good, 16 + 4, 0x02), outcome::read, true},
      {"the end mark cut off", with(changed(plain, [](auto& o) { o.cut = 1; })),
       outcome::damaged, false},
      {"cut inside a track", with(changed(plain, [](auto& o) { o.cut = 300; })),
       outcome::damaged, false},
      {"cut inside the compressed stream",
       with(changed(advanced, [](auto& o) { o.cut = 60; })), outcome::damaged,
       false},
      {"an unknown data coding", with_byte(good, first_coding, 3),
       outcome::damaged, false},
      {"run fragments that overfill their sector",
       with_byte(with(runs), first_coding + 1, 1), outcome::damaged, false},
      {"an empty run fragment", with_byte(with(runs), first_coding + 2, 0),
       outcome::damaged, false},
  };
}

class td0_damage : public ::testing::TestWithParam<damage_case> {};

TEST_P(td0_damage, is_refused_or_flagged) {
  const damage_case& test = GetParam();
  // The directory refers to the image from before the image is filled, so the image is declared
  // first and is destroyed last.
  const auto image = std::make_unique<disk_image>();
  ldos_directory directory(*image);
  disk_problem problem;
  const bool is_disk = open_disk_file(test.bytes.data(), test.bytes.size(),
                                      *image, directory, problem);
  // A damaged TD0 still counts as a disk file; only a header that proves nothing gives false. That
  // lets the caller report the damage instead of trying the bytes as another kind of file.
  ASSERT_EQ(is_disk, test.read != outcome::not_td0);
  if (test.read == outcome::not_td0) return;
  ASSERT_EQ(image->format(), disk_format::td0);
  ASSERT_EQ(image->damaged(), test.read == outcome::damaged);
  if (test.read == outcome::damaged) {
    EXPECT_EQ(problem.status, disk_status::damaged_image);
    // Opened again, the directory says the same (a reader that opens it
    // twice must not meet a disk of another kind the second time).
    EXPECT_EQ(directory.open().status, disk_status::damaged_image);
    EXPECT_EQ(testing::sentence(problem),
              "a damaged disk image: a track or sector in it fails its "
              "check, is coded otherwise than its container codes one, or is "
              "cut short");
    disk_sector none;
    // Even sector 0/0/0 is gone, though a cut near the end leaves the first track's bytes whole: a
    // damaged image offers no part of itself.
    EXPECT_FALSE(image->find_sector(0, 0, 0, none));
    return;
  }
  disk_sector first;
  ASSERT_TRUE(image->find_sector(0, 0, 0, first));
  EXPECT_EQ(first.crc_error, test.first_sector_failed);
  // The neighbouring sector has to be free of the error, which shows that the flag belongs to one
  // sector and not to its track.
  disk_sector next;
  ASSERT_TRUE(image->find_sector(0, 0, 1, next));
  EXPECT_FALSE(next.crc_error);
}

INSTANTIATE_TEST_SUITE_P(cases, td0_damage,
                         ::testing::ValuesIn(damage_cases()));

// --- Whole disks ------------------------------------------------------------

// A disk holding MODELA/III, in TD0: found and read as from any container.
// A sector's CRC is checked where it matters, of its own bytes: of two
// copies on a track, the first failing its CRC, the second is found.
TEST(td0, a_good_copy_wins_over_a_copy_whose_crc_fails) {
  for (const bool compressed : {false, true}) {
    test_disk disk = numbered_disk(2, 1, 10, false);
    // The copy keeps the address of the disk's first sector but holds only 0x99, so finding it
    // instead of the good one fails on the bytes as well as on the CRC flag.
    testing::test_sector copy = disk.sectors.front();
    copy.data.assign(copy.data.size(), 0x99);
    disk.sectors.insert(disk.sectors.begin(), copy);
    td0_options options = options_for(td0_coding::best, compressed);
    options.bad_sector_crc = true;  // the copy, the disk's first
    const auto image = opened(write_td0(disk, options));
    // Takes the copy out of the expectation again after writing, so the comparison asks for the
    // good sector at that address.
    disk.sectors.erase(disk.sectors.begin());
    expect_holds(*image, disk, compressed ? "advanced" : "plain");
  }
}

TEST(td0, a_disk_holding_modela_iii_gives_its_bytes) {
  testing::ldos_layout layout;
  layout.cylinders = 40;
  layout.double_density = true;
  layout.per_track = 18;
  layout.per_granule = 6;
  testing::ldos_disk disk(layout);
  // A load module of 8 + 20 * 258 + 4 = 5172 bytes. That is no multiple of 256, so the file's
  // exact length is tested along with its content.
  disk_bytes module = {0x05, 0x06, 'M', 'O', 'D', 'E', 'L', 'A'};
  for (std::size_t block = 0; block < 20; ++block) {
    // The length byte counts the two address bytes and the 254 data bytes that follow, 256 in all,
    // which a single byte holds as 0.
    module.insert(module.end(),
                  {0x01, 0x00, 0x00, static_cast<std::uint8_t>(block)});
    for (std::size_t i = 0; i < 254; ++i)
      module.push_back(static_cast<std::uint8_t>(block ^ i));
  }
  module.insert(module.end(), {0x02, 0x02, 0x00, 0x00});
  disk.add({"MODELA", "III", module, 0, {}});
  const test_disk made = disk.finish();
  for (const bool compressed : {false, true}) {
    const disk_bytes bytes =
        write_td0(made, options_for(td0_coding::best, compressed));
    const auto image = std::make_unique<disk_image>();
    ldos_directory directory(*image);
    disk_problem problem;
    ASSERT_TRUE(
        open_disk_file(bytes.data(), bytes.size(), *image, directory, problem));
    ASSERT_TRUE(problem.ok()) << testing::sentence(problem);
    disk_file file;
    ASSERT_TRUE(directory.find("MODELA/III", file));
    // The buffer takes its size from the directory entry, and comparing whole vectors below fails
    // on a wrong size even when all the bytes read are right.
    disk_bytes read(file.size);
    std::size_t length = 0;
    ASSERT_TRUE(directory.read(file, read.data(), read.size(), length).ok());
    EXPECT_EQ(read, module) << compressed;
  }
}

// The real disks in both forms: every sector as in their own images; the
// advanced form's coder rebuilds its tree many times over on these.
TEST(td0, the_real_disks_hold_every_sector_in_both_forms) {
  for (const char* name : {"L631BIN.DSK", "utility.dsk"}) {
    const disk_bytes source = testing::read_disk_file(name);
    const auto original = opened(source);
    // The expected sectors come from the reader's own view of the original image, so this compares
    // two containers read by the same code, not the disk with an outside source.
    const test_disk sectors = testing::sectors_of(*original);
    std::size_t plain_size = 0;
    // The plain form has to come first: its size is the measure for the advanced one, which must
    // stay under three quarters of it. A plain file of 200000 bytes would allow fewer than 150000.
    for (const bool compressed : {false, true}) {
      const disk_bytes bytes =
          write_td0(sectors, options_for(td0_coding::best, compressed));
      if (compressed) {
        EXPECT_LT(bytes.size(), plain_size * 3 / 4) << name;
      }
      plain_size = bytes.size();
      const auto image = opened(bytes);
      ASSERT_EQ(image->format(), disk_format::td0) << name;
      EXPECT_EQ(image->cylinders(), original->cylinders()) << name;
      EXPECT_EQ(image->sides(), original->sides()) << name;
      expect_holds(*image, sectors, name);
    }
  }
}

// A damaged TD0 after a good one in the same image: nothing of the first
// is left to find.
TEST(td0, a_damaged_image_holds_no_sector_of_an_earlier_one) {
  const test_disk disk = numbered_disk(3, 1, 10, false);
  const disk_bytes good = write_td0(disk, {});
  td0_options cut;
  cut.cut = 300;
  const disk_bytes damaged = write_td0(disk, cut);
  const auto image = opened(good);
  disk_sector sector;
  // Proves that the sector was there before the second open, so that its absence afterwards means
  // something.
  ASSERT_TRUE(image->find_sector(0, 0, 0, sector));
  image->open(damaged.data(), damaged.size());
  ASSERT_TRUE(image->damaged());
  EXPECT_FALSE(image->find_sector(0, 0, 0, sector));
  testing::memory_sink text;
  ASSERT_TRUE(write_disk_description(text, *image));
  // A damaged image is described by its format alone, as no cylinders or sides are claimed for it.
  EXPECT_EQ(text.text(), "TD0");
}

TEST(td0, is_described_with_its_form) {
  const test_disk disk = numbered_disk(40, 2, 18, true);
  for (const bool compressed : {false, true}) {
    const auto image =
        opened(write_td0(disk, options_for(td0_coding::best, compressed)));
    testing::memory_sink text;
    ASSERT_TRUE(write_disk_description(text, *image));
    EXPECT_EQ(text.text(), compressed ? "TD0 (advanced compression), 40 "
                                        "cylinders, two sides"
                                      : "TD0, 40 cylinders, two sides");
  }
}

}  // namespace
}  // namespace vanto
