// Time to tell a disk image, read its directory and every file on it: a
// real 1 MB DMK and the hostile shapes, each beside a plain copy of the
// same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "disk_identity.h"
#include "hostile_disks.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Adds up the sizes and drops the bytes, so the timing of a read includes no cost of storing the
// output.
class counted final : public vanto::byte_sink {
 public:
  bool write(const std::uint8_t*, std::size_t size) override {
    total += size;
    return true;
  }
  std::size_t total = 0;
};

// A file that cannot be opened gives an empty vector here, not an error.
bytes real_dmk() {
  std::ifstream in(std::string(VANTO_DISKS_DIR) + "/L631BIN.DSK",
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// All four images are built on the first call, before any timed loop, and stay alive for the whole
// run. The index is not checked: it must be 0 to 3.
const bytes& shape(std::size_t which) {
  static const bytes shapes[] = {real_dmk(), vanto::testing::hostile_jv3(),
                                 vanto::testing::hostile_dmk(),
                                 vanto::testing::hostile_imd()};
  return shapes[which];
}

// Same order as the images in shape(), since one index picks both.
const char* const shape_names[] = {
    "L631BIN.DSK (1 MB DMK)", "JV3, both blocks, file rereading",
    "DMK, a bad copy of every sector", "IMD, 255 sectors a track"};

void read_disk(benchmark::State& state) {
  const bytes& image = shape(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(shape_names[state.range(0)]);
  // Allocated once outside the loop; each iteration opens the image into the same object.
  const auto disk = std::make_unique<vanto::disk_image>();
  std::size_t files = 0;
  for (auto _ : state) {
    vanto::ldos_directory directory(*disk);
    vanto::disk_problem problem;
    // A file can be taken for a disk image and still have a problem; either failure ends the run.
    if (!vanto::open_disk_file(image.data(), image.size(), *disk, directory,
                               problem) ||
        !problem.ok()) {
      state.SkipWithError("not read as a disk image");
      return;
    }
    counted sink;
    vanto::disk_file file;
    // Restarted on each pass, so the counter shows the files of one pass, not the sum over
    // iterations.
    files = 0;
    for (std::size_t entry = 0; entry < vanto::ldos_directory::entry_count;
         ++entry)
      if (directory.file_at(entry, file)) {
        (void)directory.read(file, sink);
        ++files;
      }
    benchmark::DoNotOptimize(sink.total);
  }
  state.counters["files"] = static_cast<double>(files);
  // Counts the image's size per pass, not the bytes delivered to the sink, so the rate compares
  // directly with copy_bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(image.size()));
}

// The plain command beside it: one copy of the image's bytes.
void copy_bytes(benchmark::State& state) {
  const bytes& image = shape(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(shape_names[state.range(0)]);
  // Allocated before the loop, so that only the copy is timed.
  bytes copy(image.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), image.data(), image.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(image.size()));
}

}  // namespace

// Both ends are included: arguments 0, 1, 2 and 3, one per shape.
BENCHMARK(read_disk)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(copy_bytes)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
