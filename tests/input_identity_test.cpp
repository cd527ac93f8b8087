/*
 * Checks the note that tells a user what a file given as a load module really is: a disk image, an
 * archive or neither. Each case hands whole file contents to write_identity_note and compares both
 * its result and the text it wrote; a file it does not know must give false and write nothing. A
 * second test covers may_need_identity_note, which decides from the load summary whether to ask at
 * all.
 */
#include "input_identity.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "disk_test_support.h"
#include "test_support.h"

namespace vanto {
namespace {

using testing::disk_bytes;

disk_bytes corpus(const std::string& name) {
  return testing::read_file(std::filesystem::path(VANTO_SOURCE_DIR) / "fuzz" /
                            "disk_corpus" / name);
}

// A ustar header of one empty member, its checksum over it.
disk_bytes empty_tar() {
  // One 512-byte header block and three blocks of zeros, as an archive ends with zero blocks.
  disk_bytes tar(2048, 0);
  std::copy_n("EMPTY", 5, tar.begin());
  std::copy_n("0000000", 7, tar.begin() + 124);
  tar[156] = '0';
  std::copy_n("ustar", 6, tar.begin() + 257);
  std::size_t sum = 0;
  // The checksum counts its own eight bytes as spaces. The sum here is 1598, written from the last
  // digit back as octal 003076.
  for (std::size_t i = 0; i < 512; ++i)
    sum += (i >= 148 && i < 156) ? std::size_t{' '} : tar[i];
  for (std::size_t i = 6; i-- > 0; sum /= 8)
    tar[148 + i] = static_cast<std::uint8_t>('0' + sum % 8);
  return tar;
}

TEST(input_identity, names_what_the_page_reads_and_nothing_else) {
  // An empty gzip member: ten header bytes, an empty deflate block (03 00) and a trailer of zeros.
  // The zip below is just the end record of an archive without entries.
  const disk_bytes gzip = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3,
                           3,    0,    0, 0, 0, 0, 0, 0, 0, 0};
  const disk_bytes zip = {0x50, 0x4B, 5, 6, 0, 0, 0, 0, 0, 0, 0,
                          0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::string tail =
      ", not a load module; the page (vanto.html) builds TRS80.ROM from ";
  const struct {
    const char* name;
    disk_bytes bytes;
    std::string note;  // empty: none, the load note stands
  } cases[] = {
      {"DMK", corpus("dmk_sd_once"),
       "MODELA.III is a DMK disk image" + tail + "the MODELA/III file on it"},
      {"TD0", corpus("td0_dd_advanced"),
       "MODELA.III is a TD0 disk image" + tail + "the MODELA/III file on it"},
      {"JV1", corpus("jv1"),
       "MODELA.III is a JV1 disk image" + tail + "the MODELA/III file on it"},
      {"a raw dump", corpus("raw_35_sd"),
       "MODELA.III is a raw sector dump of a disk" + tail +
           "the MODELA/III file on it"},
      {"a disk without MODELA/III", testing::read_disk_file("utility.dsk"),
       "MODELA.III is a JV3 disk image, not a load module; it holds no "
       "MODELA/III file, and the page (vanto.html) lists the files it holds"},
      {"a gzip file", gzip,
       "MODELA.III is a gzip file" + tail + "what it holds"},
      {"a tar archive", empty_tar(),
       "MODELA.III is a tar archive" + tail + "what it holds"},
      {"a zip archive", zip,
       "MODELA.III is a zip archive" + tail + "what it holds"},
      {"a PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, ""},
      {"nothing", {}, ""},
  };
  // The same room serves each case in turn, so what one file leaves in it must not show in the
  // next note.
  const auto room = std::make_unique<identity_room>();
  for (const auto& test : cases) {
    testing::memory_sink note;
    EXPECT_EQ(write_identity_note(note, test.bytes.data(), test.bytes.size(),
                                  "MODELA.III", *room),
              !test.note.empty())
        << test.name;
    EXPECT_EQ(note.text(), test.note) << test.name;
  }
}

TEST(input_identity, is_asked_only_when_no_load_block_came) {
  load_summary none;
  EXPECT_TRUE(may_need_identity_note(none));
  // A dropped block still shows that the file had load blocks, so the note is not wanted, just as
  // when bytes were placed.
  load_summary dropped;
  dropped.blocks_dropped = 2;
  EXPECT_FALSE(may_need_identity_note(dropped));
  load_summary placed;
  placed.bytes_placed = 1;
  EXPECT_FALSE(may_need_identity_note(placed));
}

}  // namespace
}  // namespace vanto
