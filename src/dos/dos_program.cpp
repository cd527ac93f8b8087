// The DOS program: start-up, the program's own path, and the run.
#include <array>
#include <cstdint>
#include <string_view>

#include "dos_calls.h"
#include "dos_files.h"
#include "program_path.h"
#include "rom_build.h"

namespace vanto::dos {

namespace {

constexpr std::uint16_t environment_segment_offset = 0x2C;
constexpr std::uint16_t environment_limit = 0x8000;  // DOS allows 32 KB

// Standard output, or standard error (handle 2, which DOS gives every
// program alongside it).
class standard_stream final : public byte_sink {
 public:
  explicit standard_stream(std::uint16_t handle) : handle_(handle) {}
  bool write(const std::uint8_t* data, std::size_t size) override {
    const auto count = static_cast<std::uint16_t>(size);
    const dos_result wrote = dos::write(handle_, data, count);
    return wrote.ok && wrote.value == count;
  }

 private:
  std::uint16_t handle_;
};

// The offset of the program's path in the environment. DOS lays the block
// out as strings, each ended by a zero, then one more zero (so two zeros in
// a row end the strings, and an empty block starts with them), a word that
// counts the strings that follow, and the path. Zero when there is none.
std::uint16_t program_path_offset(std::uint16_t environment) {
  std::uint16_t at = 0;
  while (at + 4u < environment_limit &&
         (far_byte(environment, at) != 0 ||
          far_byte(environment, static_cast<std::uint16_t>(at + 1)) != 0))
    ++at;
  if (at + 4u >= environment_limit) return 0;
  const bool has_path =
      far_byte(environment, static_cast<std::uint16_t>(at + 2)) != 0 ||
      far_byte(environment, static_cast<std::uint16_t>(at + 3)) != 0;
  return has_path ? static_cast<std::uint16_t>(at + 4) : 0;
}

// Where the program lives. DOS 3 and later put its full path after the
// environment; DOS 2 does not, and the files are then looked for in the
// current directory. The path is copied into `room`; one too long for it is
// longer than DOS allows, and is marked as not fitting rather than cut.
program_location<char> locate_program(path_buffer& room, bool dos_3) {
  const std::uint16_t environment =
      program_prefix_word(environment_segment_offset);
  if (!dos_3 || environment == 0) return {};
  std::uint16_t at = program_path_offset(environment);
  if (at == 0) return {};
  std::size_t length = 0;
  for (; at < environment_limit; ++at, ++length) {
    const char c = static_cast<char>(far_byte(environment, at));
    if (c == '\0') break;
    if (length + 1 >= room.size()) {
      program_location<char> too_long;
      too_long.fits = false;
      return too_long;
    }
    room[length] = c;
  }
  return split_program_path(std::string_view(room.data(), length),
                            dos_path_rules);
}

}  // namespace

// The line the start-up code prints, instead of the banner and the status
// line, when DOS gave the program too little memory to run.
struct no_memory_line {
  char text[not_enough_memory_message.size() + 2];
};
constexpr no_memory_line line_of(std::string_view message) {
  no_memory_line line{};
  std::size_t at = 0;
  for (const char c : message) line.text[at++] = c;
  line.text[at++] = '\r';
  line.text[at] = '\n';
  return line;
}
extern "C" [[gnu::used]] const no_memory_line no_memory_report =
    line_of(not_enough_memory_message);
extern "C" [[gnu::used]] const unsigned short no_memory_report_size =
    sizeof no_memory_report.text;
// The start-up code ends with this status, as an immediate value.
static_assert(exit_internal_error == 0x46);

}  // namespace vanto::dos

// Shared with the handlers of the start-up code: an interrupt handler can
// reach the run only through memory of static storage.
extern "C" {
[[gnu::used]] volatile std::uint8_t vanto_stop_requested = 0;
[[gnu::used]] std::uint8_t vanto_dos_can_fail = 0;
void on_break();
void on_critical_error();
}

namespace vanto::dos {

int run() {
  // The version as major * 256 + minor. Fail came with DOS 3.10.
  const std::uint16_t reported = version();
  const auto dos = static_cast<std::uint16_t>(reported << 8 | reported >> 8);
  const bool dos_3 = dos >= 0x0300;
  vanto_dos_can_fail = dos >= 0x030A;
  set_interrupt_vector(0x23, on_break);
  set_interrupt_vector(0x24, on_critical_error);
  path_buffer program_path{};
  dos_file_operations files(locate_program(program_path, dos_3), dos);
  rom_image image;
  std::array<std::uint8_t, 2048> buffer;
  old_rom_room old_contents;
  standard_stream report(standard_output_handle);
  standard_stream notes(standard_error_handle);
  return run_rom_program(files,
                         {image, buffer.data(), buffer.size(), old_contents},
                         report, "\r\n", &notes);
}

}  // namespace vanto::dos

extern "C" [[gnu::used]] int dos_main() { return vanto::dos::run(); }
