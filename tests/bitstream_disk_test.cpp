/*
 * Checks that an LS-DOS disk written as an HFE bitstream or as SCP flux reads back as it was made,
 * and that damaged or misfit files are refused or noted. Most tests take one path: made_disk
 * builds a disk in memory, a writer turns it into the bytes of a file, open_file opens those, and
 * modela_of or read_every_file reads the files back through the directory. MODELA/III starts at
 * sector 0 of cylinder 5, and the damage tests spoil that very place. Tracks are decoded as a read
 * needs them, so a test that wants the numbering note on such a track asks for it after the read.
 */
#include "bitstream_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitstream_writer.h"
#include "disk_identity.h"
#include "disk_test_support.h"
#include "disk_writer.h"
#include "test_support.h"

namespace vanto {
namespace {

using testing::disk_bytes;
using testing::ldos_disk;
using testing::ldos_layout;
using testing::revolution_damage;
using testing::scp_options;
using testing::sentence;
using testing::test_disk;

// An opened disk with everything it was opened from, kept together for as long as a test reads
// from it.
struct opened_file {
  disk_bytes bytes;
  disk_image disk;
  // Built on `disk`, so it must stay declared after it: members are initialised in the order they
  // are declared.
  ldos_directory directory{disk};
  disk_problem problem;
  bool is_disk = false;
};

// Takes the bytes by value, so a caller may move a large image in. The result lives on the heap,
// so `disk` keeps its address while the pointer is handed on and `directory` stays bound to the
// right object.
std::unique_ptr<opened_file> open_file(disk_bytes bytes) {
  auto opened = std::make_unique<opened_file>();
  // Moved into place before opening, so that the pointer handed to open_disk_file is into the
  // buffer that lives as long as the disk.
  opened->bytes = std::move(bytes);
  opened->is_disk =
      open_disk_file(opened->bytes.data(), opened->bytes.size(), opened->disk,
                     opened->directory, opened->problem);
  return opened;
}

// Collects what one of the disk's writers prints. A writer with nothing to say must still return
// true: the tests expect "" from write_numbering_note where there is nothing to note.
std::string text_of(bool (*write)(byte_sink&, const disk_image&),
                    const disk_image& disk) {
  testing::memory_sink sink;
  EXPECT_TRUE(write(sink, disk));
  return sink.text();
}

// Each file's name, length, the sentence of its read and its bytes.
struct read_file_result {
  std::string name;
  std::size_t size = 0;
  std::string read;
  disk_bytes bytes;
  // Compares all four fields, so two forms of a disk match only if their reads also ended alike,
  // with the same sentence.
  bool operator==(const read_file_result&) const = default;
};

// Walks each directory entry in order, skipping those that hold no file. A read that fails doesn't
// end the walk: its sentence is kept in `read`, so that failures are compared too.
std::vector<read_file_result> read_every_file(const opened_file& opened) {
  std::vector<read_file_result> files;
  disk_file file;
  for (std::size_t entry = 0; entry < ldos_directory::entry_count; ++entry) {
    if (!opened.directory.file_at(entry, file)) continue;
    read_file_result result{std::string(file.name.view()), file.size, "", {}};
    result.bytes.resize(file.size);
    std::size_t length = 0;
    const disk_problem problem = opened.directory.read(
        file, result.bytes.data(), result.bytes.size(), length);
    result.read = problem.ok() ? "ok" : sentence(problem);
    files.push_back(result);
  }
  return files;
}

// A made LS-DOS disk: MODELA/III on cylinders 5 and 6, another file after.
const disk_bytes modela_content = testing::pattern(3000, 7);

test_disk made_disk(bool double_density, std::size_t sides = 1) {
  ldos_layout layout;
  layout.sides = sides;
  layout.double_density = double_density;
  layout.per_track = double_density ? 18 : 10;
  layout.per_granule = double_density ? 6 : 5;
  ldos_disk disk(layout);
  // Granules in a cylinder, to place MODELA/III: MFM on one side has 18 / 6 = 3, so the file
  // starts at granule 15; FM has 10 / 5 = 2, so it starts at 10; MFM on two sides has 6, so it
  // starts at 30. Each of these is the first granule of cylinder 5.
  const std::size_t per_cylinder =
      layout.per_track / layout.per_granule * sides;
  disk.add({"MODELA", "III", modela_content, 0, {{5 * per_cylinder, 4}}});
  disk.add({"OTHER", "CMD", testing::pattern(700, 9), 0, {}});
  return disk.finish();
}

// Finds MODELA/III and reads it, setting `problem` afresh. A file not found gives no bytes, but a
// read that fails still gives a buffer of the file's full size, so callers must look at `problem`
// before they trust the bytes.
disk_bytes modela_of(const opened_file& opened, disk_problem& problem) {
  disk_file file;
  problem = {};
  if (!opened.directory.find("MODELA/III", file)) {
    problem.status = disk_status::file_not_found;
    return {};
  }
  disk_bytes bytes(file.size);
  std::size_t length = 0;
  problem = opened.directory.read(file, bytes.data(), bytes.size(), length);
  return bytes;
}

// --- Every form of a made disk ---------------------------------------

// Written when its test runs, not when the tests are listed.
struct form_case {
  std::string name;
  std::function<disk_bytes()> write;
  disk_format format;
  std::size_t cylinders;
  std::size_t sides;
  std::string description;
};

// GoogleTest finds this by the argument's type and shows the case's name where it would otherwise
// dump the object's raw bytes.
void PrintTo(const form_case& test, std::ostream* out) { *out << test.name; }

// The leading :: is needed: within vanto, plain `testing` means vanto::testing, not GoogleTest's
// namespace.
class bitstream_form : public ::testing::TestWithParam<form_case> {};

TEST_P(bitstream_form, reads_modela_iii_as_written) {
  const form_case& form = GetParam();
  // The two assertions that follow end the test here if the file didn't open, as nothing read from
  // it afterwards would mean anything.
  const auto opened = open_file(form.write());
  ASSERT_TRUE(opened->is_disk);
  ASSERT_TRUE(opened->problem.ok()) << sentence(opened->problem);
  EXPECT_EQ(opened->disk.format(), form.format);
  EXPECT_EQ(opened->disk.cylinders(), form.cylinders);
  EXPECT_EQ(opened->disk.sides(), form.sides);
  EXPECT_EQ(text_of(write_disk_description, opened->disk), form.description);
  disk_problem problem;
  EXPECT_EQ(modela_of(*opened, problem), modela_content);
  EXPECT_TRUE(problem.ok()) << sentence(problem);
  EXPECT_EQ(read_every_file(*opened).size(), 2u);
}

// The writers capture by value, [=], because they run long after this function has returned and
// its locals are gone.
std::vector<form_case> form_cases() {
  using namespace testing;
  const auto dd = [] { return made_disk(true); };
  const auto sd = [] { return made_disk(false); };
  const auto two = [] { return made_disk(true, 2); };
  hfe_options v3;
  v3.v3 = true;
  // One revolution leaves no second to fall back on. With 0x02 clear in its flags the description
  // must say 48 tpi, not the 96 tpi of the other cases.
  scp_options one;
  one.revolutions = 1;
  one.flags = 0x01;
  scp_options fast;  // a 360 rpm drive, which says so
  fast.flags = 0x07;
  // One entry for each of the two revolutions; 360 / 300 = 1.2 times the usual speed.
  fast.damage = {{1.2}, {1.2}};
  const std::string mfm_hfe = "HFE bitstream, MFM at 250 kbit/s, 40 cylinders";
  const std::string scp = "SCP flux, 2 revolutions, 96 tpi, 40 cylinders";
  return {
      {"HFE, MFM", [=] { return write_hfe(dd(), {}); }, disk_format::hfe, 40, 1,
       mfm_hfe + ", one side"},
      {"HFE, FM", [=] { return write_hfe(sd(), {}); }, disk_format::hfe, 40, 1,
       "HFE bitstream, FM at 250 kbit/s, 40 cylinders, one side"},
      {"HFE, two sides", [=] { return write_hfe(two(), {}); }, disk_format::hfe,
       40, 2, mfm_hfe + ", two sides"},
      {"HFE v3 with opcodes", [=] { return write_hfe(dd(), v3); },
       disk_format::hfe, 40, 1,
       "HFE v3 bitstream, MFM at 250 kbit/s, 40 cylinders, one side"},
      {"HFE v3, FM", [=] { return write_hfe(sd(), v3); }, disk_format::hfe, 40,
       1, "HFE v3 bitstream, FM at 250 kbit/s, 40 cylinders, one side"},
      {"HFE of 80 tracks, double-stepped",
       [=] { return write_hfe(double_stepped(dd()), {}); }, disk_format::hfe,
       40, 1, mfm_hfe + ", one side"},
      {"SCP, MFM", [=] { return write_scp(dd(), {}); }, disk_format::scp, 40, 1,
       scp + ", one side"},
      {"SCP, FM", [=] { return write_scp(sd(), {}); }, disk_format::scp, 40, 1,
       scp + ", one side"},
      {"SCP, two sides", [=] { return write_scp(two(), {}); }, disk_format::scp,
       40, 2, scp + ", two sides"},
      {"SCP, one revolution, 48 tpi", [=] { return write_scp(dd(), one); },
       disk_format::scp, 40, 1,
       "SCP flux, 1 revolution, 48 tpi, 40 cylinders, one side"},
      {"SCP of a 360 rpm drive", [=] { return write_scp(dd(), fast); },
       disk_format::scp, 40, 1, scp + ", one side"},
      {"SCP of 80 tracks, double-stepped",
       [=] { return write_scp(double_stepped(dd()), {}); }, disk_format::scp,
       40, 1, scp + ", one side"},
  };
}

INSTANTIATE_TEST_SUITE_P(forms, bitstream_form,
                         ::testing::ValuesIn(form_cases()));

// The same disk in DMK and in each bitstream form reads the same.
TEST(bitstream_disk, reads_what_the_dmk_of_the_disk_reads) {
  // The DMK's files are the measure. Their count is asserted first, or two empty lists would pass
  // as equal.
  for (const bool double_density : {true, false}) {
    const test_disk disk = made_disk(double_density, 2);
    const auto dmk = open_file(testing::write_dmk(disk, {}));
    const auto expected = read_every_file(*dmk);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(read_every_file(*open_file(testing::write_hfe(disk, {}))),
              expected);
    scp_options options;
    options.revolutions = 1;
    EXPECT_EQ(read_every_file(*open_file(testing::write_scp(disk, options))),
              expected);
  }
}

// --- Damaged flux ----------------------------------------------------

struct damage_case {
  std::string name;
  // One entry for each revolution, in order. A list shorter than the capture leaves the later
  // revolutions sound, and an empty entry damages nothing.
  std::vector<revolution_damage> damage;
  std::string outcome;  // "ok", or the sentence of the refusal
  // What write_numbering_note must say after the read; "" where no revolution failed that another
  // made good.
  std::string note;
};

void PrintTo(const damage_case& test, std::ostream* out) { *out << test.name; }

class damaged_flux : public ::testing::TestWithParam<damage_case> {};

// Sector 0 of MODELA/III's first cylinder (5) is damaged, on one
// revolution or on both.
TEST_P(damaged_flux, reads_a_sector_that_one_revolution_reads_well) {
  const damage_case& test = GetParam();
  for (const bool double_density : {true, false}) {
    SCOPED_TRACE(double_density ? "MFM" : "FM");
    scp_options options;
    options.damage = test.damage;
    options.tracks = 18;  // up to the directory's
    const auto opened =
        open_file(testing::write_scp(made_disk(double_density), options));
    ASSERT_TRUE(opened->is_disk);
    ASSERT_TRUE(opened->problem.ok()) << sentence(opened->problem);
    disk_problem problem;
    const disk_bytes read = modela_of(*opened, problem);
    EXPECT_EQ(problem.ok() ? "ok" : sentence(problem), test.outcome);
    // After a refusal the buffer isn't the file's content, so only a good read is compared.
    if (problem.ok()) {
      EXPECT_EQ(read, modela_content);
    }
    // Asked after modela_of, since it is that read which has track 5 decoded.
    EXPECT_EQ(text_of(write_numbering_note, opened->disk), test.note);
  }
}

// Aims the damage at the first sector of MODELA/III. Tracks and sectors count from 0 here, while
// the notes number revolutions from 1.
revolution_damage on_sector(revolution_damage damage) {
  damage.track = 5;
  damage.sector = 0;
  return damage;
}

std::vector<damage_case> damage_cases() {
  // The fields are the speed, 1.0 being the nominal one, then noise, then a weak bit.
  const revolution_damage noise = on_sector({1.0, true, false});
  const revolution_damage weak = on_sector({1.0, false, true});
  const std::string refused =
      "sector 0 of cylinder 5, side 0, of MODELA/III fails its CRC";
  const std::string first_failed =
      "revolution 1 of track 5, side 0 failed where another read";
  // A note needs revolutions that disagree. Noise on one of two reads "ok" with a note; noise on
  // both is refused with no note, as none read the sector; a drive 3 % off speed reads whole and
  // has nothing to note.
  return {
      {"noise on the first revolution, a good second",
       {noise},
       "ok",
       first_failed},
      {"noise on the second revolution",
       {{}, noise},
       "ok",
       "revolution 2 of track 5, side 0 failed where another read"},
      {"noise on every revolution", {noise, noise}, refused, ""},
      {"a drive 3 % fast", {{1.03}, {1.03}}, "ok", ""},
      {"a drive 3 % slow", {{0.97}, {0.97}}, "ok", ""},
      {"a weak bit read wrong on the first revolution",
       {weak},
       "ok",
       first_failed},
      {"a weak bit read wrong on every revolution", {weak, weak}, refused, ""},
  };
}

INSTANTIATE_TEST_SUITE_P(captures, damaged_flux,
                         ::testing::ValuesIn(damage_cases()));

// Tracks that neither the directory nor the file needs are not decoded:
// noise on every revolution of them costs nothing and is not noted.
TEST(bitstream_disk, decodes_only_the_tracks_a_file_needs) {
  scp_options options;
  revolution_damage noise{1.0, true, false};
  // Clear of cylinders 5 and 6, where the file lies, and of the directory, which the damaged
  // captures above reach with 18 tracks.
  noise.track = 30;
  options.damage = {noise, noise};
  const auto opened = open_file(testing::write_scp(made_disk(true), options));
  ASSERT_TRUE(opened->problem.ok()) << sentence(opened->problem);
  disk_problem problem;
  EXPECT_EQ(modela_of(*opened, problem), modela_content);
  EXPECT_EQ(text_of(write_numbering_note, opened->disk), "");
}

// A track asked for that gives no sector is named.
TEST(bitstream_disk, names_a_track_that_gave_no_sector) {
  test_disk disk = made_disk(true);
  // Empties cylinder 5 alone. The directory lies elsewhere, so the disk still opens and the
  // trouble shows only when the file is read.
  std::erase_if(disk.sectors, [](const testing::test_sector& sector) {
    return sector.cylinder == 5;
  });
  const auto opened = open_file(testing::write_hfe(disk, {}));
  ASSERT_TRUE(opened->problem.ok()) << sentence(opened->problem);
  disk_problem problem;
  // Called for `problem` and for having track 5 decoded; the bytes are of no use.
  modela_of(*opened, problem);
  EXPECT_EQ(sentence(problem),
            "sector 0 of cylinder 5, side 0, of MODELA/III is missing");
  EXPECT_EQ(text_of(write_numbering_note, opened->disk),
            "track 5, side 0 gave no sector");
}

TEST(bitstream_disk, notes_a_disk_read_double_stepped) {
  const auto opened = open_file(
      testing::write_scp(testing::double_stepped(made_disk(true)), {}));
  ASSERT_TRUE(opened->problem.ok()) << sentence(opened->problem);
  // No file is read first: opening the disk is enough to settle how its tracks are numbered.
  EXPECT_TRUE(opened->disk.numbering().double_stepped);
  EXPECT_EQ(text_of(write_numbering_note, opened->disk),
            "its 40 cylinders lie on every other track, as a disk of 40 "
            "tracks read in a drive of twice as many leaves them");
}

// An HFE v3 weak byte in a sector's data: it reads otherwise each time,
// and the one bitstream there is has it failing its CRC.
TEST(bitstream_disk, refuses_a_sector_with_a_weak_byte_of_hfe_v3) {
  for (const bool double_density : {true, false}) {
    testing::hfe_options options;
    options.v3 = true;
    // The first sector of MODELA/III again, so the disk opens and the refusal names that file.
    options.weak_track = 5;
    options.weak_sector = 0;
    const auto opened =
        open_file(testing::write_hfe(made_disk(double_density), options));
    ASSERT_TRUE(opened->problem.ok()) << sentence(opened->problem);
    disk_problem problem;
    modela_of(*opened, problem);
    EXPECT_EQ(sentence(problem),
              "sector 0 of cylinder 5, side 0, of MODELA/III fails its CRC");
  }
}

// --- What is taken for one ---------------------------------------------

TEST(bitstream_disk, is_taken_only_as_its_header_fits_the_file) {
  const test_disk disk = made_disk(true);
  disk_bytes hfe = testing::write_hfe(disk, {});
  disk_bytes scp = testing::write_scp(disk, {});
  struct case_ {
    std::string name;
    disk_bytes bytes;
  };
  std::vector<case_> cases;
  cases.push_back({"HFE cut short", disk_bytes(hfe.begin(), hfe.end() - 512)});
  disk_bytes spoiled = hfe;
  spoiled[8] = 1;  // a revision HXCPICFE files do not have
  cases.push_back({"HFE of revision 1", spoiled});
  spoiled = hfe;
  spoiled[10] = 3;
  cases.push_back({"HFE of three sides", spoiled});
  spoiled = scp;
  // The sum stored in the header is left as it was, so it no longer matches the bytes.
  spoiled[scp.size() - 1] ^= 1;
  cases.push_back({"SCP whose sum fails", spoiled});
  cases.push_back({"SCP cut short", disk_bytes(scp.begin(), scp.end() - 2)});
  spoiled = scp;
  // Byte 16 + 12 + 1 = 29 is the second lowest of the four in the table's entry 3, so flipping
  // 0x10 there shifts that offset by 0x1000, or 4096 bytes.
  spoiled[16 + 4 * 3 + 1] ^= 0x10;  // track 1's offset, not at its header
  // The sum of all bytes from 16 on is made again and stored at 12, lowest byte first. Without
  // this the file would be refused for its sum and the table never put to the test.
  std::uint32_t sum = 0;
  for (std::size_t i = 16; i < spoiled.size(); ++i) sum += spoiled[i];
  for (std::size_t i = 0; i < 4; ++i)
    spoiled[12 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
  cases.push_back({"SCP whose table misses a track header", spoiled});
  for (const auto& test : cases) {
    const auto opened = open_file(test.bytes);
    // Asks only that neither format was chosen, not that the bytes are taken for no disk at all.
    EXPECT_NE(opened->disk.format(), disk_format::hfe) << test.name;
    EXPECT_NE(opened->disk.format(), disk_format::scp) << test.name;
  }
}

// The check of an SCP file as it passes a piece at a time, for the page,
// says what the check of the whole says, whatever the pieces: a track
// header and each of its fields may come split across two.
TEST(bitstream_disk, takes_an_scp_read_in_pieces_as_the_whole) {
  const disk_bytes scp = testing::write_scp(made_disk(true), {});
  // Works on its own copy and gives it a sum that fits, so that each case passed through it has
  // only the fault it is named for.
  const auto with_sum = [](disk_bytes bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 16; i < bytes.size(); ++i) sum += bytes[i];
    for (std::size_t i = 0; i < 4; ++i)
      bytes[12 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    return bytes;
  };
  // Where track 0's header lies, as the table says.
  const std::size_t track0 = scp[16] | std::size_t{scp[17]} << 8 |
                             std::size_t{scp[18]} << 16 |
                             std::size_t{scp[19]} << 24;
  struct case_ {
    std::string name;
    disk_bytes bytes;
  };
  std::vector<case_> cases = {{"sound", scp}};
  disk_bytes spoiled = scp;
  spoiled[scp.size() - 1] ^= 1;
  cases.push_back({"its sum fails", spoiled});
  cases.push_back({"cut short", disk_bytes(scp.begin(), scp.end() - 2)});
  spoiled = scp;
  spoiled[16 + 4 * 3 + 1] ^= 0x10;
  cases.push_back({"its table misses a track header", with_sum(spoiled)});
  spoiled = scp;
  // The byte after the three of the header's signature: the track's number.
  spoiled[track0 + 3] ^= 1;
  cases.push_back({"a track header of another number", with_sum(spoiled)});
  spoiled = scp;
  // Past the 4 bytes of the header's start, revolution 1's 12 and 8 of revolution 2's own: the top
  // byte of a 32-bit offset, which becomes at least 0x7F000000, some two thousand million.
  spoiled[track0 + 4 + 12 + 8 + 3] = 0x7F;  // revolution 2's offset
  cases.push_back({"a revolution past the file's end", with_sum(spoiled)});
  spoiled = scp;
  // The third byte of revolution 1's count, which becomes at least 0x7F0000: over 8 million
  // intervals of two bytes each.
  spoiled[track0 + 4 + 4 + 2] = 0x7F;  // revolution 1's count
  cases.push_back({"a revolution longer than the file", with_sum(spoiled)});
  for (const auto& test : cases) {
    bitstream_shape whole;
    const bool taken = open_scp(test.bytes.data(), test.bytes.size(), whole);
    // The name decides what is expected: only the case called "sound" may be taken.
    EXPECT_EQ(taken, test.name == "sound") << test.name;
    // Pieces of 5 bytes split fields: the sum at bytes 12 to 15 comes as three bytes at the end of
    // one piece and one at the start of the next.
    for (const std::size_t piece : {5u, 12u, 4096u}) {
      // A new check for each piece size, told the size of the whole file before it sees a byte.
      scp_check check(test.bytes.size());
      // The last piece is cut to what is left: 13 bytes in pieces of 5 would go as 5, 5 and 3.
      for (std::size_t at = 0; at < test.bytes.size(); at += piece)
        check.take(test.bytes.data() + at,
                   std::min(piece, test.bytes.size() - at));
      bitstream_shape shape;
      EXPECT_EQ(check.sound(shape), taken) << test.name << ", " << piece;
      // The shape is compared for refused files too, so both checks must leave the same values
      // behind when they refuse.
      EXPECT_EQ(shape.tracks, whole.tracks) << test.name << ", " << piece;
      EXPECT_EQ(shape.sides, whole.sides) << test.name << ", " << piece;
      EXPECT_EQ(shape.revolutions, whole.revolutions) << test.name;
    }
  }
}

// --- The real LS-DOS disk ------------------------------------------------

// L631BIN.DSK, a DMK made by other tools, written as HFE and as SCP of two
// revolutions (a file of over 16 MiB): every file reads as from the DMK.
TEST(bitstream_disk, real_ls_dos_disk_reads_the_same_in_every_form) {
  const disk_bytes dmk = testing::read_disk_file("L631BIN.DSK");
  // Passed as a copy, because disk_from_dmk needs the same bytes below.
  const auto original = open_file(dmk);
  const auto expected = read_every_file(*original);
  ASSERT_EQ(expected.size(), 63u);
  const test_disk disk = testing::disk_from_dmk(dmk);
  const auto hfe = open_file(testing::write_hfe(disk, {}));
  EXPECT_EQ(hfe->disk.format(), disk_format::hfe);
  EXPECT_EQ(read_every_file(*hfe), expected);
  disk_bytes scp = testing::write_scp(disk, {});
  // Measured before the bytes are moved away. An SCP file must open even when it is larger than
  // largest_disk_image.
  EXPECT_GT(scp.size(), largest_disk_image);
  const auto flux = open_file(std::move(scp));
  EXPECT_EQ(flux->disk.format(), disk_format::scp);
  EXPECT_EQ(read_every_file(*flux), expected);
  EXPECT_EQ(text_of(write_numbering_note, flux->disk), "");
}

}  // namespace
}  // namespace vanto
