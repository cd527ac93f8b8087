/*
 * Passes the arguments on unchanged; the status run_program returns becomes the process's exit
 * status.
 */
#include "host_program.h"

int main(int argc, char** argv) { return vanto::run_program(argc, argv); }
