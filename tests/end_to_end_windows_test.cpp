// Runs the built program in scratch directories, as a user would: the
// cases of Windows (under wine in the cross build).
#include <windows.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "end_to_end.h"

namespace vanto::end_to_end_testing {
namespace {

using vanto::testing::read_file;
using vanto::testing::write_file;

TEST_F(end_to_end, program_path_with_forward_slashes_works) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  const fs::path forward = program().generic_wstring();
  const run_result result =
      run(forward, {forward.wstring()}, scratch.path(), scratch.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
}

// Started by a bare name, Windows hands the program only that name as
// argv[0]; the program still finds its own folder.
TEST_F(end_to_end, bare_name_from_path_works_beside_the_program) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  const fs::path elsewhere = scratch / "elsewhere";
  fs::create_directory(elsewhere);
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring old_path(size, L'\0');
  GetEnvironmentVariableW(L"PATH", old_path.data(), size);
  old_path.resize(size > 0 ? size - 1 : 0);
  SetEnvironmentVariableW(L"PATH",
                          (program_dir().wstring() + L";" + old_path).c_str());
  const run_result result =
      run({}, {program().stem().wstring()}, elsewhere, scratch.path());
  SetEnvironmentVariableW(L"PATH", old_path.c_str());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  EXPECT_FALSE(fs::exists(elsewhere / "TRS80.ROM"));
}

// Folder names outside any ANSI code page: Cyrillic, CJK and the euro sign.
TEST_F(end_to_end, folders_with_names_in_any_script_work) {
  for (const std::wstring name :
       {L"\u042d\u043c\u0443\u043b\u044f\u0442\u043e\u0440", L"\u65e5\u672c",
        L"Euro\u20ac"}) {
    const fs::path folder = scratch.path() / fs::path(name);
    fs::create_directory(folder);
    const fs::path copy = folder / program().filename();
    fs::copy_file(program(), copy);
    write_file(folder / "MODELA.III", sample_input);
    const run_result result =
        run(copy, {std::wstring(L"vanto")}, scratch.path(), scratch.path());
    EXPECT_EQ(result.status, 0) << fs::path(name).string();
    EXPECT_EQ(result.output, success_report);
    EXPECT_EQ(read_file(folder / "TRS80.ROM"), expected_sample_rom());
  }
}

// attrib +h, +s or both on TRS80.ROM: the new one has them too, and the
// archive bit, since its contents changed.
TEST_F(end_to_end, hidden_and_system_attributes_are_kept) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  const fs::path rom = in_program_dir("TRS80.ROM");
  constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  for (const DWORD attributes :
       {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM}, kept}) {
    SetFileAttributesW(rom.c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove(rom);
    write_file(rom, {'o', 'l', 'd'});
    ASSERT_NE(SetFileAttributesW(rom.c_str(), attributes), 0);
    const run_result result = run_by_full_path();
    EXPECT_EQ(result.status, 0) << attributes;
    EXPECT_EQ(read_file(rom), expected_sample_rom()) << attributes;
    const DWORD after = GetFileAttributesW(rom.c_str());
    EXPECT_EQ(after & kept, attributes);
    EXPECT_NE(after & FILE_ATTRIBUTE_ARCHIVE, 0u) << attributes;
    EXPECT_EQ(names_beside_program(),
              (std::set<std::string>{"MODELA.III", "TRS80.ROM"}));
  }
}

// A hard-linked TRS80.ROM is rewritten where it is: the other name shows
// the new image too.
TEST_F(end_to_end, success_keeps_every_hard_link_of_the_rom) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  write_file(in_program_dir("TRS80.ROM"), {'o', 'l', 'd'});
  fs::create_hard_link(in_program_dir("TRS80.ROM"),
                       in_program_dir("model3.rom"));
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  EXPECT_EQ(read_file(in_program_dir("model3.rom")), expected_sample_rom());
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"MODELA.III", "TRS80.ROM", "model3.rom"}));
}

}  // namespace
}  // namespace vanto::end_to_end_testing
