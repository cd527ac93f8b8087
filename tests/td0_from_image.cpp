// Writes a disk image that the core reads as TD0, with the tests' writer,
// for checking the writer and the reader against another program.
//   td0_from_image [--advanced] IMAGE TD0
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "td0_writer.h"

int main(int argc, char** argv) {
  const bool advanced = argc == 4 && std::string(argv[1]) == "--advanced";
  if (argc != 3 + (advanced ? 1 : 0)) {
    std::fprintf(stderr, "usage: td0_from_image [--advanced] IMAGE TD0\n");
    return 2;
  }
  const char* from = argv[argc - 2];
  std::ifstream in(from, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  const auto image =
      std::make_unique<vanto::disk_image>(bytes.data(), bytes.size());
  if (image->format() == vanto::disk_format::unknown) {
    std::fprintf(stderr, "td0_from_image: %s is no disk image\n", from);
    return 1;
  }
  vanto::testing::td0_options options;
  options.compressed = advanced;
  const auto written =
      vanto::testing::write_td0(vanto::testing::sectors_of(*image), options);
  std::ofstream out(argv[argc - 1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(written.data()),
            static_cast<std::streamsize>(written.size()));
  return out.good() ? 0 : 1;
}
