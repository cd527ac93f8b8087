// Writes a DMK image's sectors again as HFE or SCP with the tests' own
// writer, for the checks against programs this project did not write.
//   bitstream_image hfe|scp DMK OUT [TRACKS]
// TRACKS (HFE): write at least so many, the rest unformatted, for readers
// that take no HFE of few tracks.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bitstream_writer.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: bitstream_image hfe|scp DMK OUT [TRACKS]\n");
    return 2;
  }
  const std::string form = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  const vanto::testing::test_disk disk = vanto::testing::disk_from_dmk(image);
  if (disk.sectors.empty()) {
    std::fprintf(stderr, "bitstream_image: no DMK sectors in %s\n", argv[2]);
    return 1;
  }
  std::vector<std::uint8_t> out;
  if (form == "hfe") {
    vanto::testing::hfe_options options;
    if (argc == 5) options.tracks = std::stoul(argv[4]);
    if (options.tracks < disk.cylinders) options.tracks = disk.cylinders;
    out = vanto::testing::write_hfe(disk, options);
  } else if (form == "scp") {
    out = vanto::testing::write_scp(disk, {});
  } else {
    std::fprintf(stderr, "bitstream_image: no form %s\n", argv[1]);
    return 2;
  }
  std::ofstream(argv[3], std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()),
             static_cast<std::streamsize>(out.size()));
  return 0;
}
