// Fuzz target for the disk-image reader and the directory on it. It holds,
// for any bytes at all:
//  - no crash, no undefined behaviour, no read outside the image (the image
//    is a heap block of exactly its size, so AddressSanitizer sees a read
//    past it) and no hang: extension chains that loop end;
//  - every failure has its sentence;
//  - a file read without failure gives exactly its length in bytes, and a
//    failed read never more, nor more than the image holds; read into a
//    buffer or a sink, the bytes and the outcome are the same;
//  - opening and reading twice gives the same result;
//  - a file not taken for a disk image is in no container, or starts as a
//    load-module file; one taken has its description and its notes.
#include <cstdint>
#include <memory>
#include <vector>

#include "disk_identity.h"
#include "disk_image.h"
#include "fuzz_support.h"
#include "ldos_directory.h"
#include "load_module.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using vanto::fuzzing::require;

// Keeps what it is given: a sector's worth at most at a time.
class kept_bytes final : public vanto::byte_sink {
 public:
  bool write(const std::uint8_t* data, std::size_t size) override {
    if (size > 256) return false;
    kept.insert(kept.end(), data, data + size);
    return true;
  }
  bytes kept;
};

void require_worded(const vanto::disk_problem& problem) {
  if (problem.ok()) return;
  kept_bytes text;
  require(vanto::write_disk_problem(text, problem) && !text.kept.empty(),
          "a problem without its sentence");
}

void check_file(const vanto::ldos_directory& directory,
                const vanto::disk_file& file, std::size_t image_size) {
  kept_bytes sink;
  const vanto::disk_problem streamed = directory.read(file, sink);
  require_worded(streamed);
  if (streamed.ok())
    require(sink.kept.size() == file.size, "a whole read of another length");
  else
    require(sink.kept.size() <= file.size, "a failed read gave more bytes");
  require(sink.kept.size() <= image_size, "more bytes than the image");
  bytes buffer(file.size);
  std::size_t length = 0;
  const vanto::disk_problem buffered =
      directory.read(file, buffer.data(), buffer.size(), length);
  require(buffered.status == streamed.status,
          "buffer and sink reads differ in outcome");
  buffer.resize(length);
  require(buffer == sink.kept, "buffer and sink reads differ in bytes");
}

struct listing {
  vanto::disk_status status = vanto::disk_status::ok;
  std::vector<std::size_t> sizes;
};

listing read_disk(const vanto::disk_image& disk, bool read_files) {
  listing result;
  vanto::ldos_directory directory(disk);
  const vanto::disk_problem opened = directory.open();
  require_worded(opened);
  result.status = opened.status;
  if (!opened.ok()) return result;
  vanto::fuzzing::for_each_file(directory, [&](const vanto::disk_file& file) {
    result.sizes.push_back(file.size);
    if (read_files) check_file(directory, file, disk.size());
  });
  vanto::disk_file found;
  if (directory.find("modela.iii", found))
    require(found.name.view() == "MODELA/III", "found another name");
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const vanto::fuzzing::exact_copy image(data, size);
  const std::uint8_t* bytes_at = image.data();
  // The image's index is large: on the heap, made once.
  static const auto disk = std::make_unique<vanto::disk_image>();
  vanto::ldos_directory directory(*disk);
  vanto::disk_problem problem;
  const bool is_disk =
      vanto::open_disk_file(bytes_at, size, *disk, directory, problem);
  require_worded(problem);
  if (is_disk) {
    kept_bytes text;
    require(vanto::write_disk_description(text, *disk) && !text.kept.empty(),
            "a disk image without its description");
    require(vanto::write_disk_notes(text, *disk, directory, problem),
            "a note not written");
  } else {
    require(problem.ok(), "a problem with a file that is no disk image");
    require(size == 0 || vanto::is_read_record_type(bytes_at[0]) ||
                disk->format() == vanto::disk_format::unknown,
            "a container not taken for a disk image");
  }
  const listing first = read_disk(*disk, true);
  const listing second = read_disk(*disk, false);
  require(first.status == second.status && first.sizes == second.sizes,
          "a second reading differs");
  return 0;
}
