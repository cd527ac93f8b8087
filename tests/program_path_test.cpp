#include "program_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vanto {
namespace {

struct split_case {
  std::string program_path;
  std::string drive;
  std::string directory;
};

TEST(split_program_path, takes_drive_and_directory) {
  std::vector<split_case> table {
    {"", "", ""}, {"   ", "", ""}, {"vanto", "", ""}, {"./vanto", "", "./"},
        {"/vanto", "", "/"}, {"/usr/local/bin/vanto", "", "/usr/local/bin/"},
        {"  /opt/emu/vanto", "", "/opt/emu/"},
        {"tools/emu/vanto", "", "tools/emu/"},
        {"/srv/dir with spaces/vanto", "", "/srv/dir with spaces/"},
#if defined(_WIN32)
        {"C:\\TOOLS\\VANTO.EXE", "C:", "\\TOOLS\\"},
        {"C:/emu/vanto.exe", "C:", "/emu/"}, {"C:VANTO.EXE", "C:", ""},
        {"\\TOOLS\\VANTO.EXE", "", "\\TOOLS\\"},
#else
        // Backslashes and colons are ordinary characters of POSIX names.
        {"C:\\TOOLS\\VANTO.EXE", "", ""}, {"C:/emu/vanto", "", "C:/emu/"},
#endif
  };
  for (const auto& entry : table) {
    const auto where = split_program_path(entry.program_path);
    EXPECT_EQ(where.drive.string(), entry.drive) << entry.program_path;
    EXPECT_EQ(where.directory.string(), entry.directory) << entry.program_path;
  }
}

TEST(split_program_path, uses_a_long_path_whole) {
  std::string directory = "/";
  while (directory.size() < 300) directory += "a-long-directory-name/";
  const auto where = split_program_path(directory + "vanto");
  EXPECT_EQ(where.directory.string(), directory);
}

struct compose_case {
  std::string drive, directory, base_name, extension, expected;
};

TEST(make_file_path, joins_the_parts) {
  std::vector<compose_case> table {
    {"", "", "MODELA", ".III", "MODELA.III"},
        {"", "", "TRS80", "ROM", "TRS80.ROM"}, {"", "", "NAME", "", "NAME"},
        {"", "/opt/emu/", "MODELA", ".III", "/opt/emu/MODELA.III"},
        {"", "./", "TRS80", ".ROM", "./TRS80.ROM"},
#if defined(_WIN32)
        {"C:", "\\TOOLS\\", "MODELA", ".III", "C:\\TOOLS\\MODELA.III"},
        {"C:", "\\TOOLS", "TRS80", ".ROM", "C:\\TOOLS\\TRS80.ROM"},
        {"C:", "/emu/", "TRS80", ".ROM", "C:/emu/TRS80.ROM"},
        {"C:", "", "MODELA", ".III", "C:MODELA.III"},
        // The separator added is the host's own.
        {"", "/opt/emu", "TRS80", ".ROM", "/opt/emu\\TRS80.ROM"},
#else
        {"", "/opt/emu", "TRS80", ".ROM", "/opt/emu/TRS80.ROM"},
#endif
  };
  for (const auto& entry : table) {
    EXPECT_EQ(make_file_path(entry.drive, entry.directory, entry.base_name,
                             entry.extension)
                  .string(),
              entry.expected)
        << entry.expected;
  }
}

TEST(program_path, files_land_beside_the_program) {
  const auto where = split_program_path("/opt/emu/vanto");
  EXPECT_EQ(make_file_path(where.drive, where.directory, "MODELA", ".III"),
            std::filesystem::path("/opt/emu/MODELA.III"));
}

}  // namespace
}  // namespace vanto
