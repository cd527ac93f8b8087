/*
 * Checks the tar reader from two sides. Where the tar tool can be run, archives it writes are
 * opened and compared with its own listing and with the files that were packed. Elsewhere the
 * archives are put together byte by byte: one helper makes a 512-byte header, another joins
 * headers and padded data, and a third changes a single byte, so the expected status of each case
 * follows from known offsets. The tests share no state; each builds its own bytes, which have to
 * outlive the archive opened on them.
 */
#include "tar_archive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive_tools.h"
#include "gzip_member.h"

namespace vanto {
namespace {

using bytes = std::vector<std::uint8_t>;

bytes counting(std::size_t count, std::uint8_t seed) {
  bytes data(count);
  for (std::size_t i = 0; i < count; ++i)
    data[i] = static_cast<std::uint8_t>(seed + i * 5);
  return data;
}

struct listed {
  std::string name;
  bool folder;
  bytes data;
};

// Copies each member's name and data out, so the result stays valid after the archive is gone.
// With any expected status but ok it returns an empty list, since only the status is of interest
// then.
std::vector<listed> list(const bytes& file,
                         tar_status expected = tar_status::ok) {
  auto archive = std::make_unique<tar_archive>(file.data(), file.size());
  EXPECT_EQ(archive->open(), expected);
  std::vector<listed> members;
  if (expected != tar_status::ok) return members;
  for (std::size_t i = 0; i < archive->entry_count(); ++i) {
    const tar_member member = archive->entry(i);
    members.push_back({std::string(member.name()), member.folder,
                       bytes(member.data, member.data + member.size)});
  }
  return members;
}

// 101 characters, one more than the 100 bytes a tar header has for a name, so each format must
// store it in its own longer way.
const std::string long_name =
    "disks/LS-DOS 6.3.1/a folder whose name is long enough that no plain "
    "header field holds it/LD4-631.DSK";

#if !defined(_WIN32)
// Archives made by Debian's tar in its own (GNU) form and in POSIX ustar,
// plain and gzipped: every member as tar itself lists it, with its bytes.
TEST(tar_archive, reads_what_the_tar_tool_writes) {
  testing::tool_folder folder;
  const bytes disk = counting(70000, 1);
  const bytes module = counting(14587, 2);
  folder.put("disks/MODELA.III", module);
  folder.put(long_name, disk);
  folder.put("disks/EMPTY", {});
  const std::string common =
      " --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 disks";
  ASSERT_TRUE(folder.run("tar --format=gnu -cf gnu.tar" + common +
                         " && tar --format=ustar -cf ustar.tar" + common +
                         " && tar --format=gnu -czf gnu.tar.gz" + common +
                         " && gzip -dc gnu.tar.gz >inflated.tar"))
      << "Debian's tar and gzip are needed";
  for (const char* name : {"gnu.tar", "ustar.tar", "inflated.tar"}) {
    bytes file = folder.get(name);
    if (std::string(name) == "inflated.tar") {
      // The gzipped archive's trailer holds for what gzip inflated.
      const bytes packed = folder.get("gnu.tar.gz");
      gzip_member member;
      ASSERT_EQ(read_gzip(packed.data(), packed.size(), member),
                gzip_status::ok);
      EXPECT_EQ(check_gzip(member, file.data(), file.size()), gzip_status::ok);
    }
    ASSERT_TRUE(starts_like_tar(file.data(), file.size())) << name;
    const std::vector<listed> members = list(file);
    // Folders are compared too, and tar lists those with a closing slash, so the reader's names
    // have to keep it.
    ASSERT_TRUE(folder.run(std::string("tar -tf ") + name + " >names"));
    const bytes names = folder.get("names");
    std::string ours;
    for (const auto& member : members) ours += member.name + "\n";
    EXPECT_EQ(ours, std::string(names.begin(), names.end())) << name;
    for (const auto& member : members) {
      if (member.folder) continue;
      EXPECT_EQ(member.data, folder.get(member.name)) << name << member.name;
    }
  }
}
#endif

// A header as tar writes it: the name, octal fields, the ustar magic and
// the checksum over it all.
bytes header(const std::string& name, std::size_t size, char type = '0') {
  bytes block(512, 0);
  std::copy(name.begin(), name.end(), block.begin());
  // Digits are written from the right and the field's last byte stays zero as its end. A size of
  // 1000 in 12 bytes becomes 00000001750.
  const auto octal = [&](std::size_t at, std::size_t width, std::size_t value) {
    for (std::size_t i = width - 1; i-- > 0; value /= 8)
      block[at + i] = static_cast<std::uint8_t>('0' + value % 8);
  };
  octal(100, 8, 0644);
  octal(124, 12, size);
  block[156] = static_cast<std::uint8_t>(type);
  std::copy_n("ustar", 6, block.begin() + 257);
  block[263] = '0';
  block[264] = '0';
  // The checksum's own eight bytes count as spaces, so this sum has to be taken after all other
  // fields are set and before it is stored.
  std::size_t sum = 0;
  for (std::size_t i = 0; i < 512; ++i)
    sum += (i >= 148 && i < 156) ? std::size_t{' '} : block[i];
  octal(148, 7, sum);
  return block;
}

bytes archive(const std::vector<std::pair<std::string, bytes>>& members) {
  bytes file;
  for (const auto& [name, data] : members) {
    const bytes head = header(name, data.size());
    file.insert(file.end(), head.begin(), head.end());
    file.insert(file.end(), data.begin(), data.end());
    // Pads to the next 512-byte block: after a header and 1000 bytes, 1512 becomes 1536, where the
    // next header starts.
    file.resize((file.size() + 511) / 512 * 512, 0);
  }
  file.resize(file.size() + 1024, 0);
  return file;
}

bytes with(bytes file, std::size_t at, std::uint8_t value) {
  file.at(at) = value;
  return file;
}

TEST(tar_archive, refuses_damage_and_members_over_the_bound) {
  // Headers lie at 0 and 1536, the second member's data at 2048 to 2648, its padding ends at 3072
  // and the end blocks at 4096. The cuts and changed bytes below are chosen from these offsets.
  const bytes good =
      archive({{"A.DSK", counting(1000, 1)}, {"MODELA.III", counting(600, 2)}});
  bytes over = good;
  // Only the header claims 20 MiB; the data is not there. The bound must therefore be tested
  // before the data's extent, or the status would be damaged.
  const bytes big = header("BIG.DSK", 20 * 1024 * 1024);
  std::copy(big.begin(), big.end(), over.begin() + 1536);
  const struct {
    const char* name;
    bytes file;
    tar_status status;
  } cases[] = {
      {"undamaged", good, tar_status::ok},
      {"cut without its end blocks", bytes(good.begin(), good.begin() + 3072),
       tar_status::ok},
      {"a member over the bound", over, tar_status::too_large},
      {"the second header's checksum fails", with(good, 1536 + 3, 'X'),
       tar_status::damaged},
      {"data running past the end", bytes(good.begin(), good.begin() + 2560),
       tar_status::damaged},
      {"a header cut short", bytes(good.begin(), good.begin() + 2000),
       tar_status::damaged},
      {"no magic", with(good, 257, 'X'), tar_status::not_tar},
      {"the first checksum fails", with(good, 2, 'Z'), tar_status::not_tar},
  };
  for (const auto& test : cases) {
    auto opened =
        std::make_unique<tar_archive>(test.file.data(), test.file.size());
    EXPECT_EQ(opened->open(), test.status) << test.name;
  }
  const std::vector<listed> members = list(good);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1].name, "MODELA.III");
  EXPECT_EQ(members[1].data, counting(600, 2));
}

TEST(tar_archive, a_load_module_is_no_archive) {
  bytes module = {0x05, 0x06, 'M', 'O', 'D', 'E', 'L', 'A'};
  // Long enough for a whole header, so the refusal comes from the content and not from the length.
  module.resize(2048, 0);
  EXPECT_FALSE(starts_like_tar(module.data(), module.size()));
}

}  // namespace
}  // namespace vanto
