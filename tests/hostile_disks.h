// Test-only makers of the disk images that cost a reader most, each within
// what the page takes (16 MiB): for the benchmark and the fuzzer's seeds.
//   JV3 whose sectors spread over both header blocks, the rest of them
//     sectors of 1024 bytes on cylinders no directory names, holding a file
//     as long as the image whose extents read the same cylinders over and
//     over;
//   DMK whose every sector comes first as a copy failing its CRC, then good;
//   IMD of 255 sectors a track but on the directory's cylinder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "disk_writer.h"

namespace vanto::testing {

inline ldos_layout hostile_layout() {
  ldos_layout layout;
  layout.cylinders = 80;
  layout.sides = 2;
  layout.per_track = 18;
  layout.per_granule = 6;
  layout.double_density = true;
  layout.directory_cylinder = 20;
  return layout;
}

// A file of `sectors` sectors whose runs of 32 granules start again at
// `first` each time.
inline test_file rereading_file(std::size_t sectors, std::size_t first) {
  test_file file{"REREAD", "DAT", disk_bytes(sectors * 256, 0x5A), 0, {}};
  const std::size_t granules = (sectors + 5) / 6;
  for (std::size_t done = 0; done < granules; done += 32)
    file.runs.push_back({first, std::min<std::size_t>(32, granules - done)});
  return file;
}

inline test_disk with_modela(ldos_disk& disk) {
  disk_bytes module = {0x05, 0x06, 'M', 'O', 'D', 'E', 'L', 'A'};
  for (std::size_t page = 0; page < 0x38; ++page) {
    module.insert(module.end(),
                  {0x01, 0x02, 0x00, static_cast<std::uint8_t>(page)});
    for (std::size_t i = 0; i < 256; ++i)
      module.push_back(static_cast<std::uint8_t>(page + i));
  }
  disk.add({"MODELA", "III", module, 0, {}});
  return disk.finish();
}

inline disk_bytes hostile_jv3() {
  ldos_disk disk(hostile_layout());
  // The first half of every track's sectors, 1024-byte ones to the end of
  // the first block; then the second halves, and more to the last header.
  constexpr std::size_t headers = 2901;
  const std::size_t own = 80 * 2 * 18;
  const std::size_t extra = 2 * headers - 1 - own;
  const std::size_t bytes = 2 * (headers * 3 + 1) + own * 256 + extra * 1024;
  disk.add(rereading_file(bytes / 256 - 1, 2 * 6 * 2));
  const test_disk finished = with_modela(disk);
  test_disk spread = finished;
  spread.sectors.clear();
  std::size_t made = 0;  // on cylinders 100 on, 20 a track
  for (const bool first_half : {true, false}) {
    for (const auto& sector : finished.sectors)
      if ((sector.id < 9) == first_half) spread.sectors.push_back(sector);
    const std::size_t more =
        first_half ? headers - own / 2 : extra - (headers - own / 2);
    for (std::size_t i = 0; i < more; ++i, ++made)
      spread.sectors.push_back({100 + made / 20, 0,
                                static_cast<std::uint8_t>(made % 20), 0xFB,
                                disk_bytes(1024, 0x77), false, false});
  }
  jv3_options options;
  options.second_block_after = headers;
  return write_jv3(spread, options);
}

inline disk_bytes hostile_dmk() {
  ldos_disk disk(hostile_layout());
  test_disk finished = with_modela(disk);
  std::vector<test_sector> doubled;
  for (const auto& sector : finished.sectors) {
    test_sector bad = sector;
    bad.bad_data_crc = true;
    doubled.push_back(bad);
    doubled.push_back(sector);
  }
  finished.sectors = doubled;
  dmk_options options;
  options.track_length = 0x3400;
  return write_dmk(finished, options);
}

inline disk_bytes hostile_imd() {
  ldos_disk disk(hostile_layout());
  test_disk finished = with_modela(disk);
  // Not on the directory's cylinder, whose highest id gives the track's
  // sector count.
  for (std::size_t c = 0; c < 80; ++c)
    for (std::size_t s = 0; s < 2; ++s)
      for (std::size_t id = 18; id < 255 && c != 20; ++id)
        finished.sectors.push_back(
            {c, s, static_cast<std::uint8_t>(id), 0xFB,
             disk_bytes(256, static_cast<std::uint8_t>(id)), false, false});
  return write_imd(finished, {false});
}

inline std::vector<std::pair<std::string, disk_bytes (*)()>> hostile_disks() {
  return {{"hostile_jv3", hostile_jv3},
          {"hostile_dmk", hostile_dmk},
          {"hostile_imd", hostile_imd}};
}

}  // namespace vanto::testing
