#include "host_program.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "files_beside_program.h"
#include "folder_listing.h"
#include "host_console.h"
#include "host_files.h"
#include "input_identity.h"
#include "interrupts.h"
#include "rom_build.h"
#include "text_room.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace vanto {

namespace {

// Large reads: most records are a few bytes long, and a system call for
// each would cost more than decoding it.
constexpr std::size_t input_chunk_size = 64 * 1024;

#if defined(_WIN32)
// The report's line ends are written here, as DOS programs write them; the
// stream must not add a CR of its own.
constexpr std::string_view line_end = "\r\n";
bool prepare_standard_output() {
  return _setmode(_fileno(stdout), _O_BINARY) != -1 &&
         _setmode(_fileno(stderr), _O_BINARY) != -1;
}
#else
constexpr std::string_view line_end = "\n";
bool prepare_standard_output() { return true; }
#endif

// `after`, when given, is flushed first: a note on standard error comes
// after the report on standard output also where both reach one screen.
// It remembers whether all it was given reached its reader, for the note
// that says so.
class standard_stream final : public byte_sink {
 public:
  explicit standard_stream(std::FILE* stream, standard_stream* after = nullptr)
      : stream_(stream), after_(after) {}
  bool write(const std::uint8_t* data, std::size_t size) override {
    if (after_ != nullptr) after_->flush();
    failed_ = std::fwrite(data, 1, size, stream_) != size || failed_;
    return !failed_;
  }
  // An error met by an earlier flush (before a note, say) counts too; and
  // only a close tells whether the last bytes reached a file.
  bool finish() override {
    failed_ = std::fflush(stream_) != 0 || std::ferror(stream_) != 0 ||
              std::fclose(stream_) != 0 || failed_;
    open_ = false;
    return !failed_;
  }
  void flush() {
    if (open_) std::fflush(stream_);
  }
  bool failed() const { return failed_; }

 private:
  std::FILE* stream_;
  standard_stream* after_;
  bool open_ = true;
  bool failed_ = false;
};

// The whole of a regular file of at most `limit` bytes (no FIFO or device,
// which a second opening would wait on or read otherwise), or nothing.
// The room is the length the file system gives, and one byte more to see a
// file that grew since: one that changed length between the look and the
// read is read as far as it goes when shorter, and not at all when longer.
std::vector<std::uint8_t> whole_regular_file(const std::filesystem::path& path,
                                             std::size_t limit) {
  std::error_code failed;
  if (!std::filesystem::is_regular_file(path, failed) || failed) return {};
  const std::uintmax_t size = std::filesystem::file_size(path, failed);
  if (failed || size > limit) return {};
  try {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1);
    in.read(reinterpret_cast<char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (in.bad() || got > size) return {};
    bytes.resize(got);
    return bytes;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// A MODELA.III that gave no load block may be what the page reads (a disk
// image, an archive): the core tells from its bytes, read once more, since
// the run stopped reading at the first record no load module has, and kept
// only the last chunk it read. The load note stands for anything else, and
// where there is no room to tell.
class input_from_file final : public input_identifier {
 public:
  explicit input_from_file(std::filesystem::path input)
      : input_(std::move(input)) {}

  std::string_view identify() override {
    const std::vector<std::uint8_t> bytes =
        whole_regular_file(input_, largest_disk_image);
    if (bytes.empty()) return {};
    const std::unique_ptr<identity_room> room(new (std::nothrow) identity_room);
    if (room == nullptr ||
        !write_identity_note(sentence_, bytes.data(), bytes.size(),
                             "MODELA.III", *room))
      return {};
    return sentence_.view();
  }

 private:
  std::filesystem::path input_;
  fixed_text<512> sentence_;
};

int build_and_report(int argc, const char* const* argv,
                     const interrupt_watch& interrupts) {
  host_folder_listing names;
  const auto program_path = own_program_path(argc, argv);
  const auto input_path =
      file_beside_program(program_path, "MODELA", ".III", names);
  host_file_operations files(
      input_path, file_beside_program(program_path, "TRS80", ".ROM", names),
      interrupts);
  // On the stack, as the run's own: no heap for the bytes of the files.
  rom_image image;
  std::array<std::uint8_t, input_chunk_size> buffer;
  old_rom_room old_contents;
  standard_stream report(stdout);
  standard_stream notes(stderr, &report);
  // Only a note: the run is the same with arguments as without.
  if (argc > 1) write_note(notes, arguments_ignored_note, line_end);
  input_from_file identifier(input_path);
  const int status = run_rom_program(
      files, {image, buffer.data(), buffer.size(), old_contents}, report,
      line_end, &notes, &identifier);
  if (report.failed()) write_note(notes, report_unwritable_note, line_end);
  return status;
}

// The run under the watch for the user's requests to stop: a request ends
// the process here, once TRS80.ROM is whole.
int run_watched(int argc, const char* const* argv) {
  interrupt_watch interrupts;
  int status = exit_internal_error;
  try {
    status = build_and_report(argc, argv, interrupts);
  } catch (const std::exception& failure) {
    // Only finding the program's path and composing the two names can
    // throw (out of memory, say), before either file is opened; no status
    // line fits that.
    std::fprintf(stderr, "vanto: %s\n", failure.what());
    return exit_internal_error;
  }
  // TRS80.ROM is whole by now: a run that ends as a stop ends as the
  // request would have ended it.
  if (status == exit_interrupted) interrupts.end_as_asked();
  return status;
}

}  // namespace

int run_program(int argc, const char* const* argv) {
  if (!prepare_standard_output()) return exit_io_error;
  // Asked before the run: the report's close closes standard output, and on
  // Windows the console's handle with it.
  host_console console;
  const int status = run_watched(argc, argv);
  // After the watch: closing the window while the run waits for a key just
  // ends it.
  end_at_console(console, line_end);
  return status;
}

}  // namespace vanto
