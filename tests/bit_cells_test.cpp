#include "bit_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitstream_writer.h"
#include "test_support.h"

namespace vanto {
namespace {

using testing::cell_vector;
using testing::disk_bytes;
using testing::test_disk;

disk_bytes packed(const cell_vector& cells) {
  disk_bytes bytes((cells.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < cells.size(); ++i)
    bytes[i / 8] = static_cast<std::uint8_t>(bytes[i / 8] | cells[i] << i % 8);
  return bytes;
}

struct kept_sectors final : decoded_sink {
  void sector(const decoded_sector& sector) override {
    kept.push_back(sector);
    data.emplace_back(
        sector.data,
        sector.data + (sector.has_data ? 128u << sector.size_code : 0u));
  }
  std::vector<decoded_sector> kept;
  std::vector<disk_bytes> data;
};

kept_sectors decoded(const cell_vector& cells) {
  const disk_bytes bytes = packed(cells);
  kept_sectors sink;
  decode_cells(cell_run{bytes.data(), cells.size()}, sink);
  return sink;
}

// A track of four sectors of 128 to 1024 bytes, ids 4 to 1, on cylinder 3.
test_disk four_sectors(bool double_density) {
  test_disk disk;
  disk.cylinders = 4;
  disk.double_density = double_density;
  for (std::uint8_t id = 4; id >= 1; --id)
    disk.sectors.push_back(
        {3, 0, id, id == 2 ? std::uint8_t{0xF8} : std::uint8_t{0xFB},
         testing::pattern(std::size_t{128} << (4 - id), id), false, false});
  return disk;
}

struct encoding_case {
  std::string name;
  bool double_density;
  std::size_t shift;  // cells put before the track
};

void PrintTo(const encoding_case& test, std::ostream* out) {
  *out << test.name;
}

class decoding : public ::testing::TestWithParam<encoding_case> {};

// Every sector as it was written: its ID, mark and data, in the order the
// track holds them, whichever cell FM's cells start on.
TEST_P(decoding, finds_every_sector_of_a_track) {
  const encoding_case& test = GetParam();
  const test_disk disk = four_sectors(test.double_density);
  cell_vector cells(test.shift, 0);
  const cell_vector track = testing::encode_track(disk, 3, 0);
  cells.insert(cells.end(), track.begin(), track.end());
  const kept_sectors found = decoded(cells);
  ASSERT_EQ(found.kept.size(), disk.sectors.size());
  for (std::size_t i = 0; i < found.kept.size(); ++i) {
    const decoded_sector& sector = found.kept[i];
    const testing::test_sector& written = disk.sectors[i];
    EXPECT_EQ(sector.id, written.id);
    EXPECT_EQ(sector.cylinder, 3);
    EXPECT_EQ(sector.side, 0);
    EXPECT_TRUE(sector.id_good && sector.has_data && sector.data_good);
    EXPECT_EQ(sector.double_density, test.double_density);
    EXPECT_EQ(sector.mark, written.mark);
    EXPECT_EQ(found.data[i], written.data);
  }
}

INSTANTIATE_TEST_SUITE_P(
    encodings, decoding,
    ::testing::Values(encoding_case{"MFM", true, 0},
                      encoding_case{"MFM a cell late", true, 1},
                      encoding_case{"FM", false, 0},
                      encoding_case{"FM a cell late", false, 1}));

// A data field whose mark comes later after its ID than a controller
// waits gives the ID no data; a CRC that fails is told as such.
TEST(track_decoding, takes_the_data_of_an_id_only_as_a_controller_would) {
  for (const bool double_density : {true, false}) {
    test_disk disk = four_sectors(double_density);
    disk.sectors[1].bad_data_crc = true;
    disk.sectors[2].bad_id_crc = true;
    const kept_sectors sectors = decoded(testing::encode_track(disk, 3, 0));
    ASSERT_EQ(sectors.kept.size(), 4u);
    EXPECT_TRUE(sectors.kept[1].has_data && !sectors.kept[1].data_good);
    EXPECT_FALSE(sectors.kept[2].id_good);
    EXPECT_FALSE(sectors.kept[2].has_data);
  }
  // An ID, then 60 bytes of gap before its data mark.
  testing::track_encoder track(true);
  track.byte(0x4E, 40);
  const auto field = [&](std::uint8_t mark, const disk_bytes& bytes) {
    track.byte(0x00, 12);
    for (int i = 0; i < 3; ++i) track.mfm_sync();
    disk_bytes covered{mark};
    covered.insert(covered.end(), bytes.begin(), bytes.end());
    track.byte(mark);
    for (const std::uint8_t b : bytes) track.byte(b);
    const std::uint16_t crc =
        floppy_crc(0xCDB4, covered.data(), covered.size());
    track.byte(static_cast<std::uint8_t>(crc >> 8));
    track.byte(static_cast<std::uint8_t>(crc & 0xFF));
  };
  field(0xFE, {0, 0, 1, 0});
  track.byte(0x4E, 60);
  field(0xFB, disk_bytes(128, 0x55));
  track.byte(0x4E, 40);
  const kept_sectors sectors = decoded(track.cells());
  ASSERT_EQ(sectors.kept.size(), 1u);
  EXPECT_TRUE(sectors.kept[0].id_good);
  EXPECT_FALSE(sectors.kept[0].has_data);
}

// Flux of a track, each cell `speed(i)` times its length.
template <typename speed_of>
disk_bytes flux_of(const cell_vector& cells, speed_of speed) {
  disk_bytes flux;
  double time = 0, last = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    time += 80.0 *
            speed(static_cast<double>(i) / static_cast<double>(cells.size()));
    if (cells[i] == 0) continue;
    const auto interval = static_cast<unsigned>(time - last);
    last = time;
    flux.push_back(static_cast<std::uint8_t>(interval >> 8));
    flux.push_back(static_cast<std::uint8_t>(interval & 0xFF));
  }
  return flux;
}

kept_sectors separated(const disk_bytes& flux, std::size_t capacity,
                       std::size_t& cells) {
  std::vector<std::uint8_t> room(capacity);
  cells = separate_flux(flux.data(), flux.size() / 2, 80 * 256, room.data(),
                        capacity);
  kept_sectors sink;
  decode_cells(cell_run{room.data(), cells}, sink);
  return sink;
}

// The separator follows a drive whose speed wanders 6 % either way across
// the track, and makes no more cells than it has room for.
TEST(data_separator, follows_the_drive_and_keeps_to_its_room) {
  for (const bool double_density : {true, false}) {
    const cell_vector track =
        testing::encode_track(four_sectors(double_density), 3, 0);
    const disk_bytes flux =
        flux_of(track, [](double at) { return 0.94 + 0.12 * at; });
    std::size_t cells = 0;
    const kept_sectors sectors = separated(flux, 64 * 1024, cells);
    ASSERT_EQ(sectors.kept.size(), 4u);
    for (const decoded_sector& sector : sectors.kept)
      EXPECT_TRUE(sector.data_good);
    separated(flux, 1000, cells);
    EXPECT_LE(cells, 8000u);
  }
}

}  // namespace
}  // namespace vanto
