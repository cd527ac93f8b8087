// The program as started on a hosted system.
#pragma once

namespace vanto {

// Builds TRS80.ROM beside the program and reports on standard output, which
// it then closes, since a failing close can lose the report too. The
// arguments other than argv[0] are ignored. Returns the exit status.
int run_program(int argc, const char* const* argv);

}  // namespace vanto
