// The program's one job: MODELA.III beside the program in, TRS80.ROM beside
// it out, and a report of how it went.
#pragma once

#include <cstdio>
#include <string_view>

#include "file_system.h"
#include "program_path.h"

namespace vanto {

enum class run_outcome {
  built,               // TRS80.ROM holds the whole image
  input_not_found,     // MODELA.III could not be opened
  output_not_created,  // TRS80.ROM could not be created
  input_unreadable,    // reading MODELA.III failed part way
  output_unwritable,   // the image did not reach TRS80.ROM completely
};

// Exit statuses, as in BSD's sysexits.h.
inline constexpr int exit_success = 0;
inline constexpr int exit_no_input = 66;
inline constexpr int exit_cannot_create = 73;
inline constexpr int exit_io_error = 74;
inline constexpr int exit_internal_error = 70;

inline constexpr std::string_view banner =
    "\n"
    "VANTO v1.00 by the VANTO authors\n"
    "Utility to make ROM image from MODELA/III file.\n"
    "Copyright (c) 2026 the VANTO authors. MIT License.\n";

std::string_view status_message(run_outcome outcome);
int exit_status(run_outcome outcome);

// Does the work and says how it went. Whatever fails after TRS80.ROM was
// created leaves no TRS80.ROM behind, so that no emulator boots half an
// image.
run_outcome build_rom_file(file_system& files, const program_location& where);

// The whole run: argv[0] tells where the program lives, the other arguments
// are ignored; the banner and the status line go to `report`. Returns the
// exit status.
int run_command(int argc, const char* const* argv, file_system& files,
                std::FILE* report);

// The program as started: run_command on the host's file system, reporting
// on standard output, which it then closes, since a failing close can lose
// the report too.
int run_program(int argc, const char* const* argv);

}  // namespace vanto
