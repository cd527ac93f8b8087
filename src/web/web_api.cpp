// The WebAssembly module of the page: the core's decoder fed with the pieces
// that the browser reads of the chosen file, and what the page shows of the
// result. The page makes a new instance of the module for each file, so an
// instance's memory holds exactly one run.
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

#include "checksums.h"
#include "load_module.h"
#include "report.h"
#include "rom_image.h"

namespace vanto {

namespace {

// Bytes of the file go here, a piece at a time, before each call of feed.
constexpr std::size_t input_capacity = 64 * 1024;

// The report's text as the program prints it on Linux: "\n" line ends.
class report_text final : public byte_sink {
 public:
  bool write(const std::uint8_t* data, std::size_t size) override {
    if (size > text_.size() - length_) return false;
    for (std::size_t i = 0; i < size; ++i) text_[length_++] = data[i];
    return true;
  }
  const std::uint8_t* data() const { return text_.data(); }
  std::size_t size() const { return length_; }

 private:
  std::array<std::uint8_t, 512> text_{};
  std::size_t length_ = 0;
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
