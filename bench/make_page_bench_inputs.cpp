// Writes the disk images that bench/page_disk_bench.mjs times the page on,
// made with the tests' image writer: a 1 MB DMK with MODELA/III after other
// files, and the hostile shapes a page must stay quick on: a JV3 whose
// tracks' headers are spread over both header blocks, holding a file whose
// extents read the same cylinders again and again; a DMK whose tracks are
// full of bad copies (CRC errors, IDs of another cylinder); an IMD of 255
// sectors a track; and HFE of the 1 MB disk, SCP of two revolutions of a
// 40-cylinder disk of two sides.
//   make_page_bench_inputs FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitstream_writer.h"
#include "disk_writer.h"
#include "td0_writer.h"

namespace {

using vanto::testing::disk_bytes;
using vanto::testing::ldos_disk;
using vanto::testing::ldos_layout;
using vanto::testing::test_disk;
using vanto::testing::test_file;

// 56 load blocks of 256 bytes over 0000H-37FFH, between a header and an
// end record.
disk_bytes modela() {
  disk_bytes module = {0x05, 0x06, 'M', 'O', 'D', 'E', 'L', 'A'};
  for (std::size_t page = 0; page < 56; ++page) {
    module.insert(module.end(),
                  {0x01, 0x02, 0x00, static_cast<std::uint8_t>(page)});
    for (std::size_t i = 0; i < 256; ++i)
      module.push_back(static_cast<std::uint8_t>(i * 7 + page));
  }
  module.insert(module.end(), {0x02, 0x02, 0x00, 0x00});
  return module;
}

ldos_layout double_density(std::size_t cylinders) {
  ldos_layout layout;
  layout.cylinders = cylinders;
  layout.sides = 2;
  layout.double_density = true;
  layout.per_track = 18;
  layout.per_granule = 6;
  layout.directory_cylinder = 20;
  return layout;
}

// 80 cylinders, two sides, 18 sectors of 256 bytes: 576 KB of other files,
// then MODELA/III.
test_disk megabyte_disk() {
  ldos_disk disk(double_density(80));
  for (std::size_t n = 0; n < 12; ++n)
    disk.add({"FILLER" + std::to_string(n),
              "DAT",
              disk_bytes(48 * 1024, static_cast<std::uint8_t>(n)),
              0,
              {}});
  disk.add({"MODELA", "III", modela(), 0, {}});
  return disk.finish();
}

// 40 cylinders, two sides: 288 KB of other files, then MODELA/III.
test_disk flux_disk() {
  ldos_disk disk(double_density(40));
  for (std::size_t n = 0; n < 6; ++n)
    disk.add({"FILLER" + std::to_string(n),
              "DAT",
              disk_bytes(48 * 1024, static_cast<std::uint8_t>(n)),
              0,
              {}});
  disk.add({"MODELA", "III", modela(), 0, {}});
  return disk.finish();
}

// MODELA/III whose extents read the same 32 granules (two cylinders) again
// and again, for nearly as many bytes as the whole image holds.
test_disk rereading_disk() {
  ldos_disk disk(double_density(80));
  const std::size_t gpc = disk.granules_per_cylinder();
  test_file file{"MODELA", "III", {}, 0, {}};
  const std::size_t run_bytes = 32 * 6 * 256;
  for (std::size_t n = 0; n < 18; ++n) file.runs.push_back({30 * gpc, 32});
  file.content = modela();
  file.content.resize(18 * run_bytes, 0x02);
  disk.add(file);
  return disk.finish();
}

// Each track: its 18 sectors, each after copies of it that a controller
// passes over: one whose ID names the next cylinder, and for every other
// sector one whose data fails its CRC, as many as a DMK track holds.
test_disk bad_copies_disk() {
  ldos_disk layout_disk(double_density(80));
  layout_disk.add({"MODELA", "III", modela(), 0, {}});
  const test_disk good = layout_disk.finish();
  test_disk disk = good;
  disk.sectors.clear();
  for (const auto& sector : good.sectors) {
    if (sector.id % 2 == 0) {
      auto bad = sector;
      bad.bad_data_crc = true;
      disk.sectors.push_back(bad);
    }
    auto other = sector;
    other.id_cylinder = static_cast<int>(sector.cylinder + 1);
    disk.sectors.push_back(other);
    disk.sectors.push_back(sector);
  }
  return disk;
}

bool write(const std::filesystem::path& file, const disk_bytes& content) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_page_bench_inputs FOLDER\n");
    return 2;
  }
  using namespace vanto::testing;
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  dmk_options full_tracks;
  full_tracks.track_length = 0x4000;
  jv3_options two_blocks;
  two_blocks.second_block_after = 1500;
  imd_options whole_sectors;
  whole_sectors.compress = false;
  td0_options advanced;
  advanced.compressed = true;
  const struct {
    const char* name;
    disk_bytes content;
  } inputs[] = {
      {"megabyte.dmk", write_dmk(megabyte_disk(), {})},
      {"rereading.jv3", write_jv3(rereading_disk(), two_blocks)},
      {"bad-copies.dmk", write_dmk(bad_copies_disk(), full_tracks)},
      {"255-sectors.imd",
       write_imd(formatted_disk(80, 2, 255, true, 0, 256), whole_sectors)},
      {"megabyte.td0", write_td0(megabyte_disk(), {})},
      {"megabyte-advanced.td0", write_td0(megabyte_disk(), advanced)},
      {"megabyte.hfe", write_hfe(megabyte_disk(), {})},
      {"two-revolutions.scp", write_scp(flux_disk(), {})},
      {"megabyte.scp", write_scp(megabyte_disk(), {})},
  };
  for (const auto& input : inputs)
    if (!write(folder / input.name, input.content)) {
      std::fprintf(stderr, "make_page_bench_inputs: cannot write %s\n",
                   input.name);
      return 1;
    }
  return 0;
}
