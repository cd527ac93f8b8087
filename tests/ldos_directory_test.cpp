/*
 * Proves that files laid out on a disk come back byte for byte through the image and directory
 * readers, and that faults are reported with their own status, place and sentence. For the made
 * disks, laid_out puts the same six files on a layout, finish() yields the sectors, a writer turns
 * these into an image, and disk_image and ldos_directory read it back. The tables of cases change
 * one stage of that path, such as the directory entries or the finished sectors. open() comes
 * before list and read_file. The last tests read real images instead.
 */
#include "ldos_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "disk_test_support.h"
#include "disk_writer.h"
#include "test_support.h"

namespace vanto {
namespace {

using testing::disk_bytes;
using testing::ldos_disk;
using testing::ldos_layout;
using testing::read_disk_file;
using testing::sentence;
using testing::test_disk;
using testing::test_file;
using testing::writer;

// A load module standing in for MODELA/III: a header, blocks that cover
// 0000H-37FFH with a counting pattern, an end record.
disk_bytes made_load_module() {
  // The module comes to 14,572 bytes: 8 for the header record, 56 blocks of 260 and 4 for the end
  // record. That is 57 sectors with 236 bytes used in the last, numbers that the refusals below
  // build on.
  disk_bytes module = testing::record(5, 6, {'M', 'O', 'D', 'E', 'L', 'A'});
  for (std::size_t page = 0; page < 0x38; ++page) {
    // The pattern is seeded with the page number, so blocks differ and a sector read out of turn
    // shows up in the comparison.
    const auto block = testing::load_block(
        static_cast<std::uint16_t>(page * 256),
        testing::pattern(256, static_cast<std::uint8_t>(page)));
    module.insert(module.end(), block.begin(), block.end());
  }
  const auto end = testing::record(2, 2, {0x15, 0x30});
  module.insert(module.end(), end.begin(), end.end());
  return module;
}

// A name and a length, comparable as a whole, so that one EXPECT_EQ covers a complete listing and
// its order.
struct listed {
  std::string name;
  std::size_t size;
  bool operator==(const listed&) const = default;
};

// GoogleTest finds this by its argument's type and prints the file in a failure message instead of
// its raw bytes.
void PrintTo(const listed& file, std::ostream* out) {
  *out << file.name << " " << file.size;
}

// Walks the entry numbers upward and skips those for which file_at returns false, so the result
// keeps the directory's own order. The expected listings depend on that order.
std::vector<listed> list(const ldos_directory& directory) {
  std::vector<listed> files;
  disk_file file;
  for (std::size_t entry = 0; entry < ldos_directory::entry_count; ++entry)
    if (directory.file_at(entry, file))
      files.push_back({std::string(file.name.view()), file.size});
  return files;
}

// Finds the file, then reads it, as a caller would. When the name is not found, just the status of
// problem is set and its other fields stay as they were, which the refusal test allows for.
disk_bytes read_file(const ldos_directory& directory, std::string_view name,
                     disk_problem& problem) {
  disk_file file;
  if (!directory.find(name, file)) {
    problem.status = disk_status::file_not_found;
    return {};
  }
  // The extra byte gives even an empty file a real buffer. Cutting the content to the length that
  // read reports, not to file.size, makes a wrong length fail the comparison too.
  disk_bytes content(file.size + 1);
  std::size_t length = 0;
  problem = directory.read(file, content.data(), content.size(), length);
  content.resize(length);
  return content;
}

// The files every laid-out disk holds, chosen for what each shows.
struct file_set {
  // No runs are given here, so the disk chooses where this file goes. A file that must lie in a
  // particular place gets its runs in laid_out.
  test_file modela{"MODELA", "III", made_load_module(), 0, {}};
  // One full sector and 136 bytes of a second, so the length cannot be taken from the sector count
  // alone.
  test_file small{"DO6", "JCL", testing::pattern(392, 7), 0, {}};
  // Exactly four sectors: no part of a last sector is left over, an edge case for working out the
  // length. Attributes 48H are the SYS and INV bits.
  test_file whole_records{"SYSTEM", "", testing::pattern(1024, 3), 0x48, {}};
  test_file empty{"EMPTY", "DAT", {}, 0, {}};
  // One granule a run, in cylinders of their own: eight to ten extents,
  // so one or two extension entries.
  test_file scattered{"SCATTER", "BIN", testing::pattern(12000, 9), 0, {}};
  // One run across a boundary between cylinders.
  test_file crossing{"CROSS", "Z80", testing::pattern(2600, 11), 0, {}};
};

// Must name the files in the order in which laid_out adds them, with the same lengths as file_set,
// because listings are compared as whole vectors.
std::vector<listed> expected_listing(const file_set& files) {
  return {{"MODELA/III", files.modela.content.size()},
          {"DO6/JCL", 392},
          {"SYSTEM", 1024},
          {"EMPTY/DAT", 0},
          {"SCATTER/BIN", 12000},
          {"CROSS/Z80", 2600}};
}

// Lays the files out: the scattered one in single granules from cylinder
// 24 on, the crossing one from the last granule of cylinder 36 on.
ldos_disk laid_out(const ldos_layout& layout, const file_set& files) {
  // The order of the add calls below fixes both the listing and the entry codes: the first file
  // gets 02H, the fifth 06H. Moving or inserting a file means changing expected_listing,
  // modela_entry and scattered_entry as well.
  ldos_disk disk(layout);
  const std::size_t gpc = disk.granules_per_cylinder();
  const std::size_t per_granule = layout.per_granule * 256;
  // A copy, because the runs depend on the layout while the file set is shared.
  test_file scattered = files.scattered;
  // One granule on each cylinder, the second of its cylinder, until the content is covered. At 5
  // sectors (1,280 bytes) a granule, 12,000 bytes take ten granules, on cylinders 24 to 33; at 6
  // sectors (1,536 bytes) they take eight, on 24 to 31.
  for (std::size_t i = 0; i * per_granule < scattered.content.size(); ++i)
    scattered.runs.push_back({(24 + i) * gpc + 1, 1});
  test_file crossing = files.crossing;
  // Granule 37 * gpc - 1 is the last one before cylinder 37, and the count is rounded up. For
  // 2,600 bytes that is three granules of 1,280 bytes or two of 1,536, so in either density the
  // run goes on into cylinder 37.
  crossing.runs.push_back(
      {37 * gpc - 1,
       (crossing.content.size() + per_granule - 1) / per_granule});
  disk.add(files.modela);
  disk.add(files.small);
  disk.add(files.whole_records);
  disk.add(files.empty);
  disk.add(scattered);
  disk.add(crossing);
  return disk;
}

// The defaults of ldos_layout are the standard disk of these tests: one side, 5 sectors a granule,
// 40 cylinders and the directory on cylinder 17. The sector addresses expected in the refusals
// rest on them.
ldos_layout single_density() { return {}; }

// 18 sectors a track in granules of 6 make three granules on each side, so a second side doubles
// the granules of a cylinder and moves every file's place.
ldos_layout double_density(std::size_t sides) {
  ldos_layout layout;
  layout.sides = sides;
  layout.per_track = 18;
  layout.per_granule = 6;
  layout.double_density = true;
  layout.directory_cylinder = 20;
  return layout;
}

using image_writer = std::function<disk_bytes(const test_disk&)>;

// One way of storing the standard files: the layout decides where they lie, the container how the
// sectors are written and which format the reader must recognise.
struct container_case {
  std::string name;
  ldos_layout layout;
  testing::container_writer container;
};

void PrintTo(const container_case& test, std::ostream* out) {
  *out << test.name;
}

// The files are the same in each row, so a difference in what is read back comes from the
// container or the layout. A new container needs just a row here.
const std::vector<container_case> containers = {
    {"DMK single density stored twice", single_density(), writer("DMK")},
    {"DMK single density once, option 40H", single_density(),
     writer("DMK single density once, option 40H")},
    {"DMK single density once, option 80H", single_density(),
     writer("DMK single density once, option 80H")},
    {"DMK single density once without the option", single_density(),
     writer("DMK single density once, no option")},
    {"DMK double density, one side", double_density(1), writer("DMK")},
    {"DMK double density, two sides", double_density(2), writer("DMK")},
    {"JV1", single_density(), writer("JV1")},
    {"JV3 single density", single_density(), writer("JV3")},
    {"JV3 double density, two sides", double_density(2), writer("JV3")},
    {"IMD single density", single_density(), writer("IMD")},
    {"IMD double density, two sides, sectors whole", double_density(2),
     writer("IMD, sectors whole")},
    // A 40-track disk read in an 80-track drive: cylinder c on track 2c.
    {"DMK double-stepped", double_density(1), writer("DMK double-stepped")},
    {"JV3 with free headers owning data, and a second header block",
     double_density(2), testing::jv3_writer(7, 900)},
};

// Adds nothing to the base class; its own name keeps this suite and its parameters apart from the
// others.
class same_directory_in_every_container
    : public ::testing::TestWithParam<container_case> {};

TEST_P(same_directory_in_every_container, lists_and_reads_every_file) {
  const container_case& test = GetParam();
  const file_set files;
  const disk_bytes image =
      test.container.write(laid_out(test.layout, files).finish());
  // The image, the disk and the directory are declared in this order so that each is destroyed
  // before the one it was built from.
  const auto disk_held =
      std::make_unique<disk_image>(image.data(), image.size());
  const disk_image& disk = *disk_held;
  ASSERT_EQ(disk.format(), test.container.format);
  ldos_directory directory(disk);
  const disk_problem opened = directory.open();
  ASSERT_TRUE(opened.ok()) << sentence(opened);
  // The geometry is checked before any content: a wrong side count or granule size would send each
  // extent to other sectors, and the failures after it would hide the cause.
  EXPECT_EQ(directory.geometry().sides, test.layout.sides);
  EXPECT_EQ(directory.geometry().sectors_per_granule, test.layout.per_granule);
  EXPECT_EQ(list(directory), expected_listing(files));
  for (const test_file* file :
       {&files.modela, &files.small, &files.whole_records, &files.empty,
        &files.scattered, &files.crossing}) {
    // A file without an extension is asked for without the slash, as SYSTEM is here; DOS names are
    // otherwise written NAME/EXT.
    const std::string name =
        file->name + (file->extension.empty() ? "" : "/" + file->extension);
    disk_problem problem;
    EXPECT_EQ(read_file(directory, name, problem), file->content) << name;
    EXPECT_TRUE(problem.ok()) << name << ": " << sentence(problem);
  }
}

INSTANTIATE_TEST_SUITE_P(containers, same_directory_in_every_container,
                         ::testing::ValuesIn(containers));

// --- Traps met on real images --------------------------------------------

struct trap_case {
  std::string name;
  ldos_layout layout;
  image_writer write;
  std::size_t sides;  // as the reader must take them
  std::size_t sectors_per_granule;
};

void PrintTo(const trap_case& test, std::ostream* out) { *out << test.name; }

// Takes the layout by value and returns the changed copy, so it can wrap single_density() or
// double_density() right in the table.
ldos_layout zero_granule_field(ldos_layout layout, bool sides_bit) {
  layout.granule_field_zero = true;
  layout.sides_bit = sides_bit;
  return layout;
}

// With a granule field of 0 the allocation table does not give the granule's size, yet the reader
// must arrive at 5 sectors in single density and 6 in double. The two-sided disk comes with the
// sides bit set and clear, and must be taken as two-sided both times.
const std::vector<trap_case> traps = {
    // DMK header: two sides (option 00H), side 1 empty, the last track
    // record missing; the GAT says one side.
    {"DMK claims two sides, GAT one, last track missing", double_density(1),
     [](const test_disk& d) {
       // The header's claim and the allocation table disagree on purpose. The expected side count
       // of 1 means that the table wins and that the missing last track does not stop the disk
       // from opening.
       testing::dmk_options options;
       options.header_sides = 2;
       options.tracks_cut = 1;
       return write_dmk(d, options);
     },
     1, 6},
    {"granule field 0, single density, one side",
     zero_granule_field(single_density(), false), writer("JV3").write, 1, 5},
    {"granule field 0, double density, two sides, sides bit set",
     zero_granule_field(double_density(2), true), writer("DMK").write, 2, 6},
    {"granule field 0, double density, two sides, sides bit clear",
     zero_granule_field(double_density(2), false), writer("DMK").write, 2, 6},
    {"granule field 0, double density, one side",
     zero_granule_field(double_density(1), false), writer("JV3").write, 1, 6},
    {"LDOS 5 version byte, JV1",
     [] {
       // Both the version byte and the directory's mark differ from the defaults, and the disk
       // must still open with the same geometry and files.
       ldos_layout layout;
       layout.version = 0x51;
       layout.directory_mark = 0xFA;
       return layout;
     }(),
     writer("JV1").write, 1, 5},
};

class trap : public ::testing::TestWithParam<trap_case> {};

TEST_P(trap, is_read_as_the_gat_says) {
  const trap_case& test = GetParam();
  const file_set files;
  const disk_bytes image = test.write(laid_out(test.layout, files).finish());
  const auto disk_held =
      std::make_unique<disk_image>(image.data(), image.size());
  const disk_image& disk = *disk_held;
  ldos_directory directory(disk);
  const disk_problem opened = directory.open();
  ASSERT_TRUE(opened.ok()) << sentence(opened);
  EXPECT_EQ(directory.geometry().sides, test.sides);
  EXPECT_EQ(directory.geometry().sectors_per_granule, test.sectors_per_granule);
  EXPECT_EQ(list(directory), expected_listing(files));
  // Three files are enough here: one placed by the disk, one in many extents and one across a
  // cylinder boundary. Extents are where a wrong side count or granule size would lead to other
  // sectors.
  for (const test_file* file :
       {&files.modela, &files.scattered, &files.crossing}) {
    disk_problem problem;
    EXPECT_EQ(read_file(directory, file->name + "/" + file->extension, problem),
              file->content)
        << file->name;
    EXPECT_TRUE(problem.ok()) << sentence(problem);
  }
}

INSTANTIATE_TEST_SUITE_P(real_images, trap, ::testing::ValuesIn(traps));

// A data disk has no boot sector; the track of directory marks is found.
TEST(ldos_directory, finds_a_data_disk_directory_by_its_marks) {
  // The directory goes to cylinder 9, neither the 17 nor the 20 of the other layouts, so a reader
  // that tried the customary places could not pass. With no boot sector to name it, the marks are
  // what leads there.
  ldos_layout layout = double_density(1);
  layout.boot_sector = false;
  layout.directory_cylinder = 9;
  const file_set files;
  const disk_bytes image =
      write_dmk(laid_out(layout, files).finish(), testing::dmk_options{});
  const auto disk_held =
      std::make_unique<disk_image>(image.data(), image.size());
  const disk_image& disk = *disk_held;
  ldos_directory directory(disk);
  ASSERT_TRUE(directory.open().ok());
  EXPECT_EQ(directory.geometry().directory_cylinder, 9u);
  EXPECT_EQ(list(directory), expected_listing(files));
}

// The HIT only repeats what the entries hold: a disk whose HIT is blank
// reads the same.
TEST(ldos_directory, needs_no_hit) {
  const file_set files;
  test_disk disk = laid_out(single_density(), files).finish();
  // Sector 1 of the directory cylinder is the HIT; sector 0 before it is the GAT, which stays as
  // it was.
  auto& hit = disk.find(17, 0, 1)->data;
  std::fill(hit.begin(), hit.end(), 0);
  const disk_bytes image = write_jv3(disk, {});
  const auto read_held =
      std::make_unique<disk_image>(image.data(), image.size());
  const disk_image& read = *read_held;
  ldos_directory directory(read);
  ASSERT_TRUE(directory.open().ok());
  EXPECT_EQ(list(directory), expected_listing(files));
  disk_problem problem;
  EXPECT_EQ(read_file(directory, "MODELA/III", problem), files.modela.content);
}

// --- Refusals --------------------------------------------------------------

struct refusal_case {
  // One damaged or foreign disk and everything the reader must say about it. The sector and bytes
  // are compared in each case, so a case that leaves them out also demands that they stay zero.
  std::string name;
  std::function<disk_bytes()> image;
  std::string file;  // read after the directory opened; empty: none
  disk_status status;
  sector_address sector;
  // When empty, the sentence is not compared; the status and the other fields still are.
  std::string text;
  std::size_t bytes = 0;  // the file's length, where the sentence gives it
};

void PrintTo(const refusal_case& test, std::ostream* out) { *out << test.name; }

// The standard single-density disk, written as JV3 (or DMK, where an ID's
// CRC is the fault) after `entries` changed its directory entries before
// they were written and `sectors` changed the finished disk's sectors;
// either may be empty.
using entry_change = std::function<void(ldos_disk&)>;
using sector_change = std::function<void(test_disk&)>;
// The order matters: entries are changed through ldos_disk before finish() makes the sectors, and
// sectors after it, right before writing. An argument of {} is an empty std::function, which tests
// false and is skipped.
disk_bytes spoilt(const entry_change& entries, const sector_change& sectors,
                  bool as_dmk = false, ldos_layout layout = single_density()) {
  const file_set files;
  ldos_disk disk = laid_out(layout, files);
  if (entries) entries(disk);
  test_disk finished = disk.finish();
  if (sectors) sectors(finished);
  return as_dmk ? write_dmk(finished, {}) : write_jv3(finished, {});
}

// Takes the sector out altogether, so the reader must call it missing, a different status from a
// sector that is there but fails its CRC.
void erase_sector(test_disk& disk, std::size_t cylinder, std::size_t side,
                  std::uint8_t id) {
  std::erase_if(disk.sectors, [&](const testing::test_sector& sector) {
    return sector.cylinder == cylinder && sector.side == side &&
           sector.id == id;
  });
}

// The entry codes laid_out gives, in DIR's order from 02H: MODELA/III first.
constexpr std::uint8_t modela_entry = 0x02;
// The fifth file laid_out adds, after three with content and the empty one.
constexpr std::uint8_t scattered_entry = 0x06;

const std::vector<refusal_case> refusals = {
    {"not a disk image",
     [] { return disk_bytes(5000, 0x00); },
     "",
     disk_status::unknown_format,
     {},
     "not a disk image VANTO knows (it reads DMK, HFE, IMD, JV1, JV3, SCP, "
     "TD0 and raw sector dumps)"},
    {"a CP/M disk: sectors from 1, of 512 bytes, CP/M's directory",
     [] {
       // 40 cylinders of one side, 10 sectors a track. The same formatted disk without the entry
       // below must give no_directory, so that entry alone makes it a CP/M disk.
       test_disk disk = testing::formatted_disk(40, 1, 10, true, 1, 512);
       disk_bytes& directory = disk.find(2, 0, 1)->data;
       // User 0, the name padded to 8 and 3 characters, extent 0 and a count of 2 records. The
       // length of 16 is given because the zeros inside the literal would end it as a string.
       std::copy_n("\x00README  TXT\x00\x00\x00\x02", 16, directory.begin());
       return write_jv3(disk, {});
     },
     "",
     disk_status::cpm_disk,
     {},
     "a CP/M disk, whose files VANTO does not read"},
    // Nothing says which system wrote it: none is named.
    {"sectors from 1, of 512 bytes, no CP/M directory nor a PC's boot sector",
     [] {
       return write_jv3(testing::formatted_disk(40, 1, 10, true, 1, 512), {});
     },
     "",
     disk_status::no_directory,
     {},
     ""},
    {"a PC disk: sectors from 1, of 512 bytes, a PC's boot sector first",
     [] {
       test_disk disk = testing::formatted_disk(40, 2, 9, true, 1, 512);
       disk_bytes& boot = disk.find(0, 0, 1)->data;
       // A jump, the system's name and then 00 02, which is 512 bytes a sector, low byte first.
       // These are 13 bytes; the fourteenth is the literal's closing zero.
       std::copy_n("\xEB\x3C\x90MSDOS5.0\x00\x02", 14, boot.begin());
       // The signature 55 AA in the last two bytes of a 512-byte boot sector.
       boot[510] = 0x55;
       boot[511] = 0xAA;
       return write_jv3(disk, {});
     },
     "",
     disk_status::pc_disk,
     {},
     "a PC disk (MS-DOS), whose files VANTO does not read"},
    {"TRSDOS 1.3: sectors from 1, of 256 bytes",
     [] {
       return write_jv3(testing::formatted_disk(40, 1, 18, true, 1, 256), {});
     },
     "",
     disk_status::other_dos,
     {},
     "a disk of another DOS (not LDOS, LS-DOS or TRSDOS 6), whose directory "
     "VANTO does not read"},
    {"Model I TRSDOS 2.3 or NEWDOS/80: another version byte",
     [] {
       ldos_layout layout;
       // Nothing but the version byte differs from the standard disk. 51H is accepted among the
       // traps above, while 23H must lead to a refusal.
       layout.version = 0x23;
       return spoilt({}, {}, false, layout);
     },
     "",
     disk_status::other_dos,
     {},
     ""},
    {"no boot sector, no track of directory marks",
     [] {
       ldos_layout layout;
       // Both ways to the directory have to go. Without the boot sector alone the marks would
       // still lead there, as the data disk test shows; FBH is the mark of ordinary data sectors.
       layout.boot_sector = false;
       layout.directory_mark = 0xFB;
       return spoilt({}, {}, false, layout);
     },
     "",
     disk_status::no_directory,
     {},
     ""},
    {"boot sector naming a cylinder past the disk",
     [] {
       // Byte 2 of the boot sector names the directory's cylinder, and 7EH is 126 on a disk of 40.
       // The marks on cylinder 17 are still there, but a boot sector that names a wrong place is
       // refused, not searched around.
       return spoilt({}, [](test_disk& d) { d.find(0, 0, 0)->data[2] = 0x7E; });
     },
     "",
     disk_status::no_directory,
     {},
     ""},
    {"GAT with a granule count that does not divide the track",
     [] {
       // The field holds the granules of a track less one, so 02H asks for three, and a track of
       // ten sectors does not divide into three equal granules.
       return spoilt({},
                     [](test_disk& d) { d.find(17, 0, 0)->data[0xCD] = 0x02; });
     },
     "",
     disk_status::bad_geometry,
     {},
     "the disk's allocation table describes a layout that the disk does not "
     "have"},
    {"a directory sector fails its CRC",
     [] {
       return spoilt(
           {}, [](test_disk& d) { d.find(17, 0, 4)->bad_data_crc = true; },
           true);
     },
     "",
     disk_status::directory_crc_error,
     {17, 0, 4},
     "sector 4 of cylinder 17, side 0, of the directory fails its CRC"},
    {"a directory sector is missing",
     [] { return spoilt({}, [](test_disk& d) { erase_sector(d, 17, 0, 6); }); },
     "",
     disk_status::directory_sector_missing,
     {17, 0, 6},
     "sector 6 of cylinder 17, side 0, of the directory is missing"},
    {"the file is not on the disk",
     [] { return spoilt({}, {}); },
     "NOTHERE/CMD",
     disk_status::file_not_found,
     {},
     ""},
    {"a sector of the file fails its data CRC (DMK)",
     [] {
       return spoilt(
           {}, [](test_disk& d) { d.find(1, 0, 3)->bad_data_crc = true; },
           true);
     },
     "MODELA/III",
     disk_status::file_crc_error,
     {1, 0, 3},
     "sector 3 of cylinder 1, side 0, of MODELA/III fails its CRC"},
    {"a sector of the file fails its ID CRC (DMK)",
     [] {
       // The sector is present under an ID that fails its CRC. The status must say so, not call
       // the sector missing.
       return spoilt(
           {}, [](test_disk& d) { d.find(2, 0, 7)->bad_id_crc = true; }, true);
     },
     "MODELA/III",
     disk_status::file_crc_error,
     {2, 0, 7},
     ""},
    {"a sector of the file recorded with a CRC error (JV3)",
     [] {
       // The same flag as in the DMK case, here written by the JV3 writer: both containers must
       // lead to the same status.
       return spoilt(
           {}, [](test_disk& d) { d.find(3, 0, 0)->bad_data_crc = true; });
     },
     "MODELA/III",
     disk_status::file_crc_error,
     {3, 0, 0},
     ""},
    {"a sector of the file is missing",
     [] { return spoilt({}, [](test_disk& d) { erase_sector(d, 1, 0, 9); }); },
     "MODELA/III",
     disk_status::file_sector_missing,
     {1, 0, 9},
     "sector 9 of cylinder 1, side 0, of MODELA/III is missing"},
    {"an extent past the last cylinder",
     [] {
       // Byte 22 of an entry is the cylinder of its first extent. The disk ends at cylinder 39, so
       // 45 is outside from the first sector on.
       return spoilt([](ldos_disk& l) { l.entry(modela_entry)[22] = 45; }, {});
     },
     "MODELA/III",
     disk_status::extent_outside_disk,
     {45, 0, 0},
     "an extent of MODELA/III lies outside the disk, at cylinder 45"},
    {"an extent run that crosses past the last cylinder",
     [] {
       return spoilt(
           [](ldos_disk& l) {
             // The extent starts on the disk: its first granule is sectors 5 to 9 of cylinder 39.
             // The second would begin at cylinder 40, sector 0, which is the address expected, so
             // the check has to follow the run and not just its start.
             l.entry(modela_entry)[22] = 39;
             l.entry(modela_entry)[23] = 0x3F;  // granule 1, 32 granules
           },
           {});
     },
     "MODELA/III",
     disk_status::extent_outside_disk,
     {40, 0, 0},
     ""},
    {"extension entries that link back to the first",
     [] {
       return spoilt(
           [](ldos_disk& l) {
             // Byte 31 holds the code of the next entry in the chain. Ten extents at four to an
             // entry need two extensions (4 + 4 + 2), so the first extension already links onward;
             // pointing it at itself closes a loop.
             const std::uint8_t extension = l.entry(scattered_entry)[31];
             l.entry(extension)[31] = extension;
           },
           {});
     },
     "SCATTER/BIN",
     disk_status::extension_loop,
     {},
     "the chain of directory entries of SCATTER/BIN loops back on itself"},
    {"a link to the primary entry itself",
     [] {
       // The primary entry is no extension either, but the status expected is the loop: an entry
       // already visited has to be noticed before its kind is checked.
       return spoilt(
           [](ldos_disk& l) { l.entry(scattered_entry)[31] = scattered_entry; },
           {});
     },
     "SCATTER/BIN",
     disk_status::extension_loop,
     {},
     ""},
    {"a link to an entry that is no extension",
     [] {
       // The target is a valid entry in use, the first one of another file. Following it would add
       // the sectors of MODELA/III to SCATTER/BIN.
       return spoilt(
           [](ldos_disk& l) { l.entry(scattered_entry)[31] = modela_entry; },
           {});
     },
     "SCATTER/BIN",
     disk_status::broken_extension,
     {},
     "the directory entry of SCATTER/BIN links to an entry that is not its "
     "extension"},
    {"a link to an entry code past the directory",
     [] {
       return spoilt([](ldos_disk& l) { l.entry(scattered_entry)[31] = 0x1F; },
                     {});
     },
     "SCATTER/BIN",
     disk_status::broken_extension,
     {},
     ""},
    {"extents that end before the length",
     [] {
       // Byte 20 is the low half of the sector count. Raised from 57 to 77, with 236 bytes used in
       // the last, it claims 76 * 256 + 236 = 19,692 bytes, while the extents still cover the 57
       // sectors written, rounded up to whole granules.
       return spoilt(
           [](ldos_disk& l) { l.entry(modela_entry)[20] = 0x39 + 20; }, {});
     },
     "MODELA/III",
     disk_status::file_short,
     {},
     "the extents of MODELA/III end before its length of 19,692 bytes",
     (0x39 + 20 - 1) * 256 + 236},
    // A controller finds no sector of cylinder 2 on a track whose IDs say 3;
    // the sentence says what they say.
    {"a track holding a copy of the next cylinder (DMK)",
     [] {
       return spoilt(
           {},
           [](test_disk& d) {
             // The ID's cylinder changes, not the sector's place on the disk. Sector 0 is the
             // first one the file needs from this track, so it is the one reported.
             for (auto& sector : d.sectors)
               if (sector.cylinder == 2) sector.id_cylinder = 3;
           },
           true);
     },
     "MODELA/III",
     disk_status::file_track_misnumbered,
     {2, 0, 0},
     "sector 0 of cylinder 2, side 0, of MODELA/III is missing: the IDs of "
     "its track name cylinder 3, side 0"},
    // One rule for every track that follows none of the image's, whatever
    // its IDs name, told where a file needs it.
    {"tracks numbered as placed and as double-stepped (DMK)",
     [] {
       return spoilt(
           {},
           [](test_disk& d) {
             // Place 4 naming cylinder 2 would be right on a double-stepped disk, but the other
             // tracks are numbered as placed, and the image's rule holds for this one too.
             for (auto& sector : d.sectors)
               if (sector.cylinder == 4) sector.id_cylinder = 2;
           },
           true);
     },
     "MODELA/III",
     disk_status::file_track_misnumbered,
     {4, 0, 0},
     "sector 0 of cylinder 4, side 0, of MODELA/III is missing: the IDs of "
     "its track name cylinder 2, side 0"},
    {"a track naming cylinder 29 at place 30 (DMK)",
     [] {
       return spoilt(
           {},
           [](test_disk& d) {
             // SCATTER/BIN has the second granule of cylinder 30, and a granule is 5 sectors here,
             // so the first sector it misses is sector 5, not 0.
             for (auto& sector : d.sectors)
               if (sector.cylinder == 30) sector.id_cylinder = 29;
           },
           true);
     },
     "SCATTER/BIN",
     disk_status::file_track_misnumbered,
     {30, 0, 5},
     ""},
    {"the directory's track naming another cylinder (DMK)",
     [] {
       return spoilt(
           {},
           [](test_disk& d) {
             // No file is named in this case: open() itself must refuse, since it cannot read the
             // directory without this track.
             for (auto& sector : d.sectors)
               if (sector.cylinder == 17) sector.id_cylinder = 16;
           },
           true);
     },
     "",
     disk_status::directory_track_misnumbered,
     {17, 0, 0},
     "sector 0 of cylinder 17, side 0, of the directory is missing: the IDs "
     "of its track name cylinder 16, side 0"},
    // As many tracks of one rule as of the other: no rule is the image's.
    {"as many tracks as placed as double-stepped (DMK)",
     [] {
       return spoilt(
           {},
           [](test_disk& d) {
             std::erase_if(d.sectors, [](const testing::test_sector& sector) {
               return sector.cylinder >= 3;
             });
             for (auto& sector : d.sectors)
               if (sector.cylinder == 2) {
                 testing::test_sector copy = sector;
                 copy.cylinder = 4;
                 copy.id_cylinder = 2;
                 d.sectors.push_back(copy);
               }
           },
           true);
     },
     "",
     disk_status::inconsistent_numbering,
     {},
     "the ID fields of its tracks number cylinders or sides by different "
     "rules, as no one drive reads them"},
    // Overlapping extents could give it by reading the same sectors over
    // and over; no whole file is so long.
    {"a length past what the whole image holds",
     [] {
       // Byte 21 is the high half of the sector count, so the count becomes 5039H, or 20,537, and
       // the length 20,536 * 256 + 236 = 5,257,452 bytes. The refusal must come from comparing
       // this with the image, ahead of the extents that are too short as well.
       return spoilt([](ldos_disk& l) { l.entry(modela_entry)[21] = 0x50; },
                     {});
     },
     "MODELA/III",
     disk_status::file_longer_than_image,
     {},
     "MODELA/III claims 5,257,452 bytes, more than the whole disk image holds",
     (0x5039 - 1) * 256 + 236},
};

class refusal : public ::testing::TestWithParam<refusal_case> {};

// A case without a file expects the refusal from open(); a case with one needs open() to succeed
// and expects it from the read, which replaces problem.
TEST_P(refusal, is_its_own_status_and_sentence) {
  const refusal_case& test = GetParam();
  const disk_bytes image = test.image();
  const auto disk_held =
      std::make_unique<disk_image>(image.data(), image.size());
  const disk_image& disk = *disk_held;
  ldos_directory directory(disk);
  disk_problem problem = directory.open();
  if (!test.file.empty()) {
    ASSERT_TRUE(problem.ok()) << sentence(problem);
    read_file(directory, test.file, problem);
    // read_file sets nothing but the status when the name is not found, so there is no file name
    // to compare in that case.
    if (test.status != disk_status::file_not_found) {
      EXPECT_EQ(problem.file.view(), test.file);
    }
  }
  EXPECT_EQ(problem.status, test.status) << sentence(problem);
  EXPECT_EQ(problem.sector.cylinder, test.sector.cylinder);
  EXPECT_EQ(problem.sector.side, test.sector.side);
  EXPECT_EQ(problem.sector.sector, test.sector.sector);
  EXPECT_EQ(problem.bytes, test.bytes);
  if (!test.text.empty()) {
    EXPECT_EQ(sentence(problem), test.text);
  }
}

INSTANTIATE_TEST_SUITE_P(disks, refusal, ::testing::ValuesIn(refusals));

// IDs that follow no rule of the image on a track that neither the
// directory nor a file names: the disk lists and reads whole.
struct stray_case {
  // A change to the IDs that the reader must let pass, as opposed to the refusals, where a needed
  // track carries it.
  std::string name;
  ldos_layout layout;
  sector_change change;
};

void PrintTo(const stray_case& test, std::ostream* out) { *out << test.name; }

// The cylinders are chosen to be free. In single density the scattered file ends on cylinder 33
// and the crossing one starts on 36, so nothing needs 35; cylinder 12 lies clear of the files in
// both layouts.
const std::vector<stray_case> strays = {
    {"one stray side byte on an unused track, two sides", double_density(2),
     [](test_disk& d) { d.find(12, 1, 3)->id_side = 0; }},
    {"an unused track naming half its place", single_density(),
     [](test_disk& d) {
       // Cylinder 6 at place 12 fits double-stepping, so this is the unused counterpart of the
       // refused track at place 4.
       for (auto& sector : d.sectors)
         if (sector.cylinder == 12) sector.id_cylinder = 6;
     }},
    {"an unused track naming the cylinder before it", single_density(),
     [](test_disk& d) {
       for (auto& sector : d.sectors)
         if (sector.cylinder == 35) sector.id_cylinder = 34;
     }},
    {"an unused track whose side 1 names side 0, two sides", double_density(2),
     [](test_disk& d) {
       // A whole side is renumbered, not one sector as in the first case, so all the IDs of that
       // track agree with each other and still break the image's rule.
       for (auto& sector : d.sectors)
         if (sector.cylinder == 12 && sector.side == 1) sector.id_side = 0;
     }},
};

class stray : public ::testing::TestWithParam<stray_case> {};

TEST_P(stray, on_an_unused_track_refuses_nothing) {
  const file_set files;
  ldos_disk disk = laid_out(GetParam().layout, files);
  test_disk finished = disk.finish();
  GetParam().change(finished);
  // Written as DMK because that format keeps a track's ID fields apart from its place, which is
  // what the change sets against each other.
  const disk_bytes image = write_dmk(finished, {});
  const auto read_held =
      std::make_unique<disk_image>(image.data(), image.size());
  ldos_directory directory(*read_held);
  const disk_problem opened = directory.open();
  ASSERT_TRUE(opened.ok()) << sentence(opened);
  EXPECT_EQ(list(directory), expected_listing(files));
  disk_problem problem;
  EXPECT_EQ(read_file(directory, "MODELA/III", problem), files.modela.content);
  EXPECT_TRUE(problem.ok()) << sentence(problem);
}

INSTANTIATE_TEST_SUITE_P(disks, stray, ::testing::ValuesIn(strays));

TEST(ldos_directory, file_larger_than_the_room_given_is_refused) {
  const disk_bytes image = spoilt({}, {});
  const auto disk_held =
      std::make_unique<disk_image>(image.data(), image.size());
  const disk_image& disk = *disk_held;
  ldos_directory directory(disk);
  ASSERT_TRUE(directory.open().ok());
  disk_file file;
  ASSERT_TRUE(directory.find("DO6/JCL", file));
  // Room for the first sector of DO6/JCL but not for all 392 bytes. The problem must carry the
  // length needed, not the room given, so that a caller can tell how much to provide.
  disk_bytes room(300);
  std::size_t length = 0;
  const disk_problem problem =
      directory.read(file, room.data(), room.size(), length);
  EXPECT_EQ(problem.status, disk_status::no_room_for_file);
  EXPECT_EQ(problem.bytes, 392u);
  EXPECT_EQ(sentence(problem), "there is no room for DO6/JCL (392 bytes)");
}

TEST(ldos_directory, every_status_has_its_own_sentence) {
  std::vector<std::string> sentences;
  // Steps through the statuses by number, so it relies on their being consecutive between these
  // two. A status added after the last one needs the upper bound moved, or it goes untested.
  for (int s = static_cast<int>(disk_status::unknown_format);
       s <= static_cast<int>(disk_status::inconsistent_numbering); ++s) {
    // No file, sector or length is filled in, so the sentences have to differ in their fixed words
    // and not just in the details put into them.
    disk_problem problem;
    problem.status = static_cast<disk_status>(s);
    const std::string text = sentence(problem);
    EXPECT_FALSE(text.empty()) << s;
    EXPECT_EQ(std::count(sentences.begin(), sentences.end(), text), 0) << text;
    sentences.push_back(text);
  }
}

// --- Names -------------------------------------------------------------

struct name_case {
  std::string wanted;
  std::string entry;  // 11 bytes
  bool matches;
};

TEST(dos_name_matches, as_dos_matches_names) {
  // The entry is 8 characters of name and 3 of extension, padded with blanks. Case is ignored, and
  // a dot serves as well as a slash. A name that is too long must not match by being cut:
  // TOOLONGNAME agrees with TOOLONGN in its first eight letters and is still refused, as is CMDX
  // against CMD.
  const std::vector<name_case> cases = {
      {"MODELA/III", "MODELA  III", true},
      {"modela/iii", "MODELA  III", true},
      {"Modela.III", "MODELA  III", true},
      {"MODELA", "MODELA  III", false},
      {"MODELA/II", "MODELA  III", false},
      {"MODEL/III", "MODELA  III", false},
      {"MODELAB/III", "MODELA  III", false},
      {"SYSTEM", "SYSTEM     ", true},
      {"SYSTEM/", "SYSTEM     ", true},
      {"", "           ", false},
      {"TOOLONGNAME/CMD", "TOOLONGNCMD", false},
      {"A/CMDX", "A       CMD", false},
  };
  for (const auto& test : cases)
    EXPECT_EQ(dos_name_matches(
                  test.wanted,
                  reinterpret_cast<const std::uint8_t*>(test.entry.data())),
              test.matches)
        << test.wanted << " against '" << test.entry << "'";
}

// --- Real images -------------------------------------------------------

// As DIR shows attributes: SYS, INV, then the protection level.
std::string attributes_text(std::uint8_t attributes) {
  // The low three bits pick the level, and the two flags come before it: 48H gives "SYS,INV,FULL".
  // The spelling has to agree with the notice, as the texts are compared.
  static const char* const levels[8] = {"FULL",   "REMOVE", "RENAME", "WRITE",
                                        "UPDATE", "READ",   "EXEC",   "NO"};
  std::string text;
  if (attributes & 0x40) text += "SYS,";
  if (attributes & 0x08) text += "INV,";
  return text + levels[attributes & 7];
}

TEST(real_disks, utility_dsk_lists_as_its_notice_says) {
  const std::vector<testing::notice_file> notice =
      testing::notice_listing("utility.dsk");
  // Guards the comparison below: if the notice were read as an empty list, a loop over it would
  // check nothing and pass.
  ASSERT_EQ(notice.size(), 37u);  // as the notice's table of images says
  const disk_bytes image = read_disk_file("utility.dsk");
  const auto disk_held =
      std::make_unique<disk_image>(image.data(), image.size());
  const disk_image& disk = *disk_held;
  ASSERT_EQ(disk.format(), disk_format::jv3);
  ldos_directory directory(disk);
  ASSERT_TRUE(directory.open().ok());
  EXPECT_EQ(directory.geometry().directory_cylinder, 17u);
  std::vector<testing::notice_file> listed;
  disk_file file;
  for (std::size_t entry = 0; entry < ldos_directory::entry_count; ++entry)
    if (directory.file_at(entry, file))
      listed.push_back({std::string(file.name.view()), file.size,
                        attributes_text(file.attributes)});
  // Must stop the test on a difference, since the loop below uses one index for both lists.
  ASSERT_EQ(listed.size(), notice.size());
  for (std::size_t i = 0; i < notice.size(); ++i) {
    EXPECT_EQ(listed[i].name, notice[i].name) << i;
    EXPECT_EQ(listed[i].size, notice[i].size) << notice[i].name;
    EXPECT_EQ(listed[i].attributes, notice[i].attributes) << notice[i].name;
  }
  // Every file reads whole, to its exact length.
  for (const auto& entry : notice) {
    disk_problem problem;
    EXPECT_EQ(read_file(directory, entry.name, problem).size(), entry.size);
    EXPECT_TRUE(problem.ok()) << entry.name << ": " << sentence(problem);
  }
}

TEST(real_disks, utility_dsk_files_equal_their_loose_copies) {
  const disk_bytes image = read_disk_file("utility.dsk");
  const auto disk_held =
      std::make_unique<disk_image>(image.data(), image.size());
  const disk_image& disk = *disk_held;
  ldos_directory directory(disk);
  ASSERT_TRUE(directory.open().ok());
  // Asked for in lower case, which works because names match without regard to case. The loose
  // copies were not read through this code's disk reader, so they check the content independently
  // of it.
  for (const char* name :
       {"cd", "cd6", "mount", "mount6", "pwd", "pwd6", "truedam", "truedam6",
        "umount", "umount6", "unix", "unix6"}) {
    disk_problem problem;
    const disk_bytes read =
        read_file(directory, std::string(name) + "/cmd", problem);
    EXPECT_TRUE(problem.ok()) << name << ": " << sentence(problem);
    EXPECT_EQ(read, read_disk_file(std::string("loose/") + name + ".cmd"))
        << name;
  }
}

TEST(real_disks, cpmutil_dsk_is_refused_as_cp_m) {
  const disk_bytes image = read_disk_file("cpmutil.dsk");
  const auto disk_held =
      std::make_unique<disk_image>(image.data(), image.size());
  const disk_image& disk = *disk_held;
  // The container itself is recognised as JV3; the refusal has to come from open(), which looks at
  // what the sectors hold.
  ASSERT_EQ(disk.format(), disk_format::jv3);
  ldos_directory directory(disk);
  const disk_problem problem = directory.open();
  EXPECT_EQ(problem.status, disk_status::cpm_disk);
  EXPECT_EQ(sentence(problem), "a CP/M disk, whose files VANTO does not read");
}

}  // namespace
}  // namespace vanto
