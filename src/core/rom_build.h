// The order of a run, the same on every platform: open the input, check and
// create the output, decode, write, close, put the finished image in place
// or remove what a failure left, report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_stream.h"
#include "report.h"
#include "rom_image.h"

namespace vanto {

// The files of one run, as a platform keeps them. The platform knows the
// paths; the run only says when to do what.
class rom_files {
 public:
  // Opens MODELA.III for reading; false when it cannot be found or opened.
  virtual bool open_input() = 0;
  // Makes ready the file that will become TRS80.ROM; false when TRS80.ROM
  // could not be written (a directory of that name, a read-only file, a
  // folder where no file can be created, the input itself). Nothing that
  // exists is changed yet.
  virtual bool create_output() = 0;
  virtual byte_source& input() = 0;
  virtual byte_sink& output() = 0;
  virtual void close_input() = 0;
  // Flushes the output to the medium and closes it; false when any of it
  // failed.
  virtual bool close_output() = 0;
  // Makes the finished, closed output TRS80.ROM, replacing an earlier one
  // whole; false when that failed.
  virtual bool put_output_in_place() = 0;
  // After a failure: closes the output if it is open and removes what was
  // written, so that an earlier TRS80.ROM stays as it was.
  virtual void discard_output() = 0;

 protected:
  ~rom_files() = default;
};

// Room the run needs, owned by the platform's entry procedure: the image,
// and a buffer that the input is read through.
struct run_memory {
  rom_image& image;
  std::uint8_t* buffer;
  std::size_t buffer_size;
};

// Builds TRS80.ROM from MODELA.III and says how it went.
run_outcome build_rom_file(rom_files& files, const run_memory& memory);

// The whole run: builds, then reports under the banner with each line ended
// by `line_end`. Returns the exit status; a report that could not be
// written is an I/O error whatever the outcome.
int run_rom_program(rom_files& files, const run_memory& memory,
                    byte_sink& report, std::string_view line_end);

}  // namespace vanto
