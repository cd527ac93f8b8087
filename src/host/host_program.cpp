#include "host_program.h"

#include <array>
#include <cstdio>
#include <exception>

#include "folder_listing.h"
#include "host_files.h"
#include "interrupts.h"
#include "program_files.h"
#include "rom_build.h"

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
class standard_stream final : public byte_sink {
 public:
  explicit standard_stream(std::FILE* stream, std::FILE* after = nullptr)
      : stream_(stream), after_(after) {}
  bool write(const std::uint8_t* data, std::size_t size) override {
    if (after_ != nullptr) std::fflush(after_);
    return std::fwrite(data, 1, size, stream_) == size;
  }

 private:
  std::FILE* stream_;
  std::FILE* after_;
};

// An error met by an earlier flush (before a note, say) counts too.
bool report_delivered() {
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

int build_and_report(int argc, const char* const* argv,
                     const interrupt_watch& interrupts) {
  host_folder_listing names;
  const auto program_path = own_program_path(argc, argv);
  host_file_operations files(
      file_beside_program(program_path, "MODELA", ".III", names),
      file_beside_program(program_path, "TRS80", ".ROM", names), interrupts);
  // On the stack, as the run's own: no heap for the bytes of the files.
  rom_image image;
  std::array<std::uint8_t, input_chunk_size> buffer;
  old_rom_room old_contents;
  standard_stream report(stdout);
  standard_stream notes(stderr, stdout);
  // Only a note: the run is the same with arguments as without.
  if (argc > 1) write_note(notes, arguments_ignored_note, line_end);
  const int status = run_rom_program(
      files, {image, buffer.data(), buffer.size(), old_contents}, report,
      line_end, &notes);
  if (report_delivered()) return status;
  write_note(notes, report_unwritable_note, line_end);
  return exit_io_error;
}

}  // namespace

int run_program(int argc, const char* const* argv) {
  if (!prepare_standard_output()) return exit_io_error;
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
  // TRS80.ROM is whole by now: a stop that was asked ends the run as it
  // would have ended it.
  interrupts.end_as_asked();
  if (std::fclose(stdout) == 0) return status;
  if (status != exit_io_error) {
    standard_stream notes(stderr);
    write_note(notes, report_unwritable_note, line_end);
  }
  return exit_io_error;
}

}  // namespace vanto
