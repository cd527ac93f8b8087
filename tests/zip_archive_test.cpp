/*
 * Tests the zip reader against archives built byte by byte in memory, and on systems other than
 * Windows against one made by the zip tool. make_zip lays out an archive and records where its
 * headers start, so that a case can overwrite one field and leave the rest sound. Reading goes in
 * steps: open judges the archive as a whole, entry gives one member, usable tells whether that
 * member can be read, and check compares unpacked bytes with the recorded size and CRC. The last
 * test covers the sentences written for each kind of problem.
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

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace vanto {
namespace {

using bytes = std::vector<std::uint8_t>;

// Zip fields are little-endian: 0x1234 goes out as 0x34, 0x12. Higher bits are dropped, so put32
// can split a value into two calls.
void put16(bytes& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32(bytes& out, std::size_t value) {
  put16(out, value & 0xFFFF);
  put16(out, (value >> 16) & 0xFFFF);
}
// Overwrites in place and leaves the file's length alone, so recorded offsets stay valid. The
// position is not checked: at + 1 must lie inside the vector.
void set16(bytes& out, std::size_t at, std::size_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
void set32(bytes& out, std::size_t at, std::size_t value) {
  set16(out, at, value & 0xFFFF);
  set16(out, at + 2, (value >> 16) & 0xFFFF);
}

// Seed 1 gives 1, 8, 15 and so on, modulo 256; the run repeats every 256 bytes.
bytes counting(std::size_t count, std::uint8_t seed) {
  bytes data(count);
  for (std::size_t i = 0; i < count; ++i)
    data[i] = static_cast<std::uint8_t>(seed + i * 7);
  return data;
}

// Raw deflate of `data` in stored blocks: what a deflater gives for bytes
// it cannot shrink, and all that the archive's reading needs, since the
// caller inflates.
bytes stored_deflate(const bytes& data) {
  bytes out;
  std::size_t at = 0;
  // The loop body runs once even for empty data, because a deflate stream needs a final block.
  do {
    // A stored block has a 16-bit length, so 70000 bytes become blocks of 65535 and 4465. With 5
    // bytes of header each, the result is 70010 bytes.
    const std::size_t count = std::min<std::size_t>(data.size() - at, 0xFFFF);
    // The lowest bit marks the final block and the next two, both zero, mean stored. The length
    // starts on the next whole byte, so the header can be written as a full byte.
    out.push_back(at + count == data.size() ? 1 : 0);
    put16(out, count);
    // The length is followed by its one's complement, which an inflater compares with it.
    put16(out, ~count & 0xFFFF);
    out.insert(out.end(), data.begin() + static_cast<long>(at),
               data.begin() + static_cast<long>(at + count));
    at += count;
  } while (at < data.size());
  return out;
}

struct member_spec {
  std::string name;
  bytes data;
  std::uint16_t method = 0;  // 0 stored, 8 deflated (stored blocks)
  // Bit 0 marks the member as encrypted and bit 3 announces a data descriptor. make_zip acts only
  // on bit 3; with bit 0 the data still goes in plain.
  std::uint16_t flags = 0;
};

// The archive, and where its parts start, so that a case can spoil one.
struct made_zip {
  bytes file;
  // Offsets into file, in member order. A case that inserts bytes makes the offsets from that
  // point on stale, so it should do so last.
  std::vector<std::size_t> locals;
  std::vector<std::size_t> centrals;
  std::size_t end = 0;
};

// Writes each local header with its data, then the central directory, then the end record. The
// order matters, since each later part holds offsets and sizes of the earlier ones. Only method 8
// packs the data; any other method number is written over unpacked bytes.
made_zip make_zip(const std::vector<member_spec>& members,
                  const std::string& comment = "") {
  made_zip zip;
  std::vector<bytes> packed;
  for (const auto& member : members) {
    packed.push_back(member.method == 8 ? stored_deflate(member.data)
                                        : member.data);
    zip.locals.push_back(zip.file.size());
    const bool descriptor = (member.flags & 0x0008) != 0;
    // The CRC covers the unpacked data, whatever the method.
    const std::uint32_t crc = crc32(member.data.data(), member.data.size());
    put32(zip.file, 0x04034B50);
    put16(zip.file, 20);
    put16(zip.file, member.flags);
    put16(zip.file, member.method);
    put32(zip.file, 0);  // time and date
    // With a descriptor, the CRC and both sizes are zero here and follow the data instead. The
    // central directory gives the real values in either case.
    put32(zip.file, descriptor ? 0 : crc);
    put32(zip.file, descriptor ? 0 : packed.back().size());
    put32(zip.file, descriptor ? 0 : member.data.size());
    put16(zip.file, member.name.size());
    put16(zip.file, 0);
    zip.file.insert(zip.file.end(), member.name.begin(), member.name.end());
    zip.file.insert(zip.file.end(), packed.back().begin(), packed.back().end());
    if (descriptor) {
      put32(zip.file, 0x08074B50);
      put32(zip.file, crc);
      put32(zip.file, packed.back().size());
      put32(zip.file, member.data.size());
    }
  }
  // Taken before the first entry is added: this is the directory's offset, and its distance to
  // zip.end is the directory's size.
  const std::size_t directory = zip.file.size();
  for (std::size_t n = 0; n < members.size(); ++n) {
    const auto& member = members[n];
    zip.centrals.push_back(zip.file.size());
    put32(zip.file, 0x02014B50);
    put16(zip.file, 20);
    put16(zip.file, 20);
    put16(zip.file, member.flags);
    put16(zip.file, member.method);
    put32(zip.file, 0);
    put32(zip.file, crc32(member.data.data(), member.data.size()));
    put32(zip.file, packed[n].size());
    put32(zip.file, member.data.size());
    put16(zip.file, member.name.size());
    put16(zip.file, 0);  // extra
    put16(zip.file, 0);  // comment
    put16(zip.file, 0);  // disk
    put16(zip.file, 0);
    put32(zip.file, 0);
    // Ties the directory entry to its local header. It is the last fixed field, 42 bytes into the
    // entry.
    put32(zip.file, zip.locals[n]);
    zip.file.insert(zip.file.end(), member.name.begin(), member.name.end());
  }
  zip.end = zip.file.size();
  put32(zip.file, 0x06054B50);
  put16(zip.file, 0);
  put16(zip.file, 0);
  // The count goes in twice, for this disk and for the whole archive; the two are equal in an
  // archive that is not split.
  put16(zip.file, members.size());
  put16(zip.file, members.size());
  put32(zip.file, zip.end - directory);
  put32(zip.file, directory);
  put16(zip.file, comment.size());
  zip.file.insert(zip.file.end(), comment.begin(), comment.end());
  return zip;
}

zip_status open_status(const bytes& file) {
  auto archive = std::make_unique<zip_archive>(file.data(), file.size());
  return archive->open();
}

// The second member is longer than 65,535 bytes, so its packed form takes two stored blocks and
// its sizes need more than 16 bits.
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
  // For a stored member the packed bytes are the member itself, so they can be compared and
  // checked directly.
  EXPECT_EQ(bytes(stored.data, stored.data + stored.size), two_members[0].data);
  EXPECT_EQ(zip_archive::check(stored, stored.data, stored.size),
            zip_status::ok);

  const zip_member deflated = archive->entry(1);
  EXPECT_EQ(deflated.name, "DISKS/LD4-631.DSK");
  EXPECT_EQ(deflated.method, zip_method::deflated);
  EXPECT_EQ(deflated.size, 70000u);
  EXPECT_EQ(bytes(deflated.data, deflated.data + deflated.packed_size),
            stored_deflate(two_members[1].data));
  // The original data takes the place of an inflater's output, as check only sees the result.
  bytes inflated = two_members[1].data;
  EXPECT_EQ(zip_archive::check(deflated, inflated.data(), inflated.size()),
            zip_status::ok);
  // One flipped bit leaves the size right, so only the CRC can tell.
  inflated[40000] ^= 1;
  EXPECT_EQ(zip_archive::check(deflated, inflated.data(), inflated.size()),
            zip_status::crc_mismatch);
  // The flipped bit is still there, so this also shows that a wrong size is reported ahead of a
  // wrong CRC.
  EXPECT_EQ(zip_archive::check(deflated, inflated.data(), inflated.size() - 1),
            zip_status::size_mismatch);
}

// Each way an archive can fail to be one this reads, made from a good one.
struct spoilt_case {
  // Also becomes part of the test's name, where GoogleTest allows only letters, digits and
  // underscores, and no name twice.
  const char* name;
  std::function<void(made_zip&)> spoil;
  zip_status status;
};

class spoilt_archive : public ::testing::TestWithParam<spoilt_case> {};

TEST_P(spoilt_archive, is_refused_as_what_it_is) {
  // The comment contains the end record's signature, so a search back from the end of the file
  // meets a false one first. The untouched case shows that it is passed over.
  made_zip zip = make_zip(two_members, "PK\x05\x06 in a comment");
  GetParam().spoil(zip);
  EXPECT_EQ(open_status(zip.file), GetParam().status);
}

// The numbers added to recorded offsets are field positions as make_zip writes them. In the end
// record 4 is the disk, 8 and 10 the entry counts and 16 the directory's offset. In a directory
// entry 20 and 24 are the packed and full sizes, 34 the disk and 42 the local header's offset. In
// a local header 8 is the method, 14 the CRC, 18 the packed size and 30 the name. An end record
// takes 22 bytes without its comment, so a file of 21 cannot hold one.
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
                      // Both counts change together, so that they agree with each other and only
                      // the directory contradicts them.
                      set16(z.file, z.end + 8, 3);
                      set16(z.file, z.end + 10, 3);
                    },
                    zip_status::damaged},
        spoilt_case{"fewer_entries_than_the_directory_holds",
                    [](made_zip& z) {
                      // With a count of 1, the second entry is left over inside the directory's
                      // stated size.
                      set16(z.file, z.end + 8, 1);
                      set16(z.file, z.end + 10, 1);
                    },
                    zip_status::damaged},
        spoilt_case{"local_header_at_the_wrong_place",
                    [](made_zip& z) {
                      // The offset still lies inside the file, but no local header signature
                      // starts there.
                      set32(z.file, z.centrals[1] + 42, z.locals[1] + 2);
                    },
                    zip_status::damaged},
        spoilt_case{"local_header_past_the_directory",
                    [](made_zip& z) {
                      // This offset is where the directory's second entry starts, beyond the last
                      // member's data.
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
                      // Both headers get the same packed size, so they still agree and what is
                      // wrong is that the data would run past the directory's start.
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
        spoilt_case{
            "zip64_member_size",
            [](made_zip& z) { set32(z.file, z.centrals[0] + 24, 0xFFFFFFFF); },
            zip_status::zip64},
        spoilt_case{"zip64_locator",
                    [](made_zip& z) {
                      bytes locator(20, 0);
                      set32(locator, 0, 0x07064B50);
                      // The locator goes directly before the end record, where ZIP64 archives have
                      // it. The directory lies ahead of it, so its recorded offset stays right.
                      z.file.insert(z.file.begin() + static_cast<long>(z.end),
                                    locator.begin(), locator.end());
                    },
                    zip_status::zip64},
        spoilt_case{"too_short_for_an_end_record",
                    [](made_zip& z) { z.file.resize(21); },
                    zip_status::not_zip}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(zip_archive, tells_members_it_cannot_use) {
  member_spec encrypted{"SECRET.DSK", counting(100, 3), 0, 0x0001};
  member_spec bzip2{"BZ.DSK", counting(100, 4), 12, 0};
  member_spec later{"LATER.DSK", counting(100, 5), 8, 0x0008};
  member_spec folder{"DISKS/", {}, 0, 0};
  // open accepts all four, since their headers are consistent; whether a member can be read is
  // left to usable. The trailing slash in its name makes the last one a folder.
  made_zip zip = make_zip({encrypted, bzip2, later, folder});
  auto archive =
      std::make_unique<zip_archive>(zip.file.data(), zip.file.size());
  ASSERT_EQ(archive->open(), zip_status::ok);
  EXPECT_EQ(zip_archive::usable(archive->entry(0)), zip_status::encrypted);
  EXPECT_EQ(zip_archive::usable(archive->entry(1)), zip_status::unknown_method);
  // A data descriptor leaves the local header's sizes zero.
  EXPECT_EQ(zip_archive::usable(archive->entry(2)), zip_status::ok);
  EXPECT_EQ(archive->entry(2).size, 100u);
  EXPECT_TRUE(archive->entry(3).folder);
  EXPECT_FALSE(archive->entry(2).folder);

  // A member that claims more than 16 MiB is refused before inflating.
  set32(zip.file, zip.centrals[2] + 24, largest_zip_member + 1);
  // Opening still succeeds although only the directory entry changed: the descriptor flag has this
  // member's local sizes at zero, so they do not contradict the claim.
  auto claimed =
      std::make_unique<zip_archive>(zip.file.data(), zip.file.size());
  ASSERT_EQ(claimed->open(), zip_status::ok);
  EXPECT_EQ(zip_archive::usable(claimed->entry(2)), zip_status::too_large);
  // Stored bytes whose two sizes differ cannot be the member.
  set32(zip.file, zip.centrals[3] + 24, 1);
  // The local header gets the same size, so the two headers agree and the difference from the
  // packed size of 0 is left for usable to find.
  set32(zip.file, zip.locals[3] + 22, 1);
  auto unequal =
      std::make_unique<zip_archive>(zip.file.data(), zip.file.size());
  ASSERT_EQ(unequal->open(), zip_status::ok);
  EXPECT_EQ(zip_archive::usable(unequal->entry(3)), zip_status::damaged);
}

TEST(zip_archive, reads_the_most_entries_an_archive_holds) {
  std::vector<member_spec> members;
  // The last name, M65533 at index zip_entry_limit - 2, puts the limit at 65,535 and the archive
  // at 65,534 members. A total count of 0xFFFF is taken as a sign of ZIP64, as the
  // zip64_entry_count case shows.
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
  EXPECT_EQ(archive->entry(zip_entry_limit - 2).name, "M65533");
}

TEST(zip_archive, tells_what_a_zip_file_begins_with) {
  const made_zip zip = make_zip(two_members);
  EXPECT_TRUE(starts_like_zip(zip.file.data(), zip.file.size()));
  // Without members the file begins with the end record, so its signature has to count as a zip
  // beginning too.
  const made_zip empty = make_zip({});
  EXPECT_TRUE(starts_like_zip(empty.file.data(), empty.file.size()));
  EXPECT_EQ(open_status(empty.file), zip_status::ok);
  const bytes load_module = {0x01, 0x02, 0x00, 0x00, 0xAA, 0xBB};
  EXPECT_FALSE(starts_like_zip(load_module.data(), load_module.size()));
  // Three bytes are one short of a signature, even though they match so far.
  EXPECT_FALSE(starts_like_zip(zip.file.data(), 3));
}

#if !defined(_WIN32)
// An archive made by Debian's zip: the reading of a tool this project did
// not write, with a member it deflated and one it stored.
TEST(zip_archive, reads_what_the_zip_tool_writes) {
  // The process number keeps test runs at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("vanto-page-zip-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const bytes plain = counting(20000, 9);
  bytes repeated(50000, 0x41);
  for (const auto& [name, data] :
       {std::pair{"MODELA.III", plain}, std::pair{"README.TXT", repeated}}) {
    // The stream closes at the end of each pass, so the data is on file before the zip tool runs.
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
  }
  // The first run stores its member (-0) and the second adds one deflated at the highest level
  // (-9) to the same archive, which fixes the order of the entries read below.
  const std::string command = "cd '" + folder.string() +
                              "' && zip -q -0 test.zip MODELA.III && zip -q -9 "
                              "test.zip README.TXT";
  ASSERT_EQ(std::system(command.c_str()), 0) << "Debian's zip is needed";
  std::ifstream in(folder / "test.zip", std::ios::binary);
  const bytes file{std::istreambuf_iterator<char>(in),
                   std::istreambuf_iterator<char>()};
  // The archive is already in memory, so the folder can go before the checks, and a failing check
  // leaves nothing behind.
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
  // 50000 equal bytes shrink to far less than this, which shows the member was really compressed.
  EXPECT_LT(deflated.packed_size, 1000u);
  EXPECT_EQ(zip_archive::check(deflated, repeated.data(), repeated.size()),
            zip_status::ok);
}
#endif

class text_sink final : public byte_sink {
 public:
  // Takes everything and reports success, so the text gathers in full however many writes it comes
  // in.
  bool write(const std::uint8_t* data, std::size_t size) override {
    text.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::string text;
};

TEST(write_zip_problem, gives_one_sentence_a_problem) {
  const struct {
    zip_status status;
    // Empty where the problem concerns the whole archive; otherwise the sentence begins with this
    // name.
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
    // A new sink for each case makes the comparison cover the whole output, including any stray
    // line end.
    text_sink sink;
    EXPECT_TRUE(write_zip_problem(sink, c.status, c.member));
    EXPECT_EQ(sink.text, c.sentence);
  }
}

}  // namespace
}  // namespace vanto
