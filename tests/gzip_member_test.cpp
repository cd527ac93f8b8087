/*
 * Checks gzip reading in two steps: read_gzip takes a file's header and trailer into a
 * gzip_member, and check_gzip then holds inflated bytes against that member's CRC-32 and size. The
 * files come from the gzip tool or from made_gzip, which builds them byte by byte so that with can
 * spoil one byte at a known place. The tests inflate nothing themselves: the plain data is known
 * beforehand, or the tool inflates it. check_gzip is called once read_gzip has given ok.
 */
#include "gzip_member.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "archive_tools.h"
#include "checksums.h"

namespace vanto {
namespace {

using bytes = std::vector<std::uint8_t>;

// The i * 7 term alone repeats every 256 bytes; i / 300 moves it on by one every 300, so the
// pattern does not simply repeat. With seed 3, byte 300 is 3 + 2100 + 1 = 2104, stored as 56.
bytes counting(std::size_t count, std::uint8_t seed) {
  bytes data(count);
  for (std::size_t i = 0; i < count; ++i)
    data[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 300);
  return data;
}

// One value after another: what insert() does, without the copy that
// some compilers take for one past the end.
void append(bytes& out, std::initializer_list<std::uint8_t> values) {
  for (const std::uint8_t value : values) out.push_back(value);
}

// A header of the given flags around a stored deflate block of `data`,
// and the trailer: each optional field the header may carry.
bytes made_gzip(const bytes& data, std::uint8_t flags) {
  // The optional fields must follow in the order gzip fixes: extra field, name, comment, header
  // CRC. A reader finds each one by stepping over those before it.
  bytes file = {0x1F, 0x8B, 8, flags, 0, 0, 0, 0, 0, 3};
  if (flags & 0x04) append(file, {4, 0, 'A', 'B', 2, 0});
  if (flags & 0x08) append(file, {'L', 'D', '4', '.', 'D', 'S', 'K', 0});
  if (flags & 0x10) append(file, {'h', 'i', 0});
  // This is the low half of the CRC-32 of everything written so far, so it has to come after the
  // other fields.
  if (flags & 0x02) {
    const std::uint32_t crc = crc32(file.data(), file.size());
    file.push_back(static_cast<std::uint8_t>(crc));
    file.push_back(static_cast<std::uint8_t>(crc >> 8));
  }
  // A final stored block: 1, then the length and its complement, low byte first. For 3000 bytes
  // (0BB8H) that is 01 B8 0B 47 F4. The length has 16 bits, so data must not pass 65,535 bytes.
  append(file, {1, static_cast<std::uint8_t>(data.size()),
                static_cast<std::uint8_t>(data.size() >> 8),
                static_cast<std::uint8_t>(~data.size()),
                static_cast<std::uint8_t>(~data.size() >> 8)});
  file.insert(file.end(), data.begin(), data.end());
  const std::uint32_t crc = crc32(data.data(), data.size());
  for (const std::uint32_t value :
       {crc, static_cast<std::uint32_t>(data.size())})
    for (int shift = 0; shift < 32; shift += 8)
      file.push_back(static_cast<std::uint8_t>(value >> shift));
  return file;
}

#if !defined(_WIN32)
// Files compressed by Debian's gzip, with and without the name kept, as
// fast and as small as it makes them: read, and what gzip itself inflates
// them to checked against their trailers.
TEST(gzip_member, reads_what_the_gzip_tool_writes) {
  testing::tool_folder folder;
  const bytes plain = counting(70000, 3);
  folder.put("LD4-631.DSK", plain);
  ASSERT_TRUE(
      folder.run("gzip -9 -c LD4-631.DSK >named.gz && gzip -1 -n -c "
                 "LD4-631.DSK >nameless.gz"))
      << "Debian's gzip is needed";
  for (const char* name : {"named.gz", "nameless.gz"}) {
    const bytes file = folder.get(name);
    ASSERT_TRUE(starts_like_gzip(file.data(), file.size()));
    gzip_member member;
    ASSERT_EQ(read_gzip(file.data(), file.size(), member), gzip_status::ok);
    // The -n option leaves the name out of the header, so the member's name must come back empty.
    EXPECT_EQ(member.name,
              std::string(name) == "named.gz" ? "LD4-631.DSK" : "");
    EXPECT_EQ(member.size, plain.size());
    EXPECT_LT(member.packed_size, plain.size());
    // The deflate stream runs from data to the trailer: gzip's own
    // inflating of the file is what the page's gives.
    ASSERT_TRUE(folder.run(std::string("gzip -dc ") + name + " >inflated"));
    const bytes inflated = folder.get("inflated");
    EXPECT_EQ(check_gzip(member, inflated.data(), inflated.size()),
              gzip_status::ok);
  }
}
#endif

TEST(gzip_member, takes_each_optional_field_of_the_header) {
  const bytes data = counting(3000, 11);
  // Each flag by itself, none, and 1EH for all four together, where every field has to be stepped
  // over in turn.
  for (const unsigned value : {0x00u, 0x02u, 0x04u, 0x08u, 0x10u, 0x1Eu}) {
    const auto flags = static_cast<std::uint8_t>(value);
    const bytes file = made_gzip(data, flags);
    gzip_member member;
    ASSERT_EQ(read_gzip(file.data(), file.size(), member), gzip_status::ok)
        << int{flags};
    EXPECT_EQ(member.name, (flags & 0x08) ? "LD4.DSK" : "") << int{flags};
    // The five bytes more are the stored block's own header; the data itself starts after them.
    ASSERT_EQ(member.packed_size, data.size() + 5) << int{flags};
    EXPECT_EQ(bytes(member.data + 5, member.data + 5 + data.size()), data);
    EXPECT_EQ(check_gzip(member, data.data(), data.size()), gzip_status::ok);
  }
}

// Takes the file by value, so the caller's copy stays whole for the next case; at() throws if the
// place is past the end.
bytes with(bytes file, std::size_t at, std::uint8_t value) {
  file.at(at) = value;
  return file;
}

TEST(gzip_member, refuses_what_is_damaged_or_too_large) {
  const bytes data = counting(3000, 11);
  // Flags 0AH give a name and a header CRC: 10 + 8 + 2 bytes of header, so that CRC starts at byte
  // 18. Cut to 14 bytes, the file ends inside the name. Setting the top byte of ISIZE to 1 makes
  // it 01000BB8H, 3,000 bytes over 16 MiB.
  const bytes good = made_gzip(data, 0x0A);
  const std::size_t trailer = good.size() - 8;
  const struct {
    const char* name;
    bytes file;
    gzip_status opened;
    gzip_status checked;  // of `data` as what it inflated to
  } cases[] = {
      {"undamaged", good, gzip_status::ok, gzip_status::ok},
      {"CRC-32 wrong", with(good, trailer, good[trailer] ^ 1), gzip_status::ok,
       gzip_status::crc_mismatch},
      {"ISIZE wrong", with(good, trailer + 4, good[trailer + 4] ^ 1),
       gzip_status::ok, gzip_status::size_mismatch},
      {"ISIZE over the bound", with(good, trailer + 7, 0x01),
       gzip_status::too_large, gzip_status::ok},
      {"header CRC wrong", with(good, 10 + 8, good[10 + 8] ^ 1),
       gzip_status::damaged, gzip_status::ok},
      {"a reserved flag", with(good, 3, 0x20), gzip_status::damaged,
       gzip_status::ok},
      {"not deflate", with(good, 2, 7), gzip_status::unknown_method,
       gzip_status::ok},
      {"cut to its header", bytes(good.begin(), good.begin() + 14),
       gzip_status::damaged, gzip_status::ok},
      {"another magic", with(good, 1, 0x8C), gzip_status::not_gzip,
       gzip_status::ok},
  };
  for (const auto& test : cases) {
    gzip_member member;
    ASSERT_EQ(read_gzip(test.file.data(), test.file.size(), member),
              test.opened)
        << test.name;
    if (test.opened != gzip_status::ok) continue;
    EXPECT_EQ(check_gzip(member, data.data(), data.size()), test.checked)
        << test.name;
  }
}

TEST(gzip_member, a_name_running_into_the_trailer_is_damage) {
  // No zero ends the name: ten letters follow the ten header bytes, and the last eight stand where
  // the trailer belongs.
  bytes file = {0x1F, 0x8B, 8,   0x08, 0,   0,   0,   0,   0,   3,
                'A',  'B',  'C', 'D',  'E', 'F', 'G', 'H', 'I', 'J'};
  gzip_member member;
  EXPECT_EQ(read_gzip(file.data(), file.size(), member), gzip_status::damaged);
}

class text_sink final : public byte_sink {
 public:
  bool write(const std::uint8_t* data, std::size_t size) override {
    text.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::string text;
};

TEST(write_gzip_problem, names_the_file) {
  text_sink sink;
  ASSERT_TRUE(write_gzip_problem(sink, gzip_status::crc_mismatch, "A.DSK.gz"));
  EXPECT_EQ(sink.text,
            "A.DSK.gz fails its CRC-32 check once inflated: the file is "
            "damaged");
}

}  // namespace
}  // namespace vanto
