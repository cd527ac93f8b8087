// The hosted file operations on Windows, through the C runtime's
// descriptors and the wide calls of the system.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "file_attributes.h"
#include "host_files.h"
#include "host_system.h"
#include "link_chain.h"

namespace vanto {

namespace fs = std::filesystem;
using namespace host_system;

namespace {

static_assert(FILE_ATTRIBUTE_READONLY == attribute_read_only &&
              FILE_ATTRIBUTE_HIDDEN == attribute_hidden &&
              FILE_ATTRIBUTE_SYSTEM == attribute_system &&
              FILE_ATTRIBUTE_ARCHIVE == attribute_archive &&
              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED ==
                  attribute_not_content_indexed);

int open_file(const fs::path& path, int flags) {
  int fd = -1;
  _wsopen_s(&fd, path.c_str(), flags | _O_BINARY, _SH_DENYNO,
            _S_IREAD | _S_IWRITE);
  return fd;
}

// The C runtime's counts are unsigned ints: a call moves at most 1 GiB.
unsigned io_part(std::size_t size) {
  return size > 0x40000000 ? 0x40000000u : static_cast<unsigned>(size);
}

// What a failed call of the system says, in the run's terms.
file_status status_of(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NOT_SAME_DEVICE:
    case ERROR_WRITE_PROTECT:
      return file_status::refused;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return file_status::no_room;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    default:
      return file_status::failed;
  }
}

file_status status_of_last_error() { return status_of(GetLastError()); }

// A look at one name through std::filesystem, which reads Windows's
// symbolic links (and wine's).
class windows_link_looks final : public link_looks<wchar_t> {
 public:
  link_look look(const wchar_t* path, wchar_t* text, std::size_t capacity,
                 std::size_t& length) override {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found) return link_look::absent;
    if (error) return link_look::failed;
    if (!fs::is_symlink(status)) return link_look::entry;
    const fs::path link = fs::read_symlink(path, error);
    if (error || link.native().size() > capacity) return link_look::failed;
    length = link.native().copy(text, capacity);
    return link_look::link;
  }
};

// The entry that a write to `path` reaches through symbolic links, the
// link of that name staying; empty when a look fails or the links loop.
fs::path final_target(const fs::path& path) {
  // The longest path the wide calls take.
  std::wstring end(32768, L'\0');
  std::wstring link(32768, L'\0');
  if (path.native().size() >= end.size()) return {};
  path.native().copy(end.data(), path.native().size());
  windows_link_looks looks;
  const link_chain_end found =
      follow_link_chain<wchar_t>(looks, end.data(), end.size(), link.data(),
                                 link.size(), windows_path_rules);
  if (found != link_chain_end::entry && found != link_chain_end::absent)
    return {};
  end.resize(std::char_traits<wchar_t>::length(end.c_str()));
  return end;
}

}  // namespace

// The wide call, so that names outside the ANSI code page still open; a
// directory does not open.
int host_system::open_for_reading(const fs::path& path) {
  return open_file(path, _O_RDONLY);
}

int host_system::create_new(const fs::path& path) {
  return open_file(path, _O_WRONLY | _O_CREAT | _O_EXCL);
}

int host_system::open_existing(const fs::path& path, bool) {
  return open_file(path, _O_RDWR);
}

long long host_system::read_some(int fd, std::uint8_t* into,
                                 std::size_t capacity) {
  return _read(fd, into, io_part(capacity));
}

long long host_system::write_some(int fd, const std::uint8_t* data,
                                  std::size_t size) {
  return _write(fd, data, io_part(size));
}

bool host_system::truncate_to(int fd, std::uint64_t length) {
  return _chsize_s(fd, static_cast<long long>(length)) == 0;
}

bool host_system::flush_to_disk(int fd) { return _commit(fd) == 0; }

bool host_system::seek_to_start(int fd) {
  return _lseeki64(fd, 0, SEEK_SET) == 0;
}

int host_system::duplicate(int fd) { return _dup(fd); }

// The runtime frees its descriptor even when CloseHandle fails.
bool host_system::close_fd(int fd) { return _close(fd) == 0; }

unsigned long host_system::process_number() { return GetCurrentProcessId(); }

// MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk.
file_status host_system::replace_file(const fs::path& from,
                                      const fs::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
    return file_status::ok;
  return status_of_last_error();
}

file_status host_system::remove_file(const fs::path& path) {
  return DeleteFileW(path.c_str()) != 0 ? file_status::ok
                                        : status_of_last_error();
}

// One look, through a handle that follows links as a write would: its
// attributes, its count of names (Windows's stat always says one) and its
// file index, which tells whether it is the input.
file_status host_file_operations::describe_target(target_description& target) {
  target = {};
  target_ = {};
  target_path_ = final_target(output_path_);
  if (target_path_.empty()) return file_status::failed;
  const HANDLE file =
      CreateFileW(target_path_.c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return status_of(error);
    target_.described = true;
    return file_status::ok;
  }
  BY_HANDLE_FILE_INFORMATION facts{};
  const bool looked = GetFileInformationByHandle(file, &facts) != 0;
  CloseHandle(file);
  BY_HANDLE_FILE_INFORMATION input{};
  if (!looked ||
      (input_ >= 0 &&
       GetFileInformationByHandle(
           reinterpret_cast<HANDLE>(_get_osfhandle(input_)), &input) == 0))
    return status_of(GetLastError());
  const DWORD attributes = facts.dwFileAttributes;
  target.kind =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? target_kind::directory
      : (attributes & FILE_ATTRIBUTE_DEVICE) != 0  ? target_kind::other
                                                   : target_kind::regular;
  target.writable = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
  target.linked = facts.nNumberOfLinks > 1;
  target.is_input = input_ >= 0 &&
                    facts.dwVolumeSerialNumber == input.dwVolumeSerialNumber &&
                    facts.nFileIndexHigh == input.nFileIndexHigh &&
                    facts.nFileIndexLow == input.nFileIndexLow;
  target_.regular = target.kind == target_kind::regular;
  target_.mode = attributes;
  target_.described = true;
  return file_status::ok;
}

namespace {

// Of the process's token: the user the run runs as (TokenUser), or the
// owner its new files get (TokenOwner: the Administrators group, for an
// elevated administrator); no SID where it cannot be told.
struct token_user {
  std::unique_ptr<std::uint8_t[]> data;
  TOKEN_INFORMATION_CLASS kind = TokenUser;
  PSID sid() const {
    if (!data) return nullptr;
    return kind == TokenUser
               ? reinterpret_cast<TOKEN_USER*>(data.get())->User.Sid
               : reinterpret_cast<TOKEN_OWNER*>(data.get())->Owner;
  }
};

token_user running_user(TOKEN_INFORMATION_CLASS kind = TokenUser) {
  token_user user;
  user.kind = kind;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0)
    return user;
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  if (size > 0) {
    user.data = std::make_unique<std::uint8_t[]>(size);
    if (GetTokenInformation(token, kind, user.data.get(), size, &size) == 0)
      user.data.reset();
  }
  CloseHandle(token);
  return user;
}

// Whether a file's owner is the run's user, or the owner this run's own
// files get.
bool is_runs_own(PSID owner) {
  if (owner == nullptr) return false;
  for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
    const token_user user = running_user(kind);
    if (user.sid() != nullptr && EqualSid(owner, user.sid()) != 0) return true;
  }
  return false;
}

HANDLE handle_of_fd(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// What a failed CreateFileW says, as errno for the shared part.
void set_errno_of(DWORD error) {
  switch (status_of(error)) {
    case file_status::no_room:
      errno = ENOSPC;
      break;
    case file_status::refused:
      errno = EACCES;
      break;
    default:
      errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
                  ? EEXIST
                  : EIO;
  }
}

// A journal for this user alone: a security descriptor whose one entry
// grants the running user all access, none inherited from the folder.
int create_private(const fs::path& path) {
  const token_user user = running_user();
  LPWSTR sid_text = nullptr;
  if (user.sid() == nullptr ||
      ConvertSidToStringSidW(user.sid(), &sid_text) == 0) {
    errno = EACCES;
    return -1;
  }
  const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid_text) + L")";
  LocalFree(sid_text);
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(
          sddl.c_str(), SDDL_REVISION_1, &security.lpSecurityDescriptor,
          nullptr) == 0) {
    errno = EACCES;
    return -1;
  }
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD error = GetLastError();
  LocalFree(security.lpSecurityDescriptor);
  if (file == INVALID_HANDLE_VALUE) {
    set_errno_of(error);
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR);
  if (fd < 0) CloseHandle(file);
  return fd;
}

}  // namespace

// The run's files are open without delete sharing from their creation:
// that is their lock, which a cleanup meets as a sharing violation. A
// second descriptor holds it while the core closes and opens the file.
// The new file is for this user alone until share_like_target: no one else
// opens or changes it while it is written.
file_status host_file_operations::create_new_file() {
  int& fd = handle_of(file_role::new_file);
  fd = create_private(new_path_);
  if (fd < 0) return errno == EEXIST ? file_status::exists : status_of_errno();
  new_lock_ = duplicate(fd);
  if (new_lock_ >= 0) return file_status::ok;
  return undo_creation(fd, &new_path_);
}

file_status host_file_operations::undo_creation(int& fd, const fs::path* name) {
  const file_status failure = status_of_errno();
  _close(fd);
  fd = -1;
  if (name != nullptr) DeleteFileW(name->c_str());
  return failure;
}

file_status host_file_operations::name_new_file() { return file_status::ok; }

// No one renames or removes a file that is open without delete sharing,
// this run included: its lock goes first. The leftover's own opening
// shares deletion.
void host_file_operations::before_name_change(file_role role) {
  if (role == file_role::new_file) release_new_file();
  if (role == file_role::journal) release_journal();
}

void host_file_operations::release_new_file() {
  if (new_lock_ >= 0) _close(new_lock_);  // a lock only: nothing to lose
  new_lock_ = -1;
}

void host_file_operations::release_journal() {
  if (journal_lock_ >= 0) _close(journal_lock_);  // a lock only
  journal_lock_ = -1;
}

void host_file_operations::release_leftover() {
  if (leftover_lock_ >= 0) _close(leftover_lock_);  // a lock only
  leftover_lock_ = -1;
}

// For this user alone, and locked as the new file is.
file_status host_file_operations::create_journal_file() {
  int& fd = handle_of(file_role::journal);
  fd = create_private(journal_path_);
  if (fd < 0) return errno == EEXIST ? file_status::exists : status_of_errno();
  journal_lock_ = duplicate(fd);
  if (journal_lock_ >= 0) return file_status::ok;
  return undo_creation(fd, &journal_path_);
}

file_status host_file_operations::look_at(file_role role, file_facts& facts) {
  const int fd = role == file_role::leftover ? leftover_lock_ : handle_of(role);
  if (fd < 0) return file_status::failed;
  const HANDLE file = handle_of_fd(fd);
  BY_HANDLE_FILE_INFORMATION seen{};
  if (GetFileInformationByHandle(file, &seen) == 0)
    return status_of_last_error();
  facts.device = seen.dwVolumeSerialNumber;
  facts.file_id = std::uint64_t{seen.nFileIndexHigh} << 32 | seen.nFileIndexLow;
  facts.size = std::uint64_t{seen.nFileSizeHigh} << 32 | seen.nFileSizeLow;
  facts.links = seen.nNumberOfLinks;
  facts.regular = (seen.dwFileAttributes &
                   (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                    FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  facts.users_own =
      GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                      nullptr, nullptr, nullptr,
                      &descriptor) == ERROR_SUCCESS &&
      is_runs_own(owner);
  if (descriptor != nullptr) LocalFree(descriptor);
  // Windows has no mode bits: a journal's own descriptor gives its user
  // alone access, and its owner is what tells.
  facts.private_mode = facts.users_own;
  return file_status::ok;
}

file_status host_file_operations::list_run_files() {
  run_files_.clear();
  run_journals_.clear();
  const fs::path folder = target_path_.parent_path();
  const std::wstring target_name = target_path_.filename().native();
  WIN32_FIND_DATAW entry{};
  const HANDLE listing =
      FindFirstFileW((folder / (L"." + target_name + L".*")).c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_ACCESS_DENIED
               ? file_status::ok
               : status_of(error);
  }
  do {
    unsigned long process = 0;
    bool journal = false;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        is_run_file_name<wchar_t>(entry.cFileName, target_name, process,
                                  journal))
      (journal ? run_journals_ : run_files_)
          .push_back(folder / entry.cFileName);
  } while (FindNextFileW(listing, &entry) != 0);
  FindClose(listing);
  return file_status::ok;
}

// A file of a run that is gone: one that opens for deletion, which no
// live run's file does (it is open without delete sharing). The process
// number in its name proves nothing: a fresh wineserver gives every first
// process the same one.
bool host_file_operations::take_run_file(std::uint64_t& size) {
  release_leftover();
  const HANDLE file = CreateFileW(
      leftover_path_.c_str(), GENERIC_READ | DELETE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER length{};
  const int fd =
      GetFileSizeEx(file, &length) != 0
          ? _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY)
          : -1;
  if (fd < 0) {
    CloseHandle(file);
    return false;
  }
  leftover_lock_ = fd;
  size = static_cast<std::uint64_t>(length.QuadPart);
  return true;
}

// A rename over the target gives TRS80.ROM the new file's attributes: the
// hidden and system ones of the earlier file are set on it first.
file_status host_file_operations::copy_target_identity() {
  if (!target_.described) return file_status::failed;
  // A read-only target is never replaced: it is not writable.
  const DWORD wanted = attributes_of_replacement(target_.mode);
  return SetFileAttributesW(new_path_.c_str(), wanted) != 0
             ? file_status::ok
             : status_of_last_error();
}

// The earlier TRS80.ROM's ACL, with its control flags and inherited
// entries, is copied as it is (SetFileSecurityW stores what it is given):
// in the same folder it is the very ACL the earlier file had. With no
// earlier file, an empty ACL open to the folder's inheritable entries is
// set through SetNamedSecurityInfoW, which adds them: what a plain
// program's new file there gets.
file_status host_file_operations::share_like_target() {
  if (target_.regular) {
    PSECURITY_DESCRIPTOR earlier = nullptr;
    const DWORD error = GetNamedSecurityInfoW(
        target_path_.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
        nullptr, nullptr, nullptr, nullptr, &earlier);
    if (error != ERROR_SUCCESS) return status_of(error);
    const bool set = SetFileSecurityW(new_path_.c_str(),
                                      DACL_SECURITY_INFORMATION, earlier) != 0;
    const DWORD set_error = GetLastError();
    LocalFree(earlier);
    return set ? file_status::ok : status_of(set_error);
  }
  ACL empty{};
  if (InitializeAcl(&empty, sizeof empty, ACL_REVISION) == 0)
    return status_of_last_error();
  const DWORD error = SetNamedSecurityInfoW(
      const_cast<wchar_t*>(new_path_.c_str()), SE_FILE_OBJECT,
      DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, &empty, nullptr);
  return error == ERROR_SUCCESS ? file_status::ok : status_of(error);
}

// MOVEFILE_WRITE_THROUGH put the rename on the disk already.
file_status host_file_operations::sync_folder() { return file_status::ok; }

}  // namespace vanto
