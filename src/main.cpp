/*
 * Passes the command line to run_program, whose result becomes the exit status.
 */
#include "command_driver.h"

int main(int argc, char** argv) { return vanto::run_program(argc, argv); }
