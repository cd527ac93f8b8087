// Where the program lives, and the paths of the files beside it.
#pragma once

#include <filesystem>
#include <string_view>

namespace vanto {

struct program_location {
  std::filesystem::path drive;      // "C:" on Windows; empty on POSIX
  std::filesystem::path directory;  // up to and including the last separator
};

// Splits the program's own path (argv[0]) into drive and directory. Leading
// blanks are skipped. With no separator the directory is empty, and the
// files are then looked for in the current directory. The path is used
// whole, whatever its length.
program_location split_program_path(std::string_view program_path);

// Composes drive, directory, base name and extension into one path. A
// separator is added after a directory that lacks one, and a "." before an
// extension that lacks one.
std::filesystem::path make_file_path(const std::filesystem::path& drive,
                                     const std::filesystem::path& directory,
                                     std::string_view base_name,
                                     std::string_view extension);

}  // namespace vanto
