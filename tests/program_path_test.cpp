/*
 * Tests how a program's path is split into drive and directory, and how a file path is built from
 * such parts, under the POSIX, Windows and DOS rules. Tables of paths go through expect_splits,
 * and tables of parts go through composed, which measures first and then writes. Other tests cover
 * long paths, a buffer that is too small, and wide characters, where the result of the split is
 * passed straight on to make_file_path.
 */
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

void expect_splits(const path_rules& rules,
                   const std::vector<split_case>& table) {
  for (const auto& entry : table) {
    const auto where =
        split_program_path(std::string_view(entry.program_path), rules);
    EXPECT_TRUE(where.fits) << entry.program_path;
    EXPECT_EQ(where.drive, entry.drive) << entry.program_path;
    EXPECT_EQ(where.directory, entry.directory) << entry.program_path;
  }
}

// The directory runs through the last slash and keeps it; a path without a slash gives an empty
// directory, not "./".
TEST(split_program_path, on_posix_uses_the_path_whole) {
  expect_splits(posix_path_rules,
                {
                    {"", "", ""},
                    {"vanto", "", ""},
                    {"./vanto", "", "./"},
                    {"/vanto", "", "/"},
                    {"/usr/local/bin/vanto", "", "/usr/local/bin/"},
                    {"tools/emu/vanto", "", "tools/emu/"},
                    {"/srv/dir with spaces/vanto", "", "/srv/dir with spaces/"},
                    // A leading blank is part of a POSIX name.
                    {" x/vanto", "", " x/"},
                    {"   ", "", ""},
                    // Backslashes and colons are ordinary characters.
                    {"C:\\TOOLS\\VANTO.EXE", "", ""},
                    {"C:/emu/vanto", "", "C:/emu/"},
                });
}

// C:VANTO.EXE must give an empty directory: a backslash put there would turn a path relative to
// the drive's current directory into one from its root.
TEST(split_program_path, on_windows_knows_drives_and_both_slashes) {
  expect_splits(
      windows_path_rules,
      {
          {"C:\\TOOLS\\VANTO.EXE", "C:", "\\TOOLS\\"},
          {"C:/emu/vanto.exe", "C:", "/emu/"},
          {"C:VANTO.EXE", "C:", ""},
          {"\\TOOLS\\VANTO.EXE", "", "\\TOOLS\\"},
          {"\\\\server\\share\\emu\\vanto.exe", "", "\\\\server\\share\\emu\\"},
          {" x\\vanto.exe", "", " x\\"},
      });
}

TEST(split_program_path, on_dos_skips_leading_blanks) {
  expect_splits(dos_path_rules,
                {
                    {"C:\\TOOLS\\VANTO.COM", "C:", "\\TOOLS\\"},
                    {"  C:\\TOOLS\\VANTO.COM", "C:", "\\TOOLS\\"},
                    {"   ", "", ""},
                    {"", "", ""},
                    {"A:VANTO.COM", "A:", ""},
                    {"C:/EMU/VANTO.COM", "C:", "/EMU/"},
                });
}

TEST(split_program_path, uses_a_long_hosted_path_whole) {
  // Each turn adds 22 characters to the first one, so the directory ends at 309 and the path at
  // 314, well past the DOS limits.
  std::string directory = "/";
  while (directory.size() < 300) directory += "a-long-directory-name/";
  const std::string path = directory + "vanto";
  const auto where =
      split_program_path(std::string_view(path), posix_path_rules);
  EXPECT_TRUE(where.fits);
  EXPECT_EQ(where.directory, directory);
}

TEST(split_program_path, never_cuts_a_dos_path_that_is_too_long) {
  // 80 characters fit and a 65-character directory fits; one more does not.
  const std::string directory_65 = "\\" + std::string(63, 'D') + "\\";
  // The whole has 2 + 65 + 9 = 76 characters, under its limit, while the directory is exactly at
  // its own.
  const std::string fits = "C:" + directory_65 + "VANTO.COM";
  ASSERT_EQ(directory_65.size(), 65u);
  EXPECT_TRUE(split_program_path(std::string_view(fits), dos_path_rules).fits);
  const std::string directory_66 = "\\" + std::string(64, 'D') + "\\";
  // With 2 + 66 + 5 = 73 characters this is shorter than the path that fits, so only the
  // directory's length can be the reason for the refusal.
  const std::string too_deep = "C:" + directory_66 + "V.COM";
  EXPECT_FALSE(
      split_program_path(std::string_view(too_deep), dos_path_rules).fits);
  // Here the directory has just 7 characters but the whole has 89, so the total length is what
  // must be refused.
  const std::string too_long = "C:\\TOOLS\\" + std::string(80, 'N');
  EXPECT_FALSE(
      split_program_path(std::string_view(too_long), dos_path_rules).fits);
}

struct compose_case {
  std::string drive, directory, base_name, extension, expected;
};

std::string composed(const compose_case& entry, const path_rules& rules) {
  const program_location<char> where{entry.drive, entry.directory, true};
  // The first call has no buffer and only returns the length, without the terminating null. The
  // string's own terminator gives the second call its extra place: MODELA.III needs 10, so 11 are
  // offered, and the length returned must again be 10.
  std::string out(make_file_path<char>(nullptr, 0, where, entry.base_name,
                                       entry.extension, rules),
                  '\0');
  EXPECT_EQ(make_file_path(out.data(), out.size() + 1, where, entry.base_name,
                           entry.extension, rules),
            out.size());
  return out;
}

TEST(make_file_path, joins_the_parts) {
  // A dot is added when the extension lacks one, but not for an empty extension; a slash is added
  // only when a non-empty directory does not end in one.
  const std::vector<compose_case> posix{
      {"", "", "MODELA", ".III", "MODELA.III"},
      {"", "", "TRS80", "ROM", "TRS80.ROM"},
      {"", "", "NAME", "", "NAME"},
      {"", "/opt/emu/", "MODELA", ".III", "/opt/emu/MODELA.III"},
      {"", "./", "TRS80", ".ROM", "./TRS80.ROM"},
      {"", "/opt/emu", "TRS80", ".ROM", "/opt/emu/TRS80.ROM"},
  };
  for (const auto& entry : posix)
    EXPECT_EQ(composed(entry, posix_path_rules), entry.expected);
  // An added separator is a backslash even after a directory written with slashes, and a directory
  // that ends in either kind gets none.
  const std::vector<compose_case> dos{
      {"C:", "\\TOOLS\\", "MODELA", ".III", "C:\\TOOLS\\MODELA.III"},
      {"C:", "\\TOOLS", "TRS80", ".ROM", "C:\\TOOLS\\TRS80.ROM"},
      {"C:", "/emu/", "TRS80", ".ROM", "C:/emu/TRS80.ROM"},
      {"C:", "", "MODELA", ".III", "C:MODELA.III"},
      {"", "", "MODELA", ".III", "MODELA.III"},
      {"", "/opt/emu", "TRS80", ".ROM", "/opt/emu\\TRS80.ROM"},
  };
  for (const auto& entry : dos) {
    EXPECT_EQ(composed(entry, dos_path_rules), entry.expected);
    EXPECT_EQ(composed(entry, windows_path_rules), entry.expected);
  }
}

TEST(make_file_path, writes_only_what_fits_and_says_what_it_needs) {
  const std::string directory = "C:\\TOOLS\\";
  const program_location<char> where{"C:", "\\TOOLS\\", true};
  // Room for 7 characters and the terminator. The return value is still the full length, 9 + 10 =
  // 19, so a caller can tell a cut path by a result that is not below the buffer size.
  char small[8];
  std::fill(std::begin(small), std::end(small), 'x');
  EXPECT_EQ(make_file_path(small, sizeof small, where, "MODELA", ".III",
                           dos_path_rules),
            directory.size() + 10);
  EXPECT_EQ(std::string(small), "C:\\TOOL");  // cut, and still terminated
}

TEST(program_path, wide_paths_follow_the_same_rules) {
  const std::wstring program =
      L"C:\\\u042d\u043c\u0443\\\u65e5\u672c\\vanto.exe";
  const auto where =
      split_program_path(std::wstring_view(program), windows_path_rules);
  EXPECT_EQ(where.directory, L"\\\u042d\u043c\u0443\\\u65e5\u672c\\");
  std::wstring out(64, L'\0');
  const std::size_t length = make_file_path(
      out.data(), out.size(), where, "MODELA", ".III", windows_path_rules);
  out.resize(length);
  EXPECT_EQ(out, L"C:\\\u042d\u043c\u0443\\\u65e5\u672c\\MODELA.III");
}

}  // namespace
}  // namespace vanto
