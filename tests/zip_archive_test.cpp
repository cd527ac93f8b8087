/*
 * Runs the zip reader over archives held in memory, nearly all of them built by make_zip. A test
 * starts from a good archive, may overwrite header fields at the offsets made_zip records, then
 * hands the bytes to a zip_archive and calls open(); entries are looked at only once that gives
 * ok. Faults of the whole archive come from open(), faults of one member from usable(), and wrong
 * content from check(). Nothing here inflates, so the original data is passed to check() as the
 * inflated bytes. The remaining tests cover the free functions for stream length, leading bytes
 * and problem sentences.
 */
#include "zip_archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "checksums.h"
#include "zip_writer.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace vanto {
namespace {

using bytes = std::vector<std::uint8_t>;
using testing::counting;
using testing::made_zip;
using testing::make_zip;
using testing::member_spec;
using testing::put16;
using testing::put32;
using testing::set16;
using testing::set32;
using testing::stored_deflate;

// Reads a little-endian 32-bit field, undoing set32. The upper bytes are widened to std::size_t
// before the shift, so a top byte of 0x80 or more cannot overflow a signed int. Bounds are not
// checked: at + 3 must lie inside the file.
std::size_t read32(const bytes& file, std::size_t at) {
  return file[at] | std::size_t{file[at + 1]} << 8 |
         std::size_t{file[at + 2]} << 16 | std::size_t{file[at + 3]} << 24;
}

// Gives the central entry `n` the name of another of the same length.
void rename(made_zip& zip, std::size_t n, const std::string& name) {
  // A central entry keeps the length of its name at offset 28, that of its comment at 32, and the
  // name itself from 46.
  const std::size_t at = zip.centrals[n];
  const std::size_t length = zip.file[at + 28] | std::size_t{zip.file[at + 29]}
                                                     << 8;
  // A longer name would overwrite the next entry. A failed ASSERT returns from this function
  // alone, so the calling case would carry on with the entry unchanged.
  ASSERT_LE(name.size(), length);
  std::copy(name.begin(), name.end(),
            zip.file.begin() + static_cast<long>(at + 46));
  // The two lengths still add up to the old one, so whatever follows the entry stays in place.
  // When 17 bytes become MODELA.III, the name takes 10 and the comment 7.
  set16(zip.file, at + 28, name.size());
  // The rest of the old name stays as the entry's comment.
  set16(zip.file, at + 32, length - name.size());
}

// Opens the archive for its verdict alone. The reader is destroyed on return, so a test that needs
// entries has to build its own.
zip_status open_status(const bytes& file) {
  auto archive = std::make_unique<zip_archive>(file.data(), file.size());
  return archive->open();
}

// With these members make_zip puts the local headers at 0 and 340, the directory at 70,397 and the
// end record at 70,516. The second member is longer than the 65,535 bytes one stored block can
// hold, so it packs into two blocks of 70,010 bytes in all.
const std::vector<member_spec> two_members = {
    {"MODELA.III", counting(300, 1), 0, 0},
    {"DISKS/LD4-631.DSK", counting(70000, 2), 8, 0},
};

TEST(zip_archive, reads_stored_and_deflated_members_and_checks_them) {
  const made_zip zip = make_zip(two_members, "a comment");
  auto archive =
      std::make_unique<zip_archive>(zip.file.data(), zip.file.size());
  ASSERT_EQ(archive->open(), zip_status::ok);
  ASSERT_EQ(archive->entry_count(), 2u);

  const zip_member stored = archive->entry(0);
  EXPECT_EQ(stored.name, "MODELA.III");
  EXPECT_EQ(stored.method, zip_method::stored);
  EXPECT_EQ(stored.size, 300u);
  EXPECT_EQ(zip_archive::usable(stored), zip_status::ok);
  // The data of a stored member is its content already, so it can be compared and checked straight
  // from the archive.
  EXPECT_EQ(bytes(stored.data, stored.data + stored.size), two_members[0].data);
  EXPECT_EQ(zip_archive::check(stored, stored.data, stored.size),
            zip_status::ok);

  const zip_member deflated = archive->entry(1);
  EXPECT_EQ(deflated.name, "DISKS/LD4-631.DSK");
  EXPECT_EQ(deflated.method, zip_method::deflated);
  EXPECT_EQ(deflated.size, 70000u);
  // Here data points at the packed stream, which is packed_size bytes long: 70,010, against a size
  // of 70,000. Using size would cut the stream short.
  EXPECT_EQ(bytes(deflated.data, deflated.data + deflated.packed_size),
            stored_deflate(two_members[1].data));
  bytes inflated = two_members[1].data;
  EXPECT_EQ(zip_archive::check(deflated, inflated.data(), inflated.size()),
            zip_status::ok);
  // One flipped bit keeps the length right, so only the CRC can tell.
  inflated[40000] ^= 1;
  EXPECT_EQ(zip_archive::check(deflated, inflated.data(), inflated.size()),
            zip_status::crc_mismatch);
  // The flipped bit is still there, so this buffer is wrong in both length and content. Expecting
  // size_mismatch fixes the order: the length is judged before the CRC.
  EXPECT_EQ(zip_archive::check(deflated, inflated.data(), inflated.size() - 1),
            zip_status::size_mismatch);
}

// Each way an archive can fail to be one this reads, made from a good one.
struct spoilt_case {
  // Becomes part of the test's name through the generator at the end of the list, so it has to be
  // unique and made of letters, digits and underscores.
  const char* name;
  // Edits the archive in place. The offsets in made_zip are those of the good archive and are not
  // updated when bytes are inserted or removed.
  std::function<void(made_zip&)> spoil;
  // What open() must return after the edit.
  zip_status status;
};

class spoilt_archive : public ::testing::TestWithParam<spoilt_case> {};

TEST_P(spoilt_archive, is_refused_as_what_it_is) {
  // The comment holds the end record's signature as a decoy for a reader that searches backwards
  // from the end of the file. Only 17 bytes remain from there, fewer than the 22 an end record
  // takes, so the real record further back has to be found in every case.
  made_zip zip = make_zip(two_members, "PK\x05\x06 in a comment");
  GetParam().spoil(zip);
  EXPECT_EQ(open_status(zip.file), GetParam().status);
}

// Each row breaks one thing and keeps the rest consistent, so that the expected status can have
// only one cause. In the end record, offset 4 is the disk number, 8 and 10 are the entry counts
// for this disk and for the whole archive, and 16 is the directory's offset. Moving that offset
// from 70,397 to 70,398 makes the 119-byte directory end at 70,517, one byte inside the end
// record.
INSTANTIATE_TEST_SUITE_P(
    cases, spoilt_archive,
    ::testing::Values(
        spoilt_case{"untouched", [](made_zip&) {}, zip_status::ok},
        spoilt_case{"comment_cut_short", [](made_zip& z) { z.file.pop_back(); },
                    zip_status::not_zip},
        spoilt_case{"bytes_after_the_comment",
                    [](made_zip& z) { z.file.push_back(0); },
                    zip_status::not_zip},
        spoilt_case{
            "directory_offset_off_by_one",
            [](made_zip& z) { set32(z.file, z.end + 16, z.centrals[0] + 1); },
            zip_status::damaged},
        spoilt_case{"directory_past_the_end_record",
                    [](made_zip& z) { set32(z.file, z.end + 16, z.end + 4); },
                    zip_status::damaged},
        spoilt_case{"more_entries_than_the_directory_holds",
                    [](made_zip& z) {
                      // Both counts change together. If they differed, the archive would disagree
                      // with itself about more than the length of its directory.
                      set16(z.file, z.end + 8, 3);
                      set16(z.file, z.end + 10, 3);
                    },
                    zip_status::damaged},
        spoilt_case{"fewer_entries_than_the_directory_holds",
                    [](made_zip& z) {
                      // Counting one entry leaves the second one's 63 bytes unaccounted for
                      // between the directory's last counted entry and the end record.
                      set16(z.file, z.end + 8, 1);
                      set16(z.file, z.end + 10, 1);
                    },
                    zip_status::damaged},
        spoilt_case{"local_header_at_the_wrong_place",
                    [](made_zip& z) {
                      // Offset 42 of a central entry says where its local header is. Two bytes
                      // further on, the four bytes read are no longer the local signature.
                      set32(z.file, z.centrals[1] + 42, z.locals[1] + 2);
                    },
                    zip_status::damaged},
        spoilt_case{"local_header_past_the_directory",
                    [](made_zip& z) {
                      // The second central entry lies at 70,453, past the directory's start at
                      // 70,397, where no member can be.
                      set32(z.file, z.centrals[1] + 42, z.centrals[1]);
                    },
                    zip_status::damaged},
        spoilt_case{"local_name_differs",
                    [](made_zip& z) { z.file[z.locals[0] + 30] = 'N'; },
                    zip_status::damaged},
        spoilt_case{"local_method_differs",
                    [](made_zip& z) { set16(z.file, z.locals[1] + 8, 0); },
                    zip_status::damaged},
        spoilt_case{"local_crc_differs",
                    [](made_zip& z) { z.file[z.locals[0] + 14] ^= 1; },
                    zip_status::damaged},
        spoilt_case{"data_runs_into_the_directory",
                    [](made_zip& z) {
                      // The packed size stands in both headers, at 20 in the central and 18 in the
                      // local one. Both get the same value, so the headers agree and the only
                      // fault left is data of 8,388,607 bytes starting at 387 and running over the
                      // directory at 70,397.
                      set32(z.file, z.centrals[1] + 20, 0x7FFFFF);
                      set32(z.file, z.locals[1] + 18, 0x7FFFFF);
                    },
                    zip_status::damaged},
        spoilt_case{"a_second_disk",
                    [](made_zip& z) { set16(z.file, z.end + 4, 1); },
                    zip_status::split},
        spoilt_case{"a_member_on_another_disk",
                    [](made_zip& z) { set16(z.file, z.centrals[1] + 34, 2); },
                    zip_status::split},
        spoilt_case{"zip64_entry_count",
                    [](made_zip& z) { set16(z.file, z.end + 10, 0xFFFF); },
                    zip_status::zip64},
        // 65,535 entries is a count an archive without ZIP64 holds: one
        // whose directory holds fewer disagrees with itself.
        spoilt_case{"a_count_of_65535_the_directory_lacks",
                    [](made_zip& z) {
                      // Both counts are 0xFFFF here, whereas the ZIP64 case above sets only the
                      // total and leaves this disk's count at 2. That difference separates the two
                      // results.
                      set16(z.file, z.end + 8, 0xFFFF);
                      set16(z.file, z.end + 10, 0xFFFF);
                    },
                    zip_status::damaged},
        // Two entries naming one member: unzip refuses them as a zip
        // bomb's overlapping components.
        spoilt_case{"two_entries_name_one_member",
                    [](made_zip& z) {
                      // Pointing the second entry at the first local header is not enough: its
                      // method, CRC, sizes and name must match that header too, or the archive
                      // would be refused as damaged before the overlap counts.
                      set32(z.file, z.centrals[1] + 42, z.locals[0]);
                      set16(z.file, z.centrals[1] + 10, 0);
                      set32(z.file, z.centrals[1] + 16,
                            read32(z.file, z.centrals[0] + 16));
                      set32(z.file, z.centrals[1] + 20, 300);
                      set32(z.file, z.centrals[1] + 24, 300);
                      // The local header says MODELA.III, so the entry must as well. The 7 bytes
                      // left over from the old name become its comment.
                      rename(z, 1, "MODELA.III");
                    },
                    zip_status::overlapping},
        spoilt_case{
            "zip64_member_size",
            [](made_zip& z) { set32(z.file, z.centrals[0] + 24, 0xFFFFFFFF); },
            zip_status::zip64},
        spoilt_case{"zip64_locator",
                    [](made_zip& z) {
                      // A ZIP64 locator is 20 bytes long and sits directly before the end record;
                      // its signature alone is filled in.
                      bytes locator(20, 0);
                      set32(locator, 0, 0x07064B50);
                      // The end record moves 20 bytes on while its directory offset and size stay
                      // as they were. The answer must still be zip64, not damaged.
                      z.file.insert(z.file.begin() + static_cast<long>(z.end),
                                    locator.begin(), locator.end());
                    },
                    zip_status::zip64},
        spoilt_case{"too_short_for_an_end_record",
                    [](made_zip& z) { z.file.resize(21); },
                    zip_status::not_zip}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(zip_archive, tells_members_it_cannot_use) {
  // Only the flag bit says encrypted; make_zip writes the bytes as they are. The same holds for
  // method 12, whose data is not really compressed. Neither keeps the archive from opening, since
  // these are faults of one member and are left to usable().
  member_spec encrypted{"SECRET.DSK", counting(100, 3), 0, 0x0001};
  member_spec bzip2{"BZ.DSK", counting(100, 4), 12, 0};
  member_spec later{"LATER.DSK", counting(100, 5), 8, 0x0008};
  member_spec folder{"DISKS/", {}, 0, 0};
  made_zip zip = make_zip({encrypted, bzip2, later, folder});
  auto archive =
      std::make_unique<zip_archive>(zip.file.data(), zip.file.size());
  ASSERT_EQ(archive->open(), zip_status::ok);
  EXPECT_EQ(zip_archive::usable(archive->entry(0)), zip_status::encrypted);
  EXPECT_EQ(zip_archive::usable(archive->entry(1)), zip_status::unknown_method);
  // A data descriptor leaves the local header's sizes zero.
  EXPECT_EQ(zip_archive::usable(archive->entry(2)), zip_status::ok);
  // The size has to come from the central entry, because the local header holds zero for this
  // member.
  EXPECT_EQ(archive->entry(2).size, 100u);
  // A folder entry has a name ending in a slash and no data.
  EXPECT_TRUE(archive->entry(3).folder);
  EXPECT_FALSE(archive->entry(2).folder);

  // A member that claims more than 16 MiB is refused before inflating.
  set32(zip.file, zip.centrals[2] + 24, largest_zip_member + 1);
  // Changing the central size alone is enough for this member: with a data descriptor its local
  // sizes are zero and cannot contradict it. A second reader is built so that the new bytes are
  // opened afresh.
  auto claimed =
      std::make_unique<zip_archive>(zip.file.data(), zip.file.size());
  ASSERT_EQ(claimed->open(), zip_status::ok);
  EXPECT_EQ(zip_archive::usable(claimed->entry(2)), zip_status::too_large);
  // Stored bytes whose two sizes differ cannot be the member.
  set32(zip.file, zip.centrals[3] + 24, 1);
  // This member has no descriptor, so the local size must change along with the central one or
  // open() would fail first. It then claims one byte of content with a packed size of 0.
  set32(zip.file, zip.locals[3] + 22, 1);
  auto unequal =
      std::make_unique<zip_archive>(zip.file.data(), zip.file.size());
  ASSERT_EQ(unequal->open(), zip_status::ok);
  EXPECT_EQ(zip_archive::usable(unequal->entry(3)), zip_status::damaged);
}

TEST(zip_archive, reads_the_most_entries_an_archive_holds) {
  std::vector<member_spec> members;
  // Stops one short of the limit, giving 65,534 members and a count of 0xFFFE, just below the
  // value that can also mark ZIP64. The content byte wraps after 255; the numbered names keep the
  // members distinct.
  for (std::size_t n = 0; n < zip_entry_limit - 1; ++n) {
    // Appended, not "M" + ...: GCC 12 warns wrongly about that
    // concatenation's copy (-Wrestrict).
    std::string name(1, 'M');
    name += std::to_string(n);
    members.push_back({name, {static_cast<std::uint8_t>(n)}, 0, 0});
  }
  const made_zip zip = make_zip(members);
  auto archive =
      std::make_unique<zip_archive>(zip.file.data(), zip.file.size());
  ASSERT_EQ(archive->open(), zip_status::ok);
  EXPECT_EQ(archive->entry_count(), zip_entry_limit - 1);
  // Entries count from 0, so the last of 65,534 is number 65,533.
  EXPECT_EQ(archive->entry(zip_entry_limit - 2).name, "M65533");
}

// Python's zipfile writes 65,535 entries with no ZIP64 record: the count
// fits the end record.
TEST(zip_archive, reads_65535_entries_without_a_zip64_record) {
  std::vector<member_spec> members;
  // One member more than in the test above makes both count fields 0xFFFF, which open() must take
  // as a plain count since the directory really holds that many.
  for (std::size_t n = 0; n < zip_entry_limit; ++n) {
    std::string name(1, 'M');
    name += std::to_string(n);
    members.push_back({name, {static_cast<std::uint8_t>(n)}, 0, 0});
  }
  const made_zip zip = make_zip(members);
  auto archive =
      std::make_unique<zip_archive>(zip.file.data(), zip.file.size());
  ASSERT_EQ(archive->open(), zip_status::ok);
  EXPECT_EQ(archive->entry_count(), zip_entry_limit);
  EXPECT_EQ(archive->entry(zip_entry_limit - 1).name, "M65534");
  EXPECT_EQ(archive->entry(0).name, "M0");
}

// One member named by 100 entries: refused, at the cost of sorting the
// entries, not of reading the member 100 times.
TEST(zip_archive, refuses_a_member_named_by_many_entries) {
  made_zip one = make_zip({{"A.DSK", counting(8 << 20, 1), 0, 0}});
  // The single central entry, 51 bytes long: 46 fixed and 5 of name.
  const bytes central(one.file.begin() + static_cast<long>(one.centrals[0]),
                      one.file.begin() + static_cast<long>(one.end));
  // Everything up to the end record, so the first entry is already in place and the loop adds the
  // other 99.
  bytes file(one.file.begin(), one.file.begin() + static_cast<long>(one.end));
  for (int n = 1; n < 100; ++n)
    file.insert(file.end(), central.begin(), central.end());
  const std::size_t end = file.size();
  file.insert(file.end(), one.file.begin() + static_cast<long>(one.end),
              one.file.end());
  // Counts and directory size must fit the copies, 100 entries and 5,100 bytes, or the archive
  // would be refused as damaged. The directory's offset stays, since the directory still starts at
  // the same place.
  set16(file, end + 8, 100);
  set16(file, end + 10, 100);
  set32(file, end + 12, end - one.centrals[0]);
  EXPECT_EQ(open_status(file), zip_status::overlapping);
}

// Where the archive starts otherwise than at the file's start: after the
// "PK00" of an archive once meant to be split, or after a self-extractor's
// program, with offsets counted from the file's start (as zip -A leaves
// them) or from the archive's.
TEST(zip_archive, reads_an_archive_after_a_marker_or_a_program) {
  const made_zip zip = make_zip(two_members);
  // The marker pushes everything 4 bytes on while the offsets still count from the archive's own
  // start.
  bytes marked = zip.file;
  const bytes marker = {'P', 'K', '0', '0'};
  marked.insert(marked.begin(), marker.begin(), marker.end());
  EXPECT_TRUE(starts_like_zip(marked.data(), marked.size()));
  bytes stub(3000, 0x90);
  stub[0] = 'M';
  stub[1] = 'Z';
  bytes unadjusted = stub;
  unadjusted.insert(unadjusted.end(), zip.file.begin(), zip.file.end());
  // Unadjusted, the directory lies at 73,397 but the end record says 70,397, and the difference of
  // 3,000 has to be added to each offset. Adjusted, the end record says 73,397 and nothing may be
  // added.
  bytes adjusted = unadjusted;
  const std::size_t shift = marked.size() - zip.file.size();
  // Local offsets are read from the untouched archive and written back larger by the stub's
  // length: 0 becomes 3,000 and 340 becomes 3,340.
  for (const std::size_t central : zip.centrals)
    set32(adjusted, central + stub.size() + 42,
          read32(zip.file, central + 42) + stub.size());
  set32(adjusted, zip.end + stub.size() + 16,
        read32(zip.file, zip.end + 16) + stub.size());
  for (const bytes* file : {&marked, &unadjusted, &adjusted}) {
    auto archive = std::make_unique<zip_archive>(file->data(), file->size());
    ASSERT_EQ(archive->open(), zip_status::ok);
    ASSERT_EQ(archive->entry_count(), 2u);
    // Comparing the content shows that the member was found at the right place, which the count
    // alone would not.
    const zip_member stored = archive->entry(0);
    EXPECT_EQ(bytes(stored.data, stored.data + stored.size),
              two_members[0].data);
    EXPECT_EQ(archive->entry(1).name, "DISKS/LD4-631.DSK");
  }
  EXPECT_EQ(shift, 4u);
}

// Streams zlib wrote (fixed and dynamic codes), and stored blocks: the
// stream's own length, whatever follows it, and none for one cut short.
TEST(deflate_stream_length, finds_where_the_first_stream_ends) {
  const bytes fixed = {0xF3, 0xF5, 0x77, 0x71, 0xF5, 0x71, 0xD4, 0xF7,
                       0xF4, 0xF4, 0x54, 0xF0, 0xC5, 0xC6, 0x04, 0x00};
  const bytes dynamic = {
      0x85, 0x54, 0x41, 0x0E, 0xC3, 0x20, 0x0C, 0xFB, 0x0A, 0x1F, 0x98, 0xB4,
      0xE3, 0xAE, 0xD5, 0xA8, 0x26, 0xD4, 0x76, 0x48, 0xA4, 0x3B, 0xEC, 0xFF,
      0x1F, 0x99, 0x08, 0x09, 0x38, 0x40, 0xB5, 0x43, 0x5B, 0xDA, 0x38, 0x8E,
      0x63, 0x42, 0x69, 0x7D, 0x9E, 0x31, 0xB9, 0xDD, 0x47, 0x72, 0x67, 0x5A,
      0x9E, 0x9B, 0x3B, 0xA2, 0x5F, 0xF7, 0xC5, 0x85, 0x10, 0x9C, 0x0F, 0x89,
      0xC3, 0x5F, 0x7E, 0xA3, 0x02, 0x4D, 0xF1, 0x50, 0x4C, 0x8B, 0xFB, 0x40,
      0x26, 0xB3, 0x50, 0x95, 0x7B, 0x61, 0xA2, 0xAD, 0xA3, 0x34, 0xD5, 0x32,
      0x69, 0xC5, 0x41, 0x85, 0xBC, 0xCC, 0x97, 0x01, 0x63, 0xB1, 0xC6, 0x27,
      0x2D, 0xD0, 0xED, 0x71, 0x17, 0x38, 0x7F, 0xB1, 0x3D, 0x14, 0x2E, 0xC6,
      0x74, 0x99, 0x1A, 0xCD, 0x17, 0x17, 0x90, 0x76, 0x47, 0x1F, 0x3A, 0x79,
      0x0C, 0x7E, 0xA5, 0xE5, 0xFD, 0xD9, 0xD7, 0xA1, 0x3D, 0x21, 0xD1, 0x70,
      0xC6, 0xEB, 0x5A, 0x42, 0x55, 0x0D, 0x55, 0xC1, 0x62, 0xD5, 0x54, 0x6B,
      0x97, 0xAD, 0xAF, 0x82, 0x53, 0x1B, 0x67, 0x4E, 0x33, 0x39, 0xC1, 0x76,
      0xB7, 0xDC, 0xCB, 0x6D, 0xCF, 0x7C, 0x92, 0x62, 0x1F, 0xD8, 0x08, 0xAE,
      0xB5, 0xB8, 0xE8, 0xC1, 0xCF, 0x52, 0x00, 0x94, 0x76, 0xE2, 0x8D, 0x63,
      0x82, 0xEE, 0xDA, 0x65, 0xDD, 0xDA, 0xA4, 0xC6, 0x70, 0x2A, 0x84, 0xAA,
      0x19, 0x89, 0x83, 0x88, 0x6A, 0x26, 0x0E, 0xA0, 0x61, 0x8D, 0xE5, 0x22,
      0x66, 0xC4, 0x2A, 0x46, 0xB7, 0xB0, 0x16, 0x68, 0x3A, 0x70, 0x66, 0xD1,
      0x38, 0x3B, 0xB5, 0xFC, 0x10, 0xD4, 0xB4, 0x3A, 0xD8, 0x0F, 0x7B, 0xD3,
      0x0D, 0x3A, 0x0C, 0xE8, 0xD5, 0x5C, 0x8E, 0x77, 0x74, 0x74, 0x3C, 0x6D,
      0xF5, 0x6C, 0x2A, 0xA4, 0xF6, 0x39, 0xFE, 0x15, 0x60, 0xB3, 0x6B, 0x87,
      0xFF, 0xFE, 0x24, 0xE6, 0xEC, 0xC3, 0xBC, 0x8A, 0x25, 0x90, 0x60, 0x07,
      0xFF, 0x07};
  // Two blocks, of which only the second is marked final, so the length has to be followed past a
  // block's end.
  const bytes stored = stored_deflate(counting(70000, 3));
  for (const bytes* stream : {&fixed, &dynamic, &stored}) {
    EXPECT_EQ(deflate_stream_length(stream->data(), stream->size()),
              stream->size());
    // Zeros after the stream must not be counted.
    bytes padded = *stream;
    padded.resize(padded.size() + 100, 0);
    EXPECT_EQ(deflate_stream_length(padded.data(), padded.size()),
              stream->size());
    // Nor may a second complete stream that follows directly.
    bytes twice = *stream;
    twice.insert(twice.end(), fixed.begin(), fixed.end());
    EXPECT_EQ(deflate_stream_length(twice.data(), twice.size()),
              stream->size());
    // Each cut is short of the full length, and 0 means no complete stream. The step grows with
    // the cut, 1 up to 8 and then about an eighth of it, so the beginning is tried byte by byte
    // while the 70,010-byte stream takes fewer than a hundred tries.
    for (std::size_t cut = 0; cut < stream->size(); cut += 1 + cut / 8)
      EXPECT_EQ(deflate_stream_length(stream->data(), cut), 0u) << cut;
  }
}

TEST(zip_archive, tells_what_a_zip_file_begins_with) {
  const made_zip zip = make_zip(two_members);
  EXPECT_TRUE(starts_like_zip(zip.file.data(), zip.file.size()));
  // An archive without members is the 22-byte end record alone, so it begins with that record's
  // signature instead of a local header's. It still counts as a zip and opens.
  const made_zip empty = make_zip({});
  EXPECT_TRUE(starts_like_zip(empty.file.data(), empty.file.size()));
  EXPECT_EQ(open_status(empty.file), zip_status::ok);
  const bytes load_module = {0x01, 0x02, 0x00, 0x00, 0xAA, 0xBB};
  EXPECT_FALSE(starts_like_zip(load_module.data(), load_module.size()));
  // Three bytes are too few for a four-byte signature, even when they match its start.
  EXPECT_FALSE(starts_like_zip(zip.file.data(), 3));
}

#if !defined(_WIN32)
// An archive made by Debian's zip: the reading of a tool this project did
// not write, with a member it deflated and one it stored.
TEST(zip_archive, reads_what_the_zip_tool_writes) {
  // The process number keeps test runs going on at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("vanto-page-zip-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const bytes plain = counting(20000, 9);
  // One byte repeated 50,000 times deflates to almost nothing, so the tool is sure to choose
  // deflate for it.
  bytes repeated(50000, 0x41);
  for (const auto& [name, data] :
       {std::pair{"MODELA.III", plain}, std::pair{"README.TXT", repeated}}) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
  }
  // Two runs are needed because the level applies to a whole run: -0 stores the first member, and
  // -9 deflates the second as it is added to the same archive. That order makes them entries 0 and
  // 1.
  const std::string command = "cd '" + folder.string() +
                              "' && zip -q -0 test.zip MODELA.III && zip -q -9 "
                              "test.zip README.TXT";
  ASSERT_EQ(std::system(command.c_str()), 0) << "Debian's zip is needed";
  std::ifstream in(folder / "test.zip", std::ios::binary);
  const bytes file{std::istreambuf_iterator<char>(in),
                   std::istreambuf_iterator<char>()};
  // The archive is in memory by now, so the folder can go before the checks.
  std::filesystem::remove_all(folder);

  auto archive = std::make_unique<zip_archive>(file.data(), file.size());
  ASSERT_EQ(archive->open(), zip_status::ok);
  ASSERT_EQ(archive->entry_count(), 2u);
  const zip_member stored = archive->entry(0);
  EXPECT_EQ(stored.name, "MODELA.III");
  EXPECT_EQ(stored.method, zip_method::stored);
  EXPECT_EQ(zip_archive::check(stored, stored.data, stored.size),
            zip_status::ok);
  const zip_member deflated = archive->entry(1);
  EXPECT_EQ(deflated.method, zip_method::deflated);
  // A small packed size proves the member was really compressed, not just labelled so.
  EXPECT_LT(deflated.packed_size, 1000u);
  EXPECT_EQ(zip_archive::check(deflated, repeated.data(), repeated.size()),
            zip_status::ok);
}
#endif

// Gathers what is written in a string. It accepts every write, so a false from write_zip_problem
// could not come from the sink.
class text_sink final : public byte_sink {
 public:
  bool write(const std::uint8_t* data, std::size_t size) override {
    text.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::string text;
};

TEST(write_zip_problem, gives_one_sentence_a_problem) {
  // The member is empty where the sentence is about the whole archive, and otherwise the name that
  // opens the sentence.
  const struct {
    zip_status status;
    const char* member;
    const char* sentence;
  } cases[] = {
      {zip_status::split, "",
       "one part of a zip archive split over several files, which VANTO "
       "does not read: join the parts into one archive first"},
      {zip_status::zip64, "",
       "a ZIP64 archive, which VANTO does not read (it reads zip archives "
       "up to 4 GB with up to 65,535 entries)"},
      {zip_status::damaged, "",
       "a damaged zip archive: its directory disagrees with its contents"},
      {zip_status::encrypted, "ROM/MODELA.III",
       "ROM/MODELA.III in the archive is encrypted, which VANTO does not "
       "read"},
      {zip_status::overlapping, "",
       "a damaged zip archive: its entries share bytes, as a zip bomb's do"},
      {zip_status::too_large, "BIG.DSK",
       "BIG.DSK in the archive is larger than 16 MiB, more than any disk "
       "image holds"},
      {zip_status::nested_zip, "INNER.ZIP",
       "INNER.ZIP in the archive is itself a zip archive, which VANTO does "
       "not open: unpack it first"},
      {zip_status::crc_mismatch, "A.DSK",
       "A.DSK in the archive fails its CRC-32 check once inflated: the "
       "archive is damaged"},
  };
  for (const auto& c : cases) {
    // A new sink for each case, since write() appends and would join the sentences.
    text_sink sink;
    EXPECT_TRUE(write_zip_problem(sink, c.status, c.member));
    EXPECT_EQ(sink.text, c.sentence);
  }
}

}  // namespace
}  // namespace vanto
