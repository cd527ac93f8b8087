// Fuzz target for the TD0 reader past its header's CRC, which random bytes
// never hold: an input that starts "TD" or "td" is taken whole, any other
// has a good header put before it (plain or advanced by its first byte's
// lowest bit, the rest the stream after the header), so that the fuzzer
// works on the tracks, the sectors' codings and the compressed stream. It
// holds, for any bytes:
//  - no crash, no undefined behaviour, no read outside the input (a heap
//    block of exactly its size) and no hang;
//  - a TD0 opened twice gives the same sectors, none larger than TD0's
//    largest size code gives;
//  - its directory lists and reads, as any disk image's.
#include <cstdint>
#include <memory>
#include <vector>

#include "disk_identity.h"
#include "disk_image.h"
#include "fuzz_support.h"
#include "ldos_directory.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using vanto::fuzzing::require;

std::uint16_t teledisk_crc(const std::uint8_t* data, std::size_t count) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < count; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ data[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0xA097
                                                      : crc << 1);
  }
  return crc;
}

bytes with_header(const std::uint8_t* data, std::size_t size) {
  if (size >= 2 && ((data[0] == 'T' && data[1] == 'D') ||
                    (data[0] == 't' && data[1] == 'd')))
    return bytes(data, data + size);
  const bool advanced = size > 0 && (data[0] & 1) != 0;
  bytes image = {advanced ? std::uint8_t{'t'} : std::uint8_t{'T'},
                 advanced ? std::uint8_t{'d'} : std::uint8_t{'D'},
                 0,
                 0,
                 21,
                 0,
                 1,
                 0,
                 0,
                 2};
  const std::uint16_t crc = teledisk_crc(image.data(), image.size());
  image.push_back(static_cast<std::uint8_t>(crc));
  image.push_back(static_cast<std::uint8_t>(crc >> 8));
  if (size > 0) image.insert(image.end(), data + 1, data + size);
  return image;
}

// Each sector a controller finds, and the sum of its bytes.
std::vector<std::uint32_t> sectors_of(const vanto::disk_image& disk) {
  std::vector<std::uint32_t> found;
  for (std::size_t c = 0; c < disk.cylinders(); ++c)
    for (std::size_t s = 0; s < disk.sides(); ++s)
      for (std::size_t id = 0; id < 256; ++id) {
        vanto::disk_sector sector;
        if (!disk.find_sector(c, s, static_cast<std::uint8_t>(id), sector))
          continue;
        require(sector.size <= 8192, "a sector larger than TD0 keeps");
        std::uint32_t sum = static_cast<std::uint32_t>(c << 16 | s << 8 | id);
        for (std::size_t i = 0; i < sector.size; ++i)
          sum = sum * 31 + sector.at(i);
        found.push_back(sum ^ (sector.crc_error ? 1u : 0u));
      }
  return found;
}

void read_directory(const vanto::disk_image& disk) {
  vanto::ldos_directory directory(disk);
  if (!directory.open().ok()) return;
  vanto::fuzzing::for_each_file(directory, [&](const vanto::disk_file& file) {
    bytes content(file.size);
    std::size_t length = 0;
    directory.read(file, content.data(), content.size(), length);
    require(length <= file.size, "a read longer than its file");
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const bytes made = with_header(data, size);
  const vanto::fuzzing::exact_copy image(made.data(), made.size());
  static const auto disk = std::make_unique<vanto::disk_image>();
  static const auto again = std::make_unique<vanto::disk_image>();
  disk->open(image.data(), image.size());
  if (disk->format() != vanto::disk_format::td0) return 0;
  again->open(image.data(), image.size());
  require(again->format() == vanto::disk_format::td0, "a TD0 only once");
  require(sectors_of(*disk) == sectors_of(*again), "a second opening differs");
  read_directory(*disk);
  return 0;
}
