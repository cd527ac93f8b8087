// Fuzz target for the HFE and SCP readers, the data separator and the
// cells' decoder. An SCP input has its sum set right before it is read, so
// that a mutation reaches its tracks and flux rather than stopping at the
// sum. It holds, for any bytes at all:
//  - no crash, no undefined behaviour, no read outside the input (a heap
//    block of exactly its size), no hang;
//  - the separator makes no more cells than it has room for, and the
//    decoder gives only sectors of the sizes an ID can name;
//  - a disk's description and note are written, a failure has its
//    sentence, and reading every file twice gives the same outcomes.
#include <cstdint>
#include <memory>
#include <vector>

#include "bit_cells.h"
#include "disk_identity.h"
#include "disk_image.h"
#include "fuzz_support.h"
#include "ldos_directory.h"

namespace {

using vanto::fuzzing::require;

class counting_sink final : public vanto::byte_sink {
 public:
  bool write(const std::uint8_t*, std::size_t size) override {
    count += size;
    return true;
  }
  std::size_t count = 0;
};

class checked_sectors final : public vanto::decoded_sink {
 public:
  void sector(const vanto::decoded_sector& sector) override {
    require(sector.size_code < 4, "a sector of a size no ID names");
    require(!sector.data_good || sector.has_data, "good data without data");
  }
};

void set_scp_sum(std::uint8_t* bytes, std::size_t size) {
  if (size < 16 || bytes[0] != 'S' || bytes[1] != 'C' || bytes[2] != 'P')
    return;
  std::uint32_t sum = 0;
  for (std::size_t i = 16; i < size; ++i) sum += bytes[i];
  for (std::size_t i = 0; i < 4; ++i)
    bytes[12 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
}

struct outcome {
  vanto::disk_status status = vanto::disk_status::ok;
  std::vector<std::size_t> read;
  bool operator==(const outcome&) const = default;
};

outcome read_files(const vanto::ldos_directory& directory,
                   vanto::disk_problem opened) {
  outcome result{opened.status, {}};
  if (!opened.ok()) return result;
  vanto::fuzzing::for_each_file(directory, [&](const vanto::disk_file& file) {
    counting_sink sink;
    const vanto::disk_problem problem = directory.read(file, sink);
    counting_sink text;
    require(problem.ok() || vanto::write_disk_problem(text, problem),
            "a problem without its sentence");
    require(!problem.ok() || sink.count == file.size,
            "a whole read of another length");
    result.read.push_back(
        problem.ok() ? sink.count
                     : 0x10000 + static_cast<std::size_t>(problem.status));
  });
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const vanto::fuzzing::exact_copy image(data, size);
  set_scp_sum(image.data(), size);

  // The decoder and the separator on the first bytes as they come.
  constexpr std::size_t room = 4096;
  const std::size_t raw = size < 4 * room ? size : 4 * room;
  std::uint8_t cells[room];
  const std::size_t made =
      vanto::separate_flux(image.data(), raw / 2, 80 * 256, cells, room);
  require(made <= room * 8, "more cells than room");
  checked_sectors sectors;
  vanto::decode_cells(vanto::cell_run{image.data(), raw * 8}, sectors);

  static const auto disk = std::make_unique<vanto::disk_image>();
  vanto::ldos_directory directory(*disk);
  vanto::disk_problem problem;
  if (!vanto::open_disk_file(image.data(), size, *disk, directory, problem))
    return 0;
  counting_sink text;
  require(vanto::write_disk_description(text, *disk) && text.count > 0,
          "a disk image without its description");
  require(vanto::write_numbering_note(text, *disk), "a note not written");
  const outcome first = read_files(directory, problem);
  const outcome second = read_files(directory, directory.open());
  require(first == second, "a second reading differs");
  return 0;
}
