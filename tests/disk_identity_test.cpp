#include "disk_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "disk_test_support.h"
#include "disk_writer.h"
#include "load_module.h"
#include "test_support.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;
using testing::disk_bytes;
using testing::ldos_disk;
using testing::ldos_layout;
using testing::read_disk_file;
using testing::sentence;

// A disk image and its directory, large enough to be kept off the stack.
struct opened_file {
  disk_bytes bytes;
  disk_image disk;
  ldos_directory directory{disk};
  disk_problem problem;
  bool is_disk = false;
};

std::unique_ptr<opened_file> open_file(const disk_bytes& bytes) {
  auto opened = std::make_unique<opened_file>();
  opened->bytes = bytes;
  opened->is_disk =
      open_disk_file(opened->bytes.data(), opened->bytes.size(), opened->disk,
                     opened->directory, opened->problem);
  return opened;
}

// --- Load modules are never disk images --------------------------------

std::vector<fs::path> corpus_files() {
  std::vector<fs::path> files;
  for (const fs::path& folder :
       {fs::path(VANTO_CORPUS_DIR), fs::path(VANTO_CORPUS_DIR) / "edge"})
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".cmd" || extension == ".CMD")
        files.push_back(entry.path());
    }
  return files;
}

// The offsets that a container's test reads: DMK's header, JV3's first
// headers and write-protect byte at 8703, a boot sector's first bytes (raw
// dumps, JV1), IMD's text header.
std::vector<std::size_t> container_offsets() {
  std::vector<std::size_t> offsets;
  for (std::size_t i = 1; i < 16; ++i) offsets.push_back(i);
  for (std::size_t i = 16; i < 64; ++i) offsets.push_back(i);
  offsets.push_back(8703);
  return offsets;
}

// The module, at least `size` bytes long (its records repeated), with
// `value` at every offset a container looks at.
disk_bytes made_module(disk_bytes module, std::size_t size,
                       std::uint8_t value) {
  const disk_bytes once = module;
  while (!once.empty() && module.size() < size)
    module.insert(module.end(), once.begin(), once.end());
  for (const std::size_t at : container_offsets())
    if (at < module.size()) module[at] = value;
  return module;
}

TEST(open_disk_file, takes_no_load_module_for_a_disk_image) {
  const std::vector<fs::path> files = corpus_files();
  ASSERT_GT(files.size(), 20u);
  for (const fs::path& file : files) {
    const disk_bytes module = vanto::testing::read_file(file);
    EXPECT_FALSE(open_file(module)->is_disk) << file;
    if (module.empty()) continue;
    for (const std::size_t size : {std::size_t{0}, std::size_t{9000},
                                   std::size_t{213504}, std::size_t{1024016}})
      for (const std::uint8_t value :
           {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
        const disk_bytes made = made_module(module, size, value);
        EXPECT_FALSE(open_file(made)->is_disk)
            << file << ", " << made.size() << " bytes, " << int{value};
        if (is_read_record_type(made[0])) {
          EXPECT_FALSE(may_be_disk_image(made.data(), 1, made.size()));
        }
      }
  }
}

// The hundred files of the real disks, LS-DOS's own commands and system
// files among them, and the loose copies beside them.
TEST(open_disk_file, takes_no_file_of_the_real_disks_for_a_disk_image) {
  std::size_t count = 0;
  for (const char* image : {"utility.dsk", "L631BIN.DSK"}) {
    const auto opened = open_file(read_disk_file(image));
    ASSERT_TRUE(opened->is_disk && opened->problem.ok()) << image;
    disk_file file;
    for (std::size_t entry = 0; entry < ldos_directory::entry_count; ++entry) {
      if (!opened->directory.file_at(entry, file)) continue;
      disk_bytes content(file.size);
      std::size_t length = 0;
      ASSERT_TRUE(
          opened->directory.read(file, content.data(), content.size(), length)
              .ok());
      EXPECT_FALSE(open_file(content)->is_disk)
          << image << ": " << file.name.view();
      ++count;
    }
  }
  for (const auto& entry :
       fs::directory_iterator(fs::path(VANTO_DISKS_DIR) / "loose")) {
    EXPECT_FALSE(open_file(vanto::testing::read_file(entry.path()))->is_disk)
        << entry.path();
    ++count;
  }
  EXPECT_EQ(count, 37u + 63u + 12u);
}

// A load module starting 00H (no record the reader reads on from) and
// bytes that fit no container: read as a load module too.
TEST(open_disk_file, takes_bytes_in_no_container_for_a_load_module) {
  disk_bytes zeros(213504, 0x00);
  disk_bytes boot_sector_only(2560 * 3 + 1, 0xE5);
  boot_sector_only[0] = 0x00;
  boot_sector_only[1] = 0xFE;
  disk_bytes imd_without_end(200, ' ');
  std::copy_n("IMD 1.18", 8, imd_without_end.begin());
  for (const disk_bytes& bytes : {zeros, boot_sector_only, imd_without_end}) {
    EXPECT_TRUE(may_be_disk_image(bytes.data(), 1, bytes.size()));
    EXPECT_FALSE(open_file(bytes)->is_disk);
  }
  EXPECT_FALSE(may_be_disk_image(zeros.data(), 1, largest_disk_image + 1));
  EXPECT_FALSE(open_file({})->is_disk);
}

// One disk image and directory serve one file after another.
TEST(open_disk_file, leaves_no_disk_of_an_earlier_file) {
  const disk_bytes disk = read_disk_file("utility.dsk");
  const disk_bytes module = {0x05, 0x01, 'M', 0x01, 0x03, 0x00, 0x00, 0x77};
  for (const disk_bytes& second : {module, disk_bytes(3000, 0x00)}) {
    const auto opened = open_file(disk);
    ASSERT_TRUE(opened->is_disk);
    EXPECT_FALSE(open_disk_file(second.data(), second.size(), opened->disk,
                                opened->directory, opened->problem));
    EXPECT_EQ(opened->disk.format(), disk_format::unknown);
    EXPECT_EQ(opened->directory.open().status, disk_status::unknown_format);
  }
}

// --- Raw sector dumps --------------------------------------------------

struct dump_case {
  std::string name;
  dump_layout layout;
};

void PrintTo(const dump_case& test, std::ostream* out) { *out << test.name; }

ldos_layout layout_of(const dump_layout& dump) {
  ldos_layout layout;
  layout.cylinders = dump.cylinders;
  layout.sides = dump.sides;
  layout.per_track = dump.sectors_per_track;
  layout.per_granule = dump.sectors_per_track == 10 ? 5 : 6;
  layout.double_density = dump.sectors_per_track == 18;
  layout.directory_cylinder = dump.cylinders / 2;
  return layout;
}

disk_bytes dump_of(const dump_layout& dump, bool spoil_hash = false) {
  ldos_disk disk(layout_of(dump));
  disk.add({"MODELA", "III", vanto::testing::pattern(3000, 7), 0, {}});
  disk.add({"OTHER", "CMD", vanto::testing::pattern(700, 9), 0, {}});
  testing::test_disk finished = disk.finish();
  if (spoil_hash)
    finished.find(dump.cylinders / 2, 0, 1)->data[disk.entry_code(2)] ^= 0x55;
  return write_raw(finished, dump.sectors_per_track);
}

class raw_dump : public ::testing::TestWithParam<dump_case> {};

// Every layout is told by its directory, those of one length too (80
// cylinders of one side and 40 of two), and none is taken for JV1.
TEST_P(raw_dump, is_read_in_the_layout_its_gat_gives) {
  const dump_layout& layout = GetParam().layout;
  const auto opened = open_file(dump_of(layout));
  ASSERT_TRUE(opened->is_disk);
  ASSERT_TRUE(opened->problem.ok()) << sentence(opened->problem);
  EXPECT_EQ(opened->disk.format(), disk_format::raw);
  EXPECT_EQ(opened->disk.cylinders(), layout.cylinders);
  EXPECT_EQ(opened->disk.sides(), layout.sides);
  EXPECT_EQ(opened->disk.sectors_per_track(), layout.sectors_per_track);
  testing::memory_sink note;
  ASSERT_TRUE(
      write_disk_notes(note, opened->disk, opened->directory, opened->problem));
  EXPECT_EQ(note.text(), "");
  disk_file file;
  ASSERT_TRUE(opened->directory.find("MODELA/III", file));
  disk_bytes read(file.size);
  std::size_t length = 0;
  EXPECT_TRUE(
      opened->directory.read(file, read.data(), read.size(), length).ok());
  EXPECT_EQ(read, vanto::testing::pattern(3000, 7));
}

// A hash index that disagrees with one entry leaves the layout its GAT
// gives, never JV1 of as many cylinders as the length makes: the disk is
// read so, and a note says what the DOS would not find.
TEST_P(raw_dump, whose_hash_index_disagrees_is_read_so_with_a_note) {
  const dump_layout& layout = GetParam().layout;
  const auto opened = open_file(dump_of(layout, true));
  ASSERT_TRUE(opened->is_disk);
  ASSERT_TRUE(opened->problem.ok()) << sentence(opened->problem);
  EXPECT_EQ(opened->disk.format(), disk_format::raw);
  EXPECT_EQ(opened->disk.cylinders(), layout.cylinders);
  EXPECT_EQ(opened->disk.sides(), layout.sides);
  EXPECT_EQ(opened->disk.sectors_per_track(), layout.sectors_per_track);
  testing::memory_sink note;
  ASSERT_TRUE(
      write_disk_notes(note, opened->disk, opened->directory, opened->problem));
  EXPECT_EQ(note.text(), vanto::testing::printed_text("hash_index_note"));
  disk_file file;
  ASSERT_TRUE(opened->directory.find("MODELA/III", file));
  disk_bytes read(file.size);
  std::size_t length = 0;
  EXPECT_TRUE(
      opened->directory.read(file, read.data(), read.size(), length).ok());
  EXPECT_EQ(read, vanto::testing::pattern(3000, 7));
}

std::vector<dump_case> dump_cases() {
  std::vector<dump_case> cases;
  for (const std::size_t per_track : {std::size_t{10}, std::size_t{18}})
    for (const std::size_t sides : {std::size_t{1}, std::size_t{2}})
      for (const std::size_t cylinders :
           {std::size_t{35}, std::size_t{40}, std::size_t{80}})
        cases.push_back({std::to_string(cylinders) + " cylinders, " +
                             std::to_string(sides) + " sides, " +
                             std::to_string(per_track) + " sectors",
                         {cylinders, sides, per_track}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(layouts, raw_dump, ::testing::ValuesIn(dump_cases()));

// JV1's evidence is its first bytes and its whole tracks: no more of them
// than a drive has. Longer, with no directory that gives a layout, the
// file is no disk image.
TEST(open_disk_file, takes_whole_tracks_for_jv1_only_as_many_as_a_drive_has) {
  const struct {
    std::string name;
    std::size_t tracks;
    bool is_disk;
  } cases[] = {
      {"35 tracks", 35, true},
      {"80 tracks", 80, true},
      {"144 tracks, what a two-sided dump of 18 sectors is", 144, false},
      {"6553 tracks, 16 MiB", 6553, false},
  };
  for (const auto& test : cases) {
    disk_bytes bytes(test.tracks * 2560, 0xE5);
    bytes[0] = 0x00;
    bytes[1] = 0xFE;
    bytes[2] = 0x11;
    const auto opened = open_file(bytes);
    EXPECT_EQ(opened->is_disk, test.is_disk) << test.name;
    if (test.is_disk) {
      EXPECT_EQ(opened->disk.format(), disk_format::jv1) << test.name;
    }
  }
}

// A JV3 cut short inside its last track's data is a disk image still: what
// is there reads, and a note names what is missing.
TEST(open_disk_file, reads_a_jv3_cut_short_as_far_as_it_goes) {
  ldos_disk disk(layout_of({40, 1, 10}));
  disk.add({"MODELA", "III", vanto::testing::pattern(3000, 7), 0, {}});
  disk_bytes bytes = write_jv3(disk.finish(), {});
  bytes.resize(bytes.size() - 8);
  const auto opened = open_file(bytes);
  ASSERT_TRUE(opened->is_disk);
  ASSERT_TRUE(opened->problem.ok()) << sentence(opened->problem);
  EXPECT_EQ(opened->disk.format(), disk_format::jv3);
  testing::memory_sink note;
  ASSERT_TRUE(
      write_disk_notes(note, opened->disk, opened->directory, opened->problem));
  EXPECT_EQ(note.text(),
            "the image is cut short: its headers count 8 bytes more than the "
            "file holds, from sector 9 of cylinder 39, side 0, on");
  disk_file file;
  ASSERT_TRUE(opened->directory.find("MODELA/III", file));
  disk_bytes read(file.size);
  std::size_t length = 0;
  EXPECT_TRUE(
      opened->directory.read(file, read.data(), read.size(), length).ok());
  EXPECT_EQ(read, vanto::testing::pattern(3000, 7));
}

// --- Real images ---------------------------------------------------------

TEST(real_disks, are_disk_images) {
  const auto utility = open_file(read_disk_file("utility.dsk"));
  EXPECT_TRUE(utility->is_disk && utility->problem.ok());
  const auto cpm = open_file(read_disk_file("cpmutil.dsk"));
  EXPECT_TRUE(cpm->is_disk);
  EXPECT_EQ(cpm->problem.status, disk_status::cpm_disk);
}

// A DMK made by other tools: its directory lists as the notice says, and
// every file reads whole.
TEST(real_disks, l631bin_dsk_lists_and_reads_as_its_notice_says) {
  const auto opened = open_file(read_disk_file("L631BIN.DSK"));
  ASSERT_TRUE(opened->is_disk);
  ASSERT_TRUE(opened->problem.ok()) << sentence(opened->problem);
  EXPECT_EQ(opened->disk.format(), disk_format::dmk);
  EXPECT_TRUE(opened->disk.numbering().as_placed());
  EXPECT_EQ(opened->disk.cylinders(), 80u);
  EXPECT_EQ(opened->directory.geometry().directory_cylinder, 40u);
  EXPECT_EQ(opened->directory.geometry().sides, 2u);
  EXPECT_TRUE(opened->directory.hash_index_agrees());
  const std::vector<testing::notice_file> notice =
      testing::notice_listing("L631BIN.DSK");
  ASSERT_EQ(notice.size(), 63u);
  std::size_t count = 0;
  disk_file file;
  for (std::size_t entry = 0; entry < ldos_directory::entry_count; ++entry) {
    if (!opened->directory.file_at(entry, file)) continue;
    ASSERT_LT(count, notice.size());
    EXPECT_EQ(file.name.view(), notice[count].name);
    EXPECT_EQ(file.size, notice[count].size) << notice[count].name;
    disk_bytes read(file.size);
    std::size_t length = 0;
    const disk_problem problem =
        opened->directory.read(file, read.data(), read.size(), length);
    EXPECT_TRUE(problem.ok())
        << notice[count].name << ": " << sentence(problem);
    ++count;
  }
  EXPECT_EQ(count, notice.size());
  EXPECT_FALSE(opened->directory.find("MODELA/III", file));
}

}  // namespace
}  // namespace vanto
