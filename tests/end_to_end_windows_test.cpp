// Runs the built program in scratch directories, as a user would: the
// cases of Windows (under wine in the cross build).
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "host_files.h"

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

// A file's discretionary ACL as SDDL text, its protection flag included;
// empty when it cannot be read.
std::wstring access_of(const fs::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return {};
  LPWSTR text = nullptr;
  std::wstring sddl;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
          nullptr) != 0) {
    sddl = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return sddl;
}

// The running process's token user, whose SID lives in these bytes.
std::vector<std::uint8_t> running_token_user() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  std::vector<std::uint8_t> data(512);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, data.data(),
                      static_cast<DWORD>(data.size()), &size);
  CloseHandle(token);
  return data;
}

PSID user_of(std::vector<std::uint8_t>& token_user) {
  return reinterpret_cast<TOKEN_USER*>(token_user.data())->User.Sid;
}

std::wstring running_user_sid() {
  std::vector<std::uint8_t> token_user = running_token_user();
  LPWSTR text = nullptr;
  ConvertSidToStringSidW(user_of(token_user), &text);
  std::wstring sid = text != nullptr ? text : L"";
  LocalFree(text);
  return sid;
}

// Whether every entry of a file's ACL allows, and allows only this user
// (or the system itself, which wine's mapping of a file's mode adds).
bool grants_the_user_alone(const fs::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  std::vector<std::uint8_t> token_user = running_token_user();
  const PSID user = user_of(token_user);
  bool alone = dacl != nullptr && dacl->AceCount > 0;
  bool user_seen = false;
  for (DWORD index = 0; alone && index < dacl->AceCount; ++index) {
    void* entry = nullptr;
    GetAce(dacl, index, &entry);
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    const bool is_user = EqualSid(sid, user) != 0;
    user_seen = user_seen || is_user;
    alone = allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
            (is_user || IsWellKnownSid(sid, WinLocalSystemSid) != 0);
  }
  LocalFree(descriptor);
  return alone && user_seen;
}

bool set_access_of(const fs::path& path, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(
          sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr) == 0)
    return false;
  const bool set = SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION,
                                    descriptor) != 0;
  LocalFree(descriptor);
  return set;
}

// While the new image is written, its file grants this user alone; just
// before it takes TRS80.ROM's name, it grants what the earlier TRS80.ROM
// did (here: everyone may read it).
// wine keeps no ACL of a file's own: it shows and sets the file's mode, so
// that the ACLs here are those a mode can hold.
TEST_F(end_to_end, new_file_is_the_users_alone_until_it_is_shared) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  const fs::path rom = in_program_dir("TRS80.ROM");
  write_file(rom, {'o', 'l', 'd'});
  const std::wstring user = running_user_sid();
  ASSERT_FALSE(user.empty());
  const std::wstring earlier = L"D:P(A;;FA;;;" + user + L")(A;;FR;;;WD)";
  ASSERT_TRUE(set_access_of(rom, earlier));
  const std::wstring seen_earlier = access_of(rom);
  ASSERT_FALSE(seen_earlier.empty());

  interrupt_watch interrupts;
  host_file_operations files(in_program_dir("MODELA.III"), rom, interrupts);
  ASSERT_TRUE(files.open_input());
  target_description target;
  ASSERT_EQ(files.describe_target(target), file_status::ok);
  ASSERT_EQ(files.create_exclusive(0), file_status::ok);
  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(program_dir()))
    if (entry.path().extension() == ".new") made.push_back(entry.path());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(grants_the_user_alone(made[0])) << access_of(made[0]);
  ASSERT_EQ(files.close(file_role::new_file), file_status::ok);
  ASSERT_EQ(files.share_like_target(), file_status::ok);
  EXPECT_EQ(access_of(made[0]), seen_earlier);
  EXPECT_EQ(files.remove(file_role::new_file), file_status::ok);
  files.close_input();
}

// After a run, TRS80.ROM grants exactly what the earlier one did, or with
// none, what any plain program's new file in that folder gets.
TEST_F(end_to_end, rom_grants_what_the_earlier_one_or_a_plain_file_did) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  const fs::path rom = in_program_dir("TRS80.ROM");
  const fs::path plain = in_program_dir("plain.bin");
  write_file(plain, {'p'});
  EXPECT_EQ(run_by_full_path().status, 0);
  EXPECT_EQ(access_of(rom), access_of(plain)) << "no earlier TRS80.ROM";

  const std::wstring user = running_user_sid();
  std::set<std::wstring> seen;
  for (const std::wstring& earlier :
       {L"D:P(A;;FA;;;" + user + L")",
        L"D:P(A;;FA;;;" + user + L")(A;;FR;;;WD)",
        L"D:(A;;FA;;;" + user + L")(A;;FRFW;;;BU)",
        L"D:(A;;FA;;;SY)(A;;FA;;;" + user + L")(A;;0x1200a9;;;WD)"}) {
    ASSERT_TRUE(set_access_of(rom, earlier));
    const std::wstring seen_earlier = access_of(rom);
    seen.insert(seen_earlier);
    const run_result result = run_by_full_path();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(rom), expected_sample_rom());
    EXPECT_EQ(access_of(rom), seen_earlier);
  }
  EXPECT_GT(seen.size(), 1u) << "the ACLs set could not be told apart";
}

}  // namespace
}  // namespace vanto::end_to_end_testing
