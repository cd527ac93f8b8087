// The hosted file operations on Windows, through the C runtime's
// descriptors and the wide calls of the system.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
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

int host_system::open_run_file(const fs::path& path) {
  return open_file(path, _O_RDONLY);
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
  if (!looked || input_ < 0 ||
      GetFileInformationByHandle(
          reinterpret_cast<HANDLE>(_get_osfhandle(input_)), &input) == 0)
    return status_of(GetLastError());
  const DWORD attributes = facts.dwFileAttributes;
  target.kind =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? target_kind::directory
      : (attributes & FILE_ATTRIBUTE_DEVICE) != 0  ? target_kind::other
                                                   : target_kind::regular;
  target.writable = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
  target.linked = facts.nNumberOfLinks > 1;
  target.is_input = facts.dwVolumeSerialNumber == input.dwVolumeSerialNumber &&
                    facts.nFileIndexHigh == input.nFileIndexHigh &&
                    facts.nFileIndexLow == input.nFileIndexLow;
  target_.regular = target.kind == target_kind::regular;
  target_.mode = attributes;
  target_.described = true;
  return file_status::ok;
}

file_status host_file_operations::create_new_file() {
  int& fd = handle_of(file_role::new_file);
  fd = create_new(new_path_);
  if (fd >= 0) return file_status::ok;
  return errno == EEXIST ? file_status::exists : status_of_errno();
}

// Named from the start; while open, it cannot be deleted (no
// FILE_SHARE_DELETE), and a cleanup asks whether its process is gone.
file_status host_file_operations::name_new_file() { return file_status::ok; }
void host_file_operations::release_new_file() {}
void host_file_operations::release_leftover() {}
void host_file_operations::release_journal() {}

// As the new file: a cleanup asks whether its process is gone.
file_status host_file_operations::create_journal_file() {
  int& fd = handle_of(file_role::journal);
  fd = create_new(journal_path_);
  if (fd >= 0) return file_status::ok;
  return errno == EEXIST ? file_status::exists : status_of_errno();
}

bool host_system::process_running(unsigned long process) {
  if (process == 0 || process == GetCurrentProcessId()) return true;
  const HANDLE running =
      OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process));
  // No such process at all; access denied means one that runs.
  if (running == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  // A process that ended but whose handle someone holds has signalled.
  const bool ended = WaitForSingleObject(running, 0) == WAIT_OBJECT_0;
  CloseHandle(running);
  return !ended;
}

// A new file whose process is gone.
file_status host_file_operations::find_leftover(unsigned passed,
                                                leftover& found) {
  found = {};
  if (!target_.described) return file_status::failed;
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
                                  journal) &&
        !process_running(process) && passed-- == 0) {
      leftover_path_ = folder / entry.cFileName;
      found = {true, journal ? leftover_kind::journal : leftover_kind::new_file,
               static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32 |
                   entry.nFileSizeLow};
      break;
    }
  } while (FindNextFileW(listing, &entry) != 0);
  FindClose(listing);
  return file_status::ok;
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

// MOVEFILE_WRITE_THROUGH put the rename on the disk already.
file_status host_file_operations::sync_folder() { return file_status::ok; }

}  // namespace vanto
