#include <cstdio>

#include "command_driver.h"
#include "file_system.h"

int main(int argc, char** argv) {
  vanto::host_file_system files;
  return vanto::run_command(argc, argv, files, stdout);
}
