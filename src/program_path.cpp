#include "program_path.h"

#include <string>

namespace vanto {

program_location split_program_path(std::string_view program_path) {
  const auto first = program_path.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::filesystem::path whole(program_path.substr(first));
  // remove_filename keeps the trailing separator, as the directory
  // component has it; a bare file name leaves nothing but the drive.
  std::filesystem::path up_to_separator = whole;
  up_to_separator.remove_filename();
  program_location where;
  where.drive = whole.root_name();
  where.directory =
      up_to_separator.native().substr(where.drive.native().size());
  return where;
}

std::filesystem::path make_file_path(const std::filesystem::path& drive,
                                     const std::filesystem::path& directory,
                                     std::string_view base_name,
                                     std::string_view extension) {
  std::string name(base_name);
  if (!extension.empty() && extension.front() != '.') name += '.';
  name += extension;
  std::filesystem::path result = drive;
  result += directory;
  if (directory.has_filename()) {
    result /= name;  // adds the separator the directory lacks
  } else {
    result += name;
  }
  return result;
}

}  // namespace vanto
