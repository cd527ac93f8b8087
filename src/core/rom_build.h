// The order of a run, the same on every platform: open the input, make
// ready to replace TRS80.ROM, decode, write and put the image in place (or
// undo what a failure left), report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_stream.h"
#include "file_operations.h"
#include "report.h"
#include "rom_image.h"
#include "rom_replacement.h"

namespace vanto {

// Room the run needs, owned by the platform's entry procedure: the image,
// a buffer that the input is read through, and room for an earlier
// TRS80.ROM that is rewritten in place.
struct run_memory {
  rom_image& image;
  std::uint8_t* buffer;
  std::size_t buffer_size;
  old_rom_room& old_contents;
};

// Builds TRS80.ROM from MODELA.III and says how it went; `summary`, when
// given, receives where the load blocks' data went. Without MODELA.III it
// builds nothing, but where journals are kept still clears what killed runs
// left, so that a TRS80.ROM torn by a killed rewrite is put back.
// `notes`, when given, receives what the replacement has to tell.
run_outcome build_rom_file(file_operations& files, const run_memory& memory,
                           load_summary* summary = nullptr,
                           replacement_notes* notes = nullptr);

// What a platform that can tell inputs apart says of one that gave no load
// block: the run asks it, once the image is built, for the sentence that
// stands for the load note ("MODELA.III is a DMK disk image, not a load
// module; ..."), held in the identifier's own room; empty keeps the load
// note.
class input_identifier {
 public:
  virtual std::string_view identify() = 0;

 protected:
  ~input_identifier() = default;
};

// The whole run: builds, then reports under the banner with each line ended
// by `line_end`, and finishes the report. Returns the exit status; a report
// that could not be written or finished is an I/O error whatever the
// outcome. A run the user stopped reports nothing and returns
// exit_interrupted, as does one stopped after its image was in place,
// once it has reported. A built image that holds no
// byte of the input, or lost some, gets a note in `notes` (standard error)
// after the report, as does what the replacement has to tell of journals.
int run_rom_program(file_operations& files, const run_memory& memory,
                    byte_sink& report, std::string_view line_end,
                    byte_sink* notes = nullptr,
                    input_identifier* identifier = nullptr);

// Where a run's texts go: the report, each line ended by `line_end`, and
// the note on a built image that deserves one, to `notes` when given: a
// line after "vanto: note: ", or with `bare_note` the sentence alone, in
// which `input` names the file the image came from.
struct run_texts {
  byte_sink& report;
  std::string_view line_end;
  byte_sink* notes = nullptr;
  bool bare_note = false;
  std::string_view input = "MODELA.III";
};

// The end of every run, the page's too, once its outcome is known (and a
// built image holds its fixed bytes): the report, the note, the exit
// status.
int finish_run(run_outcome outcome, const load_summary& summary,
               const run_texts& texts);

}  // namespace vanto
