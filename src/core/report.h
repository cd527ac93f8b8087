// What the program tells its user: the banner, one status line, and the
// exit status.
#pragma once

#include <string_view>

#include "byte_stream.h"
#include "load_module.h"

namespace vanto {

enum class run_outcome {
  built,               // TRS80.ROM holds the whole image
  input_not_found,     // MODELA.III could not be opened
  output_not_created,  // TRS80.ROM could not be created
  input_unreadable,    // reading MODELA.III failed part way
  output_unwritable,   // the image did not reach TRS80.ROM completely
  interrupted,         // the user stopped the run; TRS80.ROM is as it was
                       // or the whole new image, and nothing is reported
};

// Exit statuses, as in BSD's sysexits.h.
inline constexpr int exit_success = 0;
inline constexpr int exit_no_input = 66;
inline constexpr int exit_internal_error = 70;
inline constexpr int exit_cannot_create = 73;
inline constexpr int exit_io_error = 74;
// As a shell shows a run ended by SIGINT.
inline constexpr int exit_interrupted = 130;

// Each "\n" is a line end, written as the platform ends its lines.
inline constexpr std::string_view banner =
    "\n"
    "VANTO v1.00 by the VANTO authors\n"
    "Utility to make ROM image from MODELA/III file.\n"
    "Copyright (c) 2026 the VANTO authors. MIT License.\n";

// What a platform that hands a program only the memory that is free (DOS)
// prints in place of the whole report when that is too little for the
// run; it then ends with exit_internal_error and touches no file.
inline constexpr std::string_view not_enough_memory_message =
    "Not enough memory to make ROM image. Program terminated";

std::string_view status_message(run_outcome outcome);
int exit_status(run_outcome outcome);

// Writes the banner, the status message and the line end after it, each
// "\n" as `line_end`. True only when the sink took all of it.
bool write_report(byte_sink& report, run_outcome outcome,
                  std::string_view line_end);

// A built image that holds no byte of the input, or that lost load blocks
// at 3800H or beyond, deserves a note: the user may have chosen the wrong
// file.
bool needs_load_note(const load_summary& summary);
// The note, as one sentence without the program's name: "no byte of
// MODELA.III fell in 0000H-37FFH; 6 load blocks (5200H-6FFFH) were
// dropped", where `input` names the file the image came from.
bool write_load_note_text(byte_sink& sink, const load_summary& summary,
                          std::string_view input);
// The note as a line of the programs' standard error: "vanto: note: ",
// the text and `line_end`.
bool write_load_note(byte_sink& sink, const load_summary& summary,
                     std::string_view line_end);

// The notes of a hosted run on standard error, each a line of its own
// after "vanto: note: ". Arguments change nothing: the run goes on as
// without them.
inline constexpr std::string_view arguments_ignored_note =
    "vanto takes no arguments; those given are ignored";
inline constexpr std::string_view report_unwritable_note =
    "the report could not be written to standard output";
// What a hosted run tells of the journals beside TRS80.ROM, each after the
// journal's name (or journal_note_subject where it has none to give).
inline constexpr std::string_view journal_note_subject =
    "a journal beside TRS80.ROM";
inline constexpr std::string_view foreign_journal_note =
    "is named as a journal of TRS80.ROM but is not this user's own private "
    "file; it is left alone and was not read";
inline constexpr std::string_view stale_journal_note =
    "did not match TRS80.ROM as it is now (another file, or bytes written "
    "since); it was removed, and TRS80.ROM was left as it was";
inline constexpr std::string_view journal_kept_note =
    "holds the earlier bytes of TRS80.ROM, which is not yet whole; the next "
    "run in this folder puts them back";
// Where the console closes with the program (a double click on Windows),
// the last line, after which the run waits for a key; no line end follows.
inline constexpr std::string_view close_window_prompt =
    "Press any key to close this window.";

// The note as a line of standard error: "vanto: note: ", the text and
// `line_end`.
bool write_note(byte_sink& sink, std::string_view text,
                std::string_view line_end);
// The same with a subject first: "vanto: note: ", `subject`, a blank, the
// text and `line_end`.
bool write_note(byte_sink& sink, std::string_view subject,
                std::string_view text, std::string_view line_end);

}  // namespace vanto
