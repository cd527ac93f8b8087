#include "page_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive_tools.h"
#include "bitstream_writer.h"
#include "checksums.h"
#include "disk_test_support.h"
#include "disk_writer.h"
#include "packed_writer.h"
#include "test_support.h"
#include "zip_writer.h"

namespace vanto {
namespace {

using testing::bytes;
using testing::gzip_file;
using testing::load_block;
using testing::made_zip;
using testing::make_zip;
using testing::member_spec;
using testing::memory_sink;
using testing::pattern;
using testing::printed_text;
using testing::stored_deflate;

// The memory the page's module grows: here room reserved at once, its
// pages touched only where used, so that nothing the flow holds moves.
class reserved_room final : public page_room {
 public:
  static constexpr std::size_t capacity = 40 << 20;
  std::uint8_t* at(std::size_t offset, std::size_t size) override {
    if (offset > capacity || capacity - offset < size) return nullptr;
    used = std::max(used, offset + size);
    return bytes_.get() + offset;
  }
  std::size_t used = 0;  // the most the module's memory would have grown

 private:
  std::unique_ptr<std::uint8_t[]> bytes_{new std::uint8_t[capacity]};
};

// Inflates as the browsers' DecompressionStream does, for the stored
// blocks the tests' archives hold: at most `limit` bytes and one more to
// tell that there are more, and a failure when bytes follow the stream.
std::pair<std::size_t, bool> inflate_stored(const inflate_request& request) {
  std::size_t in = 0, out = 0;
  for (bool last = false; !last;) {
    if (request.size - in < 5) return {out, true};
    const std::uint8_t* block = request.from + in;
    last = (block[0] & 1) != 0;
    if ((block[0] & 6) != 0) return {out, true};
    const std::size_t length = block[1] | std::size_t{block[2]} << 8;
    in += 5;
    if (request.size - in < length) return {out, true};
    const std::size_t room = std::min(length, request.limit - out);
    std::memcpy(request.to + out, request.from + in, room);
    out += room;
    in += length;
    if (room < length) return {request.limit + 1, false};
  }
  return {out, in != request.size};
}

// Plays the page's part: the file in pieces, each inflating asked for,
// and every text as the page asks for it.
class page {
 public:
  page_flow& flow() { return *flow_; }

  void choose(const std::string& name, const bytes& file,
              std::size_t piece = 1 << 20, std::size_t dropped = 1) {
    file_ = &file;
    flow_->start(name, file.size(), dropped);
    for (std::size_t at = 0; at < file.size();) {
      const std::size_t count =
          std::min({piece, flow_->piece_limit(), file.size() - at});
      std::memcpy(flow_->piece_room(), file.data() + at, count);
      at += count;
      if (flow_->take(count)) break;
    }
    flow_->read_end(false);
    settle();
  }
  void pick(const std::string& name) {
    for (std::size_t i = 0; i < flow_->item_count(); ++i)
      if (item_name(i) == name) {
        flow_->pick(i);
        return settle();
      }
    ADD_FAILURE() << "no item " << name << " in the list";
  }

  std::string state() const {
    return std::string(page_state_name(flow_->state()));
  }
  std::string status() const { return said(&page_flow::write_status); }
  std::string source() const { return said(&page_flow::write_source); }
  std::string problem() const { return said(&page_flow::write_problem); }
  std::string note() const { return said(&page_flow::write_note); }
  std::string report() const { return said(&page_flow::write_report); }
  std::string map() const { return said(&page_flow::write_map); }
  std::string heading() const { return said(&page_flow::write_list_heading); }
  std::string list_note() const { return said(&page_flow::write_list_note); }
  std::string item_name(std::size_t i) const {
    memory_sink sink;
    EXPECT_TRUE(flow_->write_item_name(sink, i));
    return sink.text();
  }
  std::string item_about(std::size_t i) const {
    memory_sink sink;
    EXPECT_TRUE(flow_->write_item_about(sink, i));
    return sink.text();
  }
  std::vector<std::pair<std::string, std::string>> items() const {
    std::vector<std::pair<std::string, std::string>> listed;
    for (std::size_t i = 0; i < flow_->item_count(); ++i)
      listed.emplace_back(item_name(i), item_about(i));
    return listed;
  }
  std::size_t inflations() const { return inflations_; }
  // The ranges of the file read by offset, and their bytes in all.
  std::size_t ranges() const { return ranges_; }
  std::size_t range_bytes() const { return range_bytes_; }
  std::size_t room_used() const { return room_.used; }

  // What inflates a member: the browsers' way with stored blocks, unless
  // a case gives its own.
  std::function<std::pair<std::size_t, bool>(const inflate_request&)> inflater =
      inflate_stored;
  // Where a range read of the file fails, as a file that vanished.
  std::size_t unreadable_from = ~std::size_t{0};

 private:
  // Inflates what is asked, and serves the ranges wanted as the page
  // reads slices of the file.
  void settle() {
    for (;;) {
      if (flow_->state() == page_state::inflate) {
        const auto [count, failed] = inflater(flow_->inflate());
        ++inflations_;
        flow_->inflated(count, failed);
        continue;
      }
      const file_range wanted = flow_->wanted();
      if (wanted.size == 0) return;
      ++ranges_;
      range_bytes_ += wanted.size;
      const bool failed = unreadable_from < wanted.offset + wanted.size;
      if (!failed)
        std::memcpy(wanted.to, file_->data() + wanted.offset, wanted.size);
      flow_->ranges_read(failed);
    }
  }
  std::string said(bool (page_flow::*write)(byte_sink&) const) const {
    memory_sink sink;
    EXPECT_TRUE(((*flow_).*write)(sink));
    return sink.text();
  }

  reserved_room room_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(64 * 1024);
  std::unique_ptr<page_flow> flow_ = std::make_unique<page_flow>(
      page_memory{room_, buffer_.data(), buffer_.size()});
  std::size_t inflations_ = 0;
  const bytes* file_ = nullptr;
  std::size_t ranges_ = 0;
  std::size_t range_bytes_ = 0;
};

// "M" and `n`: appended, since GCC 12 warns wrongly about the copy of
// "M" + std::to_string(n) (-Wrestrict).
std::string numbered_name(std::size_t n) {
  std::string name(1, 'M');
  name += std::to_string(n);
  return name;
}

const std::string built_report =
    printed_text("banner") + printed_text("built") + "\n";

// The note on one block of 16 bytes at 5200H, from `input`.
std::string dropped_note(const std::string& input) {
  return testing::filled_text("note_nothing_placed",
                              {{"input", input},
                               {"blocks", "1 load block"},
                               {"range", "5200H-520FH"},
                               {"were", "was"}});
}

// The MODELA/III of the made disks: three blocks at 0000H, 0100H, 0200H.
bytes small_modela() {
  bytes module = {0x05, 0x06, 'M', 'O', 'D', 'E', 'L', 'A'};
  for (std::size_t block = 0; block < 3; ++block) {
    module.insert(module.end(),
                  {0x01, 0x00, 0x00, static_cast<std::uint8_t>(block)});
    for (std::size_t i = 0; i < 254; ++i)
      module.push_back(static_cast<std::uint8_t>(block * 31 + i));
  }
  module.insert(module.end(), {0x02, 0x02, 0x00, 0x00});
  return module;
}

testing::ldos_layout small_layout() {
  testing::ldos_layout layout;
  layout.cylinders = 6;
  layout.sides = 2;
  layout.double_density = true;
  layout.per_track = 18;
  layout.per_granule = 6;
  layout.directory_cylinder = 2;
  return layout;
}

// A DMK disk holding `files`.
bytes dmk_of(const std::vector<testing::test_file>& files) {
  testing::ldos_disk disk(small_layout());
  for (const auto& file : files) disk.add(file);
  return testing::write_dmk(disk.finish(), {});
}

const bytes modela_disk = dmk_of({{"MODELA", "III", small_modela(), 0, {}}});

TEST(page_flow, builds_a_load_module_and_words_all_it_shows) {
  page p;
  const bytes file = load_block(0x0000, pattern(256, 9));
  p.choose("MODELA.III", file, 100, 2);
  EXPECT_EQ(p.state(), "built");
  EXPECT_EQ(p.status(), "TRS80.ROM built from MODELA.III.");
  EXPECT_EQ(p.source(),
            "From MODELA.III (260 bytes). 2 files were dropped; only the "
            "first was read.");
  EXPECT_EQ(p.report(), built_report);
  EXPECT_EQ(p.note(), "");
  EXPECT_EQ(p.problem(), "");
  EXPECT_EQ(p.heading(), "");
  ASSERT_NE(p.flow().offered(), nullptr);
  const rom_image& image = *p.flow().offered();
  EXPECT_EQ(image[1], 0xAF);
  EXPECT_EQ(image[4], 0x40);
  memory_sink crc, sha;
  EXPECT_TRUE(p.flow().write_crc32(crc));
  EXPECT_EQ(crc.text(),
            digits_of(vanto::crc32(image.data(), image.size()), 16, 8).view());
  EXPECT_TRUE(p.flow().write_sha1(sha));
  EXPECT_EQ(sha.text().size(), 40u);
  // The map in one text, a line a page.
  const std::string map = p.map();
  EXPECT_EQ(std::count(map.begin(), map.end(), '\n'), 56);
  EXPECT_EQ(map.substr(0, map.find('\n')),
            "loaded\t0000\t0000H-00FFH: 252 of 252 bytes loaded, and the 4 "
            "fixed bytes at 0001H-0004H");
  EXPECT_NE(map.find("\nfill\t3700\t3700H-37FFH: 0 of 256 bytes loaded\n"),
            std::string::npos);
  memory_sink progress;
  EXPECT_TRUE(p.flow().write_progress(progress, 1024));
  EXPECT_EQ(progress.text(), "1,024 bytes of 260 bytes");
  memory_sink label;
  EXPECT_TRUE(p.flow().write_progress_label(label));
  EXPECT_EQ(label.text(), "Reading MODELA.III:");
}

TEST(page_flow, says_reading_until_the_file_has_come) {
  page p;
  p.flow().start("LD4-631.DSK", 4096, 1);
  EXPECT_EQ(p.state(), "reading");
  EXPECT_EQ(p.status(), "Reading LD4-631.DSK.");
  EXPECT_EQ(p.flow().offered(), nullptr);
  EXPECT_EQ(p.map(), "");
  // A read that fails gives the programs' report and no image.
  p.flow().read_end(true);
  EXPECT_EQ(p.state(), "failed");
  EXPECT_EQ(p.status(),
            "LD4-631.DSK could not be read: no ROM image was made.");
  EXPECT_EQ(p.report(),
            printed_text("banner") + printed_text("input_unreadable") + "\n");
  EXPECT_EQ(p.flow().offered(), nullptr);
}

TEST(page_flow, builds_from_a_disk_or_lists_its_files) {
  page p;
  p.choose("LD4.DSK", modela_disk);
  EXPECT_EQ(p.state(), "built");
  EXPECT_EQ(p.status(), "TRS80.ROM built from MODELA/III on LD4.DSK.");
  EXPECT_EQ(
      p.source(),
      "From LD4.DSK (DMK, 6 cylinders, two sides), MODELA/III (786 bytes).");

  const bytes other =
      dmk_of({{"CD", "CMD", load_block(0x5200, pattern(16, 1)), 0, {}},
              {"OTHER", "DAT", pattern(3000, 2), 0, {}}});
  p.choose("other.dsk", other);
  EXPECT_EQ(p.state(), "listed");
  EXPECT_EQ(p.status(), "other.dsk holds no MODELA/III, and 2 files.");
  EXPECT_EQ(p.heading(), "Files on other.dsk");
  EXPECT_EQ(p.list_note(), "Choose the one to build TRS80.ROM from:");
  const std::vector<std::pair<std::string, std::string>> listed = {
      {"CD/CMD", "20 bytes"}, {"OTHER/DAT", "3,000 bytes"}};
  EXPECT_EQ(p.items(), listed);
  p.pick("CD/CMD");
  EXPECT_EQ(p.state(), "noted");
  EXPECT_EQ(p.status(), "TRS80.ROM built from CD/CMD on other.dsk. Note: " +
                            dropped_note("CD/CMD") + ".");
  EXPECT_EQ(p.items(), listed);  // the list stays
}

TEST(page_flow, refuses_a_disk_it_cannot_read_in_one_sentence) {
  page p;
  p.choose("cpmutil.dsk", testing::read_disk_file("cpmutil.dsk"));
  EXPECT_EQ(p.state(), "refused");
  const std::string sentence =
      "No ROM image was made from cpmutil.dsk: a CP/M disk, whose files "
      "VANTO does not read.";
  EXPECT_EQ(p.status(), sentence);
  EXPECT_EQ(p.problem(), sentence);
  EXPECT_EQ(p.report(), "");
  EXPECT_EQ(p.flow().offered(), nullptr);
}

// A disk whose sectors of one repeated byte its container keeps as that
// byte (IMD) holds files longer than the image's bytes.
TEST(page_flow, reads_a_file_longer_than_a_compressed_image) {
  testing::ldos_disk disk(small_layout());
  disk.add({"BLANK", "DAT", bytes(20000, 0x00), 0, {}});
  const bytes imd = testing::write_imd(disk.finish(), {});
  ASSERT_LT(imd.size(), 20000u);
  page p;
  p.choose("blank.zip", make_zip({{"BLANK.IMD", imd, 8, 0}}).file);
  ASSERT_EQ(p.state(), "listed");
  p.pick("BLANK/DAT");
  EXPECT_EQ(p.state(), "noted") << p.status();
  EXPECT_EQ(p.source(),
            "From blank.zip, BLANK.IMD (IMD, 6 cylinders, two sides), "
            "BLANK/DAT (20,000 bytes).");
}

// A flux image past the bound of other disk images is read by offset once
// its first bytes show an SCP header, whatever the pieces it comes in; a
// file as large whose head is no SCP header is read as a load module, a
// piece at a time.
TEST(page_flow, reads_an_scp_larger_than_other_disk_images) {
  testing::ldos_disk disk(small_layout());
  disk.add({"MODELA", "III", small_modela(), 0, {}});
  bytes scp = testing::write_scp(disk.finish(), {});
  // Bytes past the last track, as a capture's footer: zeros keep the sum.
  scp.resize(24'000'000, 0);
  for (const std::size_t piece : {std::size_t{5}, std::size_t{1} << 20}) {
    page p;
    p.choose("L631BOOT.SCP", scp, piece);
    EXPECT_EQ(p.state(), "built") << p.status() << p.problem();
    EXPECT_EQ(p.source(),
              "From L631BOOT.SCP (SCP flux, 2 revolutions, 96 tpi, 6 "
              "cylinders, two sides), MODELA/III (786 bytes).")
        << piece;
    EXPECT_LE(p.room_used(), range_store::room_size) << piece;
  }
  bytes unsound = scp;
  unsound[5] = 0;  // no revolution
  page p;
  p.choose("L631BOOT.SCP", unsound);
  EXPECT_EQ(p.state(), "noted");
  EXPECT_EQ(p.source(), "From L631BOOT.SCP (24,000,000 bytes).");
}

// An SCP file, as the page reads it: passed through once for its sums,
// then only the ranges the directory and the chosen file need, in memory
// of a bound that the file's length does not move. Each row a file, what
// the page shows of it, and what it cost: the ranges read and their bytes,
// and the most memory the flow asked for.
struct flux_case {
  const char* name;
  std::function<bytes()> file;
  std::string pick;             // an item picked from the list, or none
  std::size_t unreadable_from;  // a range read past here fails
  const char* state;
  std::string source;
  std::size_t most_ranges;
  std::size_t most_memory;
};

// A disk whose directory lies past the first tracks, which the store
// keeps from the pass through the file: reading it asks for ranges.
bytes scp_of(const std::vector<testing::test_file>& files, std::size_t size,
             const testing::scp_options& options = {}) {
  testing::ldos_layout layout = small_layout();
  layout.cylinders = 40;
  layout.directory_cylinder = 20;
  testing::ldos_disk disk(layout);
  for (const auto& file : files) disk.add(file);
  bytes scp = testing::write_scp(disk.finish(), options);
  scp.resize(std::max(scp.size(), size), 0);  // a footer of zeros
  return scp;
}

TEST(page_flow, reads_an_scp_by_offset_in_bounded_memory) {
  constexpr std::size_t none = ~std::size_t{0};
  constexpr std::size_t store = range_store::room_size;
  const std::vector<testing::test_file> modela = {
      {"MODELA", "III", small_modela(), 0, {}}};
  const std::vector<testing::test_file> two = {
      {"CD", "CMD", load_block(0x5200, pattern(16, 1)), 0, {}},
      {"OTHER", "DAT", pattern(3000, 2), 0, {}}};
  const std::string flux =
      "SCP flux, 2 revolutions, 96 tpi, 40 cylinders, two sides";
  testing::scp_options five;
  five.revolutions = 5;
  const flux_case cases[] = {
      {"24 MB, MODELA/III on it", [&] { return scp_of(modela, 24'000'000); },
       "", none, "built",
       "From L631BOOT.SCP (" + flux + "), MODELA/III (786 bytes).", 2, store},
      {"100 MiB, MODELA/III on it",
       [&] { return scp_of(modela, largest_flux_image); }, "", none, "built",
       "From L631BOOT.SCP (" + flux + "), MODELA/III (786 bytes).", 2, store},
      {"five revolutions a track, of the smallest size",
       [&] { return scp_of(modela, 0, five); }, "", none, "built",
       "From L631BOOT.SCP (SCP flux, 5 revolutions, 96 tpi, 40 cylinders, two "
       "sides), MODELA/III (786 bytes).",
       6, store},
      {"no MODELA/III: listed, and a file picked read by offset",
       [&] { return scp_of(two, 24'000'000); }, "CD/CMD", none, "noted",
       "From L631BOOT.SCP (" + flux + "), CD/CMD (20 bytes).", 2, store},
      {"a range that cannot be read fails the read",
       [&] { return scp_of(modela, 24'000'000); }, "", 4096, "failed",
       "From L631BOOT.SCP (24,000,000 bytes).", 1, store},
      {"its sum fails: read again whole, as any other file",
       [&] {
         bytes scp = scp_of(modela, 24'000'000);
         scp.back() = 1;
         return scp;
       },
       // The file again, a slot at a time, as the page reads any file.
       "", none, "noted", "From L631BOOT.SCP (24,000,000 bytes).", 46,
       24'000'000},
  };
  for (const flux_case& test : cases) {
    SCOPED_TRACE(test.name);
    const bytes file = test.file();
    page p;
    p.unreadable_from = test.unreadable_from;
    p.choose("L631BOOT.SCP", file);
    if (!test.pick.empty()) {
      ASSERT_EQ(p.state(), "listed") << p.status();
      p.pick(test.pick);
    }
    EXPECT_EQ(p.state(), test.state) << p.status() << p.problem();
    EXPECT_EQ(p.source(), test.source);
    EXPECT_GT(p.ranges(), 0u);
    EXPECT_LE(p.ranges(), test.most_ranges);
    EXPECT_LE(
        p.range_bytes(),
        std::max(test.most_ranges * range_store::slot_size, test.most_memory));
    EXPECT_LE(p.room_used(), test.most_memory);
  }
}

// The real LS-DOS disk as SCP (over 16 MiB) read by offset lists what its
// DMK lists, and each file picked builds what it builds from the DMK.
TEST(page_flow, reads_the_real_disk_as_scp_as_its_dmk) {
  const bytes dmk = testing::read_disk_file("L631BIN.DSK");
  const bytes scp = testing::write_scp(testing::disk_from_dmk(dmk), {});
  ASSERT_GT(scp.size(), largest_disk_image);
  page whole, by_offset;
  whole.choose("L631BIN.DSK", dmk);
  by_offset.choose("L631BIN.DSK", scp);
  ASSERT_EQ(by_offset.state(), whole.state()) << by_offset.status();
  EXPECT_EQ(by_offset.status(), whole.status());
  EXPECT_EQ(by_offset.items(), whole.items());
  for (const std::size_t i :
       {std::size_t{0}, std::size_t{30}, std::size_t{62}}) {
    const std::string name = whole.item_name(i);
    whole.pick(name);
    by_offset.pick(name);
    EXPECT_EQ(by_offset.state(), whole.state()) << name;
    EXPECT_EQ(by_offset.status(), whole.status()) << name;
    EXPECT_EQ(by_offset.report(), whole.report()) << name;
    EXPECT_EQ(by_offset.map(), whole.map()) << name;
  }
  EXPECT_LE(by_offset.room_used(), range_store::room_size);
  // The directory's tracks and the three files': a few slots of 24 MB.
  EXPECT_LE(by_offset.range_bytes(), 8 * range_store::slot_size);
}

// Each archive a case: its state and status once chosen.
struct zip_case {
  const char* name;
  std::function<bytes()> file;
  const char* state;
  std::string status;
};

bytes zip_with(const std::vector<member_spec>& members) {
  return make_zip(members).file;
}

const bytes modela = small_modela();

// The disk deflated, and `tail` after its stream within the member's
// bytes, as padding tools and concatenating writers leave them; the sizes
// and CRC-32 are the first stream's, which unzip reads alone.
bytes deflated_with_tail(const bytes& tail) {
  bytes packed = stored_deflate(modela_disk);
  packed.insert(packed.end(), tail.begin(), tail.end());
  made_zip zip = make_zip({{"LD4.DSK", packed, 0, 0}});
  const std::uint32_t crc = crc32(modela_disk.data(), modela_disk.size());
  for (const auto& [at, fields] :
       {std::pair{zip.locals[0], std::size_t{8}},
        std::pair{zip.centrals[0], std::size_t{10}}}) {
    testing::set16(zip.file, at + fields, 8);
    testing::set32(zip.file, at + fields + 6, crc);
    testing::set32(zip.file, at + fields + 14, modela_disk.size());
  }
  return zip.file;
}

class zip_cases : public ::testing::TestWithParam<zip_case> {};

TEST_P(zip_cases, end_as_unzip_reads_them) {
  page p;
  p.choose("a.zip", GetParam().file());
  EXPECT_EQ(p.state(), GetParam().state);
  EXPECT_EQ(p.status(), GetParam().status);
  EXPECT_EQ(p.flow().offered() != nullptr,
            p.state() == "built" || p.state() == "noted");
}

const std::string from_modela = "TRS80.ROM built from MODELA.III in a.zip.";

INSTANTIATE_TEST_SUITE_P(
    archives, zip_cases,
    ::testing::Values(
        zip_case{"a_stored_member",
                 [] {
                   return zip_with({{"MODELA.III", modela, 0, 0}});
                 },
                 "built", from_modela},
        zip_case{"a_deflated_disk",
                 [] {
                   return zip_with({{"LD4.DSK", modela_disk, 8, 0}});
                 },
                 "built",
                 "TRS80.ROM built from MODELA/III on LD4.DSK in a.zip."},
        // Its deflated twin is refused once inflated; a stored one before
        // any byte of it is used.
        zip_case{
            "a_stored_member_failing_its_crc",
            [] {
              made_zip zip = make_zip({{"MODELA.III", modela, 0, 0}});
              zip.file[zip.locals[0] + 30 + 10 + 100] ^= 1;
              return zip.file;
            },
            "refused",
            "No ROM image was made from a.zip: MODELA.III in the archive "
            "fails its CRC-32 check once inflated: the archive is damaged."},
        zip_case{"padding_after_the_deflate_stream",
                 [] { return deflated_with_tail(bytes(64, 0)); }, "built",
                 "TRS80.ROM built from MODELA/III on LD4.DSK in a.zip."},
        zip_case{
            "a_second_deflate_stream_after_the_first",
            [] { return deflated_with_tail(stored_deflate(pattern(300, 5))); },
            "built", "TRS80.ROM built from MODELA/III on LD4.DSK in a.zip."},
        zip_case{"a_member_named_by_a_hundred_entries",
                 [] {
                   made_zip one = make_zip({{"LD4.DSK", modela_disk, 0, 0}});
                   const bytes central(
                       one.file.begin() + static_cast<long>(one.centrals[0]),
                       one.file.begin() + static_cast<long>(one.end));
                   bytes file(one.file.begin(),
                              one.file.begin() + static_cast<long>(one.end));
                   for (int n = 1; n < 100; ++n)
                     file.insert(file.end(), central.begin(), central.end());
                   const std::size_t end = file.size();
                   file.insert(file.end(),
                               one.file.begin() + static_cast<long>(one.end),
                               one.file.end());
                   testing::set16(file, end + 8, 100);
                   testing::set16(file, end + 10, 100);
                   testing::set32(file, end + 12, end - one.centrals[0]);
                   return file;
                 },
                 "refused",
                 "No ROM image was made from a.zip: a damaged zip archive: its "
                 "entries share bytes, as a zip bomb's do."},
        zip_case{"an_archive_after_pk00",
                 [] {
                   bytes file = zip_with({{"MODELA.III", modela, 0, 0}});
                   const bytes marker = {'P', 'K', '0', '0'};
                   file.insert(file.begin(), marker.begin(), marker.end());
                   return file;
                 },
                 "built", from_modela},
        zip_case{"an_archive_after_a_self_extractors_program",
                 [] {
                   bytes file(5000, 0x90);
                   file[0] = 'M';
                   file[1] = 'Z';
                   const bytes zip = zip_with({{"MODELA.III", modela, 0, 0}});
                   file.insert(file.end(), zip.begin(), zip.end());
                   return file;
                 },
                 "built", from_modela},
        zip_case{
            "a_zip_inside_the_zip",
            [] {
              return zip_with(
                  {{"INNER.ZIP", zip_with({{"MODELA.III", modela, 0, 0}}), 8,
                    0}});
            },
            "refused",
            "No ROM image was made from a.zip: INNER.ZIP in the archive is "
            "itself a zip archive, which VANTO does not open: unpack it "
            "first."}),
    [](const auto& row) { return std::string(row.param.name); });

// Members told apart by what they hold, not all "a load module".
TEST(page_flow, lists_members_as_what_they_are) {
  bytes program(600, 0);
  program[0] = 'M';
  program[1] = 'Z';
  bytes apple = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};
  apple.resize(82, 0);
  const std::string text = "Not a load module.\r\n";
  bytes readme;
  for (int i = 0; i < 40; ++i)
    readme.insert(readme.end(), text.begin(), text.end());
  const bytes file = zip_with({{"README.TXT", readme, 8, 0},
                               {"SETUP.EXE", program, 0, 0},
                               {"__MACOSX/._LD4.DSK", apple, 0, 0},
                               {"EMPTY", {}, 0, 0},
                               {"MODELA.III", modela, 8, 0},
                               {"LD4.DSK", modela_disk, 0, 0},
                               {"SECRET.DSK", modela_disk, 0, 0x0001},
                               {"NOISE.BIN", {0xC3, 0x00, 0x01, 0x02}, 0, 0}});
  page p;
  p.choose("set.zip", file);
  ASSERT_EQ(p.state(), "listed");
  EXPECT_EQ(p.status(), "set.zip holds 8 files.");
  EXPECT_EQ(p.heading(), "Files in set.zip");
  const std::vector<std::pair<std::string, std::string>> listed = {
      {"README.TXT", "800 bytes, text"},
      {"SETUP.EXE", "600 bytes, a DOS or Windows program"},
      {"__MACOSX/._LD4.DSK", "82 bytes, a Mac's data on another file"},
      {"EMPTY", "0 bytes, empty"},
      {"MODELA.III", "786 bytes, a load module"},
      {"LD4.DSK",
       std::string(digits_of(modela_disk.size(), 10, 1, ',').view()) +
           " bytes, a disk image"},
      {"SECRET.DSK",
       std::string(digits_of(modela_disk.size(), 10, 1, ',').view()) +
           " bytes, not readable here"},
      {"NOISE.BIN", "4 bytes, no load module, disk image or zip archive"}};
  EXPECT_EQ(p.items(), listed);
  p.pick("LD4.DSK");
  EXPECT_EQ(p.status(),
            "TRS80.ROM built from MODELA/III on LD4.DSK in set.zip.");
  p.pick("SECRET.DSK");
  EXPECT_EQ(p.status(),
            "No ROM image was made from set.zip: SECRET.DSK in the archive is "
            "encrypted, which VANTO does not read.");
}

// A member's name is kept whole, however long.
TEST(page_flow, keeps_a_long_member_name_whole) {
  const std::string name = std::string(300, 'D') + "/MODELA.III";
  page p;
  p.choose("a.zip", zip_with({{name, modela, 0, 0}}));
  EXPECT_EQ(p.status(), "TRS80.ROM built from " + name + " in a.zip.");
  EXPECT_EQ(p.source(), "From a.zip, " + name + " (786 bytes).");
  const bytes empty = load_block(0x5200, pattern(16, 1));
  p.choose("b.zip", zip_with({{name, empty, 0, 0}}));
  EXPECT_EQ(p.note(), "Note: " + dropped_note(name) + ".");
}

// Python's zipfile writes 65,535 entries with no ZIP64 record; the first
// hundred are listed, and the listing costs what the archive's bytes do.
TEST(page_flow, lists_an_archive_of_65535_entries) {
  std::vector<member_spec> members;
  for (std::size_t n = 0; n < zip_entry_limit; ++n)
    members.push_back({numbered_name(n), {0x01, 0x03, 0x00, 0x00, 0x00}, 0, 0});
  const bytes file = zip_with(members);
  page p;
  const auto began = std::chrono::steady_clock::now();
  p.choose("many.zip", file);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(p.state(), "listed");
  EXPECT_EQ(p.status(), "many.zip holds 65,535 files.");
  EXPECT_EQ(p.list_note(),
            "Choose the one to build TRS80.ROM from (the first 100 of 65,535; "
            "unpack the archive for the others):");
  EXPECT_EQ(p.flow().item_count(), listed_members);
  EXPECT_LT(took, std::chrono::seconds(2));
}

// A member of exactly the largest size read is inflated and used; one byte
// more is refused before any byte of it is inflated.
TEST(page_flow, takes_a_member_of_the_cap_and_refuses_one_byte_more) {
  // The member's bytes stand for a deflate stream of that many zeros: the
  // page's inflater gives them, at most what the flow asks for and one
  // more.
  const auto zeros = [](std::size_t size) {
    made_zip zip = make_zip({{"CAP.DSK", bytes(100, 0), 0, 0}});
    const bytes all(size, 0);
    for (const auto& [at, method] :
         {std::pair{zip.locals[0], std::size_t{8}},
          std::pair{zip.centrals[0], std::size_t{10}}}) {
      testing::set16(zip.file, at + method, 8);
      testing::set32(zip.file, at + method + 6, crc32(all.data(), size));
      testing::set32(zip.file, at + method + 14, size);
    }
    return zip.file;
  };
  for (const std::size_t size : {largest_zip_member, largest_zip_member + 1}) {
    page p;
    p.inflater = [size](const inflate_request& request) {
      const std::size_t count = std::min(size, request.limit + 1);
      std::memset(request.to, 0, count);
      return std::pair{count, false};
    };
    p.choose("cap.zip", zeros(size));
    if (size == largest_zip_member) {
      EXPECT_EQ(p.state(), "noted") << p.status();
      EXPECT_EQ(p.source(), "From cap.zip, CAP.DSK (16,777,216 bytes).");
      EXPECT_EQ(p.inflations(), 1u);
    } else {
      EXPECT_EQ(p.status(),
                "No ROM image was made from cap.zip: CAP.DSK in the archive "
                "is larger than 16 MiB, more than any disk image holds.");
      EXPECT_EQ(p.inflations(), 0u);
    }
  }
}

TEST(page_flow, builds_from_what_a_gzip_file_holds) {
  page p;
  p.choose("LD4.DSK.gz", gzip_file(modela_disk));
  EXPECT_EQ(p.state(), "built") << p.status();
  EXPECT_EQ(p.status(),
            "TRS80.ROM built from MODELA/III on LD4.DSK in "
            "LD4.DSK.gz.");
  EXPECT_EQ(p.source(),
            "From LD4.DSK.gz, LD4.DSK (DMK, 6 cylinders, two sides), "
            "MODELA/III (786 bytes).");
  EXPECT_EQ(p.inflations(), 1u);
  // The name its header keeps wins over the file's own.
  p.choose("rom.gz", gzip_file(modela, "MODELA.III"));
  EXPECT_EQ(p.status(), "TRS80.ROM built from MODELA.III in rom.gz.");
  EXPECT_EQ(p.source(), "From rom.gz, MODELA.III (786 bytes).");
}

// Each damaged or nested archive a case: the sentence it is refused with.
struct refusal_case {
  const char* name;
  const char* file_name;
  std::function<bytes()> file;
  std::string problem;
};

class packed_refusals : public ::testing::TestWithParam<refusal_case> {};

TEST_P(packed_refusals, are_refused_in_one_sentence) {
  page p;
  p.choose(GetParam().file_name, GetParam().file());
  EXPECT_EQ(p.state(), "refused") << p.status();
  EXPECT_EQ(p.problem(), GetParam().problem);
  EXPECT_EQ(p.status(), GetParam().problem);
  EXPECT_EQ(p.flow().offered(), nullptr);
}

// The trailer of a gzip file of the disk, its CRC-32 or size changed.
bytes gzip_with_trailer(std::size_t field, std::uint32_t value) {
  bytes file = gzip_file(modela_disk);
  testing::set32(file, file.size() - 8 + field, value);
  return file;
}

INSTANTIATE_TEST_SUITE_P(
    gzip, packed_refusals,
    ::testing::Values(
        refusal_case{
            "a_crc_that_fails", "crc.dsk.gz",
            [] { return gzip_with_trailer(0, 0x12345678); },
            "No ROM image was made from crc.dsk.gz: crc.dsk.gz fails its "
            "CRC-32 check once inflated: the file is damaged."},
        refusal_case{
            "a_size_short_of_what_it_inflates_to", "size.dsk.gz",
            [] {
              return gzip_with_trailer(
                  4, static_cast<std::uint32_t>(modela_disk.size() - 1));
            },
            "No ROM image was made from size.dsk.gz: size.dsk.gz does not "
            "inflate to the size its trailer gives: the file is damaged, or "
            "holds more than one member."},
        refusal_case{
            "a_size_past_16_mib", "huge.dsk.gz",
            [] { return gzip_with_trailer(4, (16u << 20) + 1); },
            "No ROM image was made from huge.dsk.gz: huge.dsk.gz inflates to "
            "more than 16 MiB, more than any disk image holds."},
        refusal_case{"a_gzip_file_in_it", "twice.dsk.gz",
                     [] { return gzip_file(gzip_file(modela_disk)); },
                     "No ROM image was made from twice.dsk.gz: twice.dsk in "
                     "the archive is itself an archive, which VANTO does not "
                     "open: unpack it first."},
        refusal_case{
            "a_zip_in_it", "rom.zip.gz",
            [] {
              return gzip_file(zip_with({{"MODELA.III", modela, 0, 0}}));
            },
            "No ROM image was made from rom.zip.gz: rom.zip in the "
            "archive is itself a zip archive, which VANTO does not "
            "open: unpack it first."}),
    [](const auto& row) { return std::string(row.param.name); });

#if !defined(_WIN32)
// A tar archive made by Debian's tar of `members` (name and bytes), in
// their order.
bytes tar_of(const std::vector<std::pair<std::string, bytes>>& members) {
  testing::tool_folder folder;
  std::string names;
  for (const auto& [name, data] : members) {
    folder.put(name, data);
    names += " '" + name + "'";
  }
  EXPECT_TRUE(
      folder.run("tar --owner=0 --group=0 --numeric-owner "
                 "--mtime=@0 -cf made.tar" +
                 names))
      << "Debian's tar is needed";
  return folder.get("made.tar");
}

// Plain or gzipped, a tar archive's members are listed as what they hold
// and chosen as a zip's are; one that is itself an archive is refused.
TEST(page_flow, lists_and_chooses_a_tar_archives_members) {
  const bytes tar =
      tar_of({{"DISKS/LD4.DSK", modela_disk},
              {"MODELA.III", modela},
              {"MORE.TAR.GZ", gzip_file(tar_of({{"A", modela}}))}});
  const std::string disk_size =
      std::string(digits_of(modela_disk.size(), 10, 1, ',').view()) + " bytes";
  for (const auto& [name, file] :
       {std::pair{std::string("set.tar"), tar},
        std::pair{std::string("set.tar.gz"), gzip_file(tar)}}) {
    SCOPED_TRACE(name);
    page p;
    p.choose(name, file);
    ASSERT_EQ(p.state(), "listed") << p.status();
    EXPECT_EQ(p.status(), name + " holds 3 files.");
    EXPECT_EQ(p.heading(), "Files in " + name);
    EXPECT_EQ(p.list_note(), "Choose the one to build TRS80.ROM from:");
    const std::size_t more = gzip_file(tar_of({{"A", modela}})).size();
    const std::vector<std::pair<std::string, std::string>> listed = {
        {"DISKS/LD4.DSK", disk_size + ", a disk image"},
        {"MODELA.III", "786 bytes, a load module"},
        {"MORE.TAR.GZ", std::string(digits_of(more, 10, 1, ',').view()) +
                            " bytes, an archive"}};
    EXPECT_EQ(p.items(), listed);
    p.pick("DISKS/LD4.DSK");
    EXPECT_EQ(
        p.status(),
        "TRS80.ROM built from MODELA/III on DISKS/LD4.DSK in " + name + ".");
    EXPECT_EQ(p.source(), "From " + name +
                              ", DISKS/LD4.DSK (DMK, 6 cylinders, two sides), "
                              "MODELA/III (786 bytes).");
    p.pick("MODELA.III");
    EXPECT_EQ(p.status(), "TRS80.ROM built from MODELA.III in " + name + ".");
    p.pick("MORE.TAR.GZ");
    EXPECT_EQ(p.status(), "No ROM image was made from " + name +
                              ": MORE.TAR.GZ in the archive is itself an "
                              "archive, which VANTO does not open: unpack it "
                              "first.");
    EXPECT_EQ(p.items(), listed);  // the list stays
  }
  // An archive of one file builds from it at once.
  page p;
  p.choose("one.tar.gz", gzip_file(tar_of({{"LD4.DSK", modela_disk}})));
  EXPECT_EQ(p.status(),
            "TRS80.ROM built from MODELA/III on LD4.DSK in "
            "one.tar.gz.");
}

// A tar archive whose second header fails its checksum is damaged.
TEST(page_flow, refuses_a_damaged_tar_archive) {
  bytes tar = tar_of({{"MODELA.III", modela}, {"LD4.DSK", modela_disk}});
  tar[512 + 1024 + 148] ^= 1;  // the second header's checksum field
  page p;
  p.choose("bad.tar", tar);
  EXPECT_EQ(p.state(), "refused");
  EXPECT_EQ(p.problem(),
            "No ROM image was made from bad.tar: a damaged tar archive: a "
            "header fails its checksum or its data runs past the end.");
}
#endif

}  // namespace
}  // namespace vanto
