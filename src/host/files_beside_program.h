// Where a hosted run finds its files: beside the program, by the program's
// own path, with names matched as DOS matches them.
#pragma once

#include <filesystem>

#include "folder_listing.h"

namespace vanto {

// The program's own path as the system tells it. On Windows that is the
// module's full path, whatever the caller typed; on POSIX it is argv[0],
// used whole (empty when there is none).
std::filesystem::path::string_type own_program_path(int argc,
                                                    const char* const* argv);

// The path of base name + extension in the directory of `program_path`,
// spelled as the entry that the directory has for it, if any.
std::filesystem::path file_beside_program(
    const std::filesystem::path::string_type& program_path,
    std::string_view base_name, std::string_view extension,
    folder_listing& folder);

}  // namespace vanto
