// The WebAssembly module of the page: the core's decoder fed with the pieces
// that the browser reads of the chosen file, or with a file read off the
// disk image chosen, and what the page shows of the result. The page makes
// a new instance of the module for each run, so an instance's memory holds
// exactly one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

#include "checksums.h"
#include "disk_identity.h"
#include "disk_image.h"
#include "ldos_directory.h"
#include "load_module.h"
#include "report.h"
#include "rom_image.h"

namespace vanto {

namespace {

// Bytes of the file go here, a piece at a time, before each call of feed.
constexpr std::size_t input_capacity = 64 * 1024;

// Text for the page: the report as the program prints it on Linux ("\n"
// line ends), a note, a sentence, a listing.
template <std::size_t capacity>
class page_text final : public byte_sink {
 public:
  bool write(const std::uint8_t* data, std::size_t size) override {
    if (size > text_.size() - length_) return false;
    for (std::size_t i = 0; i < size; ++i) text_[length_++] = data[i];
    return true;
  }
  const std::uint8_t* data() const { return text_.data(); }
  std::size_t size() const { return length_; }

 private:
  std::array<std::uint8_t, capacity> text_{};
  std::size_t length_ = 0;
};
using report_text = page_text<512>;

// Hands what is read off the disk to the decoder; what comes after a record
// that stopped it changes nothing.
class decoder_sink final : public byte_sink {
 public:
  explicit decoder_sink(load_decoder& decoder) : decoder_(decoder) {}
  bool write(const std::uint8_t* data, std::size_t size) override {
    if (!decoder_.stopped()) decoder_.feed(data, size);
    return true;
  }

 private:
  load_decoder& decoder_;
};

struct web_disk {
  disk_image image;
  ldos_directory directory{image};
};

struct web_run {
  std::array<std::uint8_t, input_capacity> input{};
  rom_image image{};
  image_coverage coverage;
  load_decoder decoder{image, &coverage};
  report_text report;
  report_text note;
  sha1_digest sha1{};
  std::uint32_t crc32 = 0;
  // A disk image: its bytes where vanto_disk_room put them, its directory.
  const std::uint8_t* disk_bytes = nullptr;
  std::size_t disk_size = 0;
  alignas(web_disk) std::uint8_t disk_storage[sizeof(web_disk)];
  web_disk* disk = nullptr;
  report_text problem;
  report_text description;
  report_text disk_note;
  page_text<ldos_directory::entry_count * 32> listing;
};

web_run& run() {
  // One run per instance; built in place on first use.
  alignas(web_run) static std::uint8_t storage[sizeof(web_run)];
  static web_run* instance = nullptr;
  if (instance == nullptr) instance = new (storage) web_run;
  return *instance;
}

}  // namespace

}  // namespace vanto

#define VANTO_EXPORT(name) extern "C" [[clang::export_name(#name)]]

VANTO_EXPORT(vanto_input_buffer) std::uint8_t* vanto_input_buffer() {
  return vanto::run().input.data();
}

VANTO_EXPORT(vanto_input_capacity) std::size_t vanto_input_capacity() {
  return vanto::input_capacity;
}

// Decodes the first `count` bytes of the input buffer. Returns 1 once a
// record of unknown type has ended the reading: the rest of the file then
// changes nothing and need not be read.
VANTO_EXPORT(vanto_feed) int vanto_feed(std::size_t count) {
  auto& run = vanto::run();
  if (count > run.input.size()) count = run.input.size();
  run.decoder.feed(run.input.data(), count);
  return run.decoder.stopped() ? 1 : 0;
}

// Ends the run: `read_failed` says the file could not be read to its end.
// Finishes the image, writes the report and returns the exit status that
// the program would give.
VANTO_EXPORT(vanto_finish) int vanto_finish(int read_failed) {
  auto& run = vanto::run();
  const vanto::run_outcome outcome = read_failed != 0
                                         ? vanto::run_outcome::input_unreadable
                                         : vanto::run_outcome::built;
  if (outcome == vanto::run_outcome::built) {
    vanto::set_fixed_bytes(run.image);
    run.crc32 = vanto::crc32(run.image.data(), run.image.size());
    run.sha1 = vanto::sha1(run.image.data(), run.image.size());
    if (vanto::needs_load_note(run.decoder.summary()))
      vanto::write_load_note_text(run.note, run.decoder.summary());
  }
  if (!vanto::write_report(run.report, outcome, "\n"))
    return vanto::exit_internal_error;
  return vanto::exit_status(outcome);
}

// What the first `count` bytes of the input buffer, the head of a file of
// `file_size` bytes, make it: 0 a load-module file, to be fed as it comes;
// 1 a file to be read whole into vanto_disk_room's room, which
// vanto_disk_open then tells.
VANTO_EXPORT(vanto_classify)
int vanto_classify(std::size_t count, std::size_t file_size) {
  auto& run = vanto::run();
  if (count > run.input.size()) count = run.input.size();
  return vanto::may_be_disk_image(run.input.data(), count, file_size) ? 1 : 0;
}

// Room for a disk image of `size` bytes, past everything else in memory;
// null when the memory cannot grow so far.
VANTO_EXPORT(vanto_disk_room) std::uint8_t* vanto_disk_room(std::size_t size) {
  constexpr std::size_t page = 64 * 1024;
  const std::size_t start = __builtin_wasm_memory_size(0) * page;
  if (__builtin_wasm_memory_grow(0, (size + page - 1) / page) ==
      ~std::size_t{0})
    return nullptr;
  auto& run = vanto::run();
  auto* room = reinterpret_cast<std::uint8_t*>(start);
  run.disk_bytes = room;
  run.disk_size = size;
  return room;
}

namespace {

int refuse(const vanto::disk_problem& problem) {
  auto& run = vanto::run();
  if (!vanto::write_disk_problem(run.problem, problem))
    return static_cast<int>(vanto::disk_status::unknown_format);
  return static_cast<int>(problem.status);
}

}  // namespace

// Tells what the file put in vanto_disk_room's room is. A disk image: reads
// its directory and returns 0, or the status of the refusal, whose sentence
// vanto_problem gives; vanto_disk_description then says what it is. No
// disk image: returns -1, and the file is read as a load-module file, for
// vanto_finish.
VANTO_EXPORT(vanto_disk_open) int vanto_disk_open() {
  auto& run = vanto::run();
  run.disk = new (run.disk_storage) vanto::web_disk;
  vanto::disk_problem problem;
  if (!vanto::open_disk_file(run.disk_bytes, run.disk_size, run.disk->image,
                             run.disk->directory, problem)) {
    run.decoder.feed(run.disk_bytes, run.disk_size);
    return -1;
  }
  vanto::write_disk_description(run.description, run.disk->image);
  if (problem.ok() && vanto::needs_numbering_note(run.disk->image))
    vanto::write_numbering_note(run.disk_note, run.disk->image);
  return refuse(problem);
}

// The container and its layout: "DMK, 40 cylinders, one side".
VANTO_EXPORT(vanto_disk_description)
const std::uint8_t* vanto_disk_description() {
  return vanto::run().description.data();
}
VANTO_EXPORT(vanto_disk_description_size)
std::size_t vanto_disk_description_size() {
  return vanto::run().description.size();
}
// A note on how the image numbers its tracks, or nothing.
VANTO_EXPORT(vanto_disk_note) const std::uint8_t* vanto_disk_note() {
  return vanto::run().disk_note.data();
}
VANTO_EXPORT(vanto_disk_note_size) std::size_t vanto_disk_note_size() {
  return vanto::run().disk_note.size();
}

// The disk's files in DIR's order, a line each: entry code, size and name,
// separated by tabs. Returns how many.
VANTO_EXPORT(vanto_disk_list) std::size_t vanto_disk_list() {
  auto& run = vanto::run();
  std::size_t count = 0;
  vanto::disk_file file;
  for (std::size_t entry = 0; entry < vanto::ldos_directory::entry_count;
       ++entry) {
    if (!run.disk->directory.file_at(entry, file)) continue;
    char line[48];
    std::size_t length = 0;
    const auto number = [&](std::size_t value) {
      char digits[24];
      std::size_t n = 0;
      do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
      } while (value > 0);
      while (n > 0) line[length++] = digits[--n];
      line[length++] = '\t';
    };
    number(entry);
    number(file.size);
    for (const char c : file.name.view()) line[length++] = c;
    line[length++] = '\n';
    if (!run.listing.write(reinterpret_cast<const std::uint8_t*>(line), length))
      break;
    ++count;
  }
  return count;
}

// The entry code of the disk's MODELA/III, or -1.
VANTO_EXPORT(vanto_disk_modela) int vanto_disk_modela() {
  vanto::disk_file file;
  return vanto::run().disk->directory.find("MODELA/III", file) ? file.entry
                                                               : -1;
}

// Decodes the file with entry code `entry` as the input. Returns 0, when
// vanto_finish is due, or the status of the refusal.
VANTO_EXPORT(vanto_disk_build) int vanto_disk_build(std::size_t entry) {
  auto& run = vanto::run();
  vanto::disk_file file;
  if (!run.disk->directory.file_at(entry, file)) {
    vanto::disk_problem missing;
    missing.status = vanto::disk_status::file_not_found;
    return refuse(missing);
  }
  vanto::decoder_sink sink(run.decoder);
  return refuse(run.disk->directory.read(file, sink));
}

VANTO_EXPORT(vanto_problem) const std::uint8_t* vanto_problem() {
  return vanto::run().problem.data();
}
VANTO_EXPORT(vanto_problem_size) std::size_t vanto_problem_size() {
  return vanto::run().problem.size();
}
VANTO_EXPORT(vanto_listing) const std::uint8_t* vanto_listing() {
  return vanto::run().listing.data();
}
VANTO_EXPORT(vanto_listing_size) std::size_t vanto_listing_size() {
  return vanto::run().listing.size();
}

VANTO_EXPORT(vanto_report) const std::uint8_t* vanto_report() {
  return vanto::run().report.data();
}
VANTO_EXPORT(vanto_report_size) std::size_t vanto_report_size() {
  return vanto::run().report.size();
}
VANTO_EXPORT(vanto_image) const std::uint8_t* vanto_image() {
  return vanto::run().image.data();
}
VANTO_EXPORT(vanto_image_size) std::size_t vanto_image_size() {
  return vanto::rom_image_size;
}
VANTO_EXPORT(vanto_page_count) std::size_t vanto_page_count() {
  return vanto::rom_page_count;
}
// How many bytes of page `page` hold what load blocks wrote, and how many
// hold fixed bytes (four in page 0000H).
VANTO_EXPORT(vanto_page_loaded)
std::size_t vanto_page_loaded(std::size_t page) {
  return page < vanto::rom_page_count ? vanto::run().coverage.kept_in_page(page)
                                      : 0;
}
VANTO_EXPORT(vanto_page_fixed) std::size_t vanto_page_fixed(std::size_t page) {
  return vanto::fixed_bytes_in_page(page);
}
// The note on an image that holds no byte of the input, or lost some;
// empty when none is due.
VANTO_EXPORT(vanto_note) const std::uint8_t* vanto_note() {
  return vanto::run().note.data();
}
VANTO_EXPORT(vanto_note_size) std::size_t vanto_note_size() {
  return vanto::run().note.size();
}
VANTO_EXPORT(vanto_crc32) std::uint32_t vanto_crc32() {
  return vanto::run().crc32;
}
VANTO_EXPORT(vanto_sha1) const std::uint8_t* vanto_sha1() {
  return vanto::run().sha1.data();
}
