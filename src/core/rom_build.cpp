#include "rom_build.h"

#include "load_module.h"

namespace vanto {

namespace {

run_outcome fail_output(rom_files& files, run_outcome outcome) {
  files.discard_output();
  return outcome;
}

}  // namespace

run_outcome build_rom_file(rom_files& files, const run_memory& memory) {
  if (!files.open_input()) return run_outcome::input_not_found;
  if (!files.create_output()) {
    files.close_input();
    return run_outcome::output_not_created;
  }

  memory.image.fill(0);
  const load_outcome loaded = load_records(files.input(), memory.image,
                                           memory.buffer, memory.buffer_size);
  // Read only: a failed close of the input loses nothing.
  files.close_input();
  if (loaded == load_outcome::read_error)
    return fail_output(files, run_outcome::input_unreadable);

  set_fixed_bytes(memory.image);
  const bool written = write_rom_image(files.output(), memory.image);
  // Closed whatever the write gave: the close flushes, and it can fail too.
  const bool closed = files.close_output();
  if (!written || !closed || !files.put_output_in_place())
    return fail_output(files, run_outcome::output_unwritable);
  return run_outcome::built;
}

int run_rom_program(rom_files& files, const run_memory& memory,
                    byte_sink& report, std::string_view line_end) {
  const run_outcome outcome = build_rom_file(files, memory);
  if (!write_report(report, outcome, line_end)) return exit_io_error;
  return exit_status(outcome);
}

}  // namespace vanto
