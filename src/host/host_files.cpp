#include "host_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vanto {

namespace fs = std::filesystem;

namespace {

// What the failed call's errno says, in the run's terms.
file_status status_of_errno() {
  switch (errno) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case EXDEV:
      return file_status::refused;
    case ENOSPC:
#if defined(EDQUOT)
    case EDQUOT:
#endif
    case EFBIG:
      return file_status::no_room;
    case EINTR:
      return file_status::interrupted;
    default:
      return file_status::failed;
  }
}

#if defined(_WIN32)

std::FILE* open_for_reading(const fs::path& path) {
  // The wide call, so that names outside the ANSI code page still open.
  return _wfopen(path.c_str(), L"rb");
}

int open_file(const fs::path& path, int flags) {
  int fd = -1;
  _wsopen_s(&fd, path.c_str(), flags | _O_BINARY, _SH_DENYNO,
            _S_IREAD | _S_IWRITE);
  return fd;
}

int create_new(const fs::path& path) {
  return open_file(path, _O_WRONLY | _O_CREAT | _O_EXCL);
}

int open_existing(const fs::path& path, bool) {
  return open_file(path, _O_RDWR);
}

bool writable(const fs::path& path) { return _waccess(path.c_str(), 2) == 0; }

// Windows's own count of a file's names; its stat always says one.
bool has_other_names(const fs::path& path) {
  const HANDLE file = CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool linked = GetFileInformationByHandle(file, &information) != 0 &&
                      information.nNumberOfLinks > 1;
  CloseHandle(file);
  return linked;
}

// The C runtime's counts are unsigned ints: a call moves at most 1 GiB.
unsigned io_part(std::size_t size) {
  return size > 0x40000000 ? 0x40000000u : static_cast<unsigned>(size);
}

long long read_some(int fd, std::uint8_t* into, std::size_t capacity) {
  return _read(fd, into, io_part(capacity));
}

long long write_some(int fd, const std::uint8_t* data, std::size_t size) {
  return _write(fd, data, io_part(size));
}

bool truncate_to(int fd, std::uint64_t length) {
  return _chsize_s(fd, static_cast<long long>(length)) == 0;
}
bool flush_to_disk(int fd) { return _commit(fd) == 0; }
bool close_fd(int fd) { return _close(fd) == 0; }
unsigned long process_number() { return GetCurrentProcessId(); }

// MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk.
file_status replace_file(const fs::path& from, const fs::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
    return file_status::ok;
  switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NOT_SAME_DEVICE:
      return file_status::refused;
    default:
      return file_status::failed;
  }
}

bool remove_file(const fs::path& path) { return DeleteFileW(path.c_str()); }

#else

std::FILE* open_for_reading(const fs::path& path) {
  return std::fopen(path.c_str(), "rb");
}

int open_file(const fs::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int create_new(const fs::path& path) {
  return open_file(path, O_WRONLY | O_CREAT | O_EXCL);
}

// A device or a FIFO may take writes only.
int open_existing(const fs::path& path, bool regular) {
  return open_file(path, regular ? O_RDWR : O_WRONLY);
}

// By the effective user, as the writes will be made.
bool writable(const fs::path& path) {
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

long long read_some(int fd, std::uint8_t* into, std::size_t capacity) {
  return ::read(fd, into, capacity);
}

long long write_some(int fd, const std::uint8_t* data, std::size_t size) {
  return ::write(fd, data, size);
}

bool truncate_to(int fd, std::uint64_t length) {
  return ::ftruncate(fd, static_cast<off_t>(length)) == 0;
}
bool flush_to_disk(int fd) { return ::fsync(fd) == 0; }
bool close_fd(int fd) { return ::close(fd) == 0; }
unsigned long process_number() {
  return static_cast<unsigned long>(::getpid());
}

// EPERM in a sticky folder: only the owner may replace the file.
file_status replace_file(const fs::path& from, const fs::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? file_status::ok
                                                    : status_of_errno();
}

bool remove_file(const fs::path& path) { return ::unlink(path.c_str()) == 0; }

#endif

// ASCII text as the host's own path characters.
fs::path::string_type native(const std::string& text) {
  return fs::path(text).native();
}

// Follows symbolic links to the entry that a write to `path` would reach.
// Returns `path` itself when it is no link; empty for a loop.
fs::path final_target(const fs::path& path) {
  fs::path target = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(target, error))) return target;
    const fs::path link = fs::read_symlink(target, error);
    if (error) return {};
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  return {};
}

}  // namespace

host_file_operations::host_file_operations(fs::path input_path,
                                           fs::path output_path,
                                           const interrupt_watch& interrupts)
    : input_path_(std::move(input_path)),
      output_path_(std::move(output_path)),
      interrupts_(interrupts) {}

host_file_operations::~host_file_operations() {
  close_input();
  for (int& fd : handles_)
    if (fd >= 0) close_fd(fd);
}

bool host_file_operations::open_input() {
  input_ = open_for_reading(input_path_);
  if (input_ == nullptr) return false;
  // POSIX opens a directory for reading; it is still no input file.
  std::error_code error;
  if (fs::is_directory(input_path_, error)) {
    close_input();
    return false;
  }
  return true;
}

read_result host_file_operations::read(std::uint8_t* into,
                                       std::size_t capacity) {
  if (interrupted()) return {0, true};
  const std::size_t count = std::fread(into, 1, capacity, input_);
  return {count, count < capacity && std::ferror(input_) != 0};
}

void host_file_operations::close_input() {
  if (input_ == nullptr) return;
  std::fclose(input_);  // read only: nothing to lose if this fails
  input_ = nullptr;
}

file_status host_file_operations::describe_target(target_description& target) {
  target = {};
  target_path_ = final_target(output_path_);
  // A loop of links names no file that can be written.
  if (target_path_.empty()) return file_status::failed;
  std::error_code error;
  const fs::file_status status = fs::status(target_path_, error);
  if (error && status.type() != fs::file_type::not_found)
    return file_status::failed;
  if (!fs::exists(status)) return file_status::ok;
  target.kind = fs::is_regular_file(status) ? target_kind::regular
                : fs::is_directory(status)  ? target_kind::directory
                                            : target_kind::other;
  target_regular_ = target.kind == target_kind::regular;
  target.writable = writable(target_path_);
  target.is_input = fs::equivalent(input_path_, target_path_, error);
  if (!target_regular_) return file_status::ok;
#if defined(_WIN32)
  target.linked = has_other_names(target_path_);
#else
  struct stat facts {};
  if (::stat(target_path_.c_str(), &facts) == 0) {
    target.linked = facts.st_nlink > 1;
    target_mode_ = facts.st_mode & 07777;
    target_owner_ = facts.st_uid;
    target_group_ = facts.st_gid;
  }
#endif
  return file_status::ok;
}

// Runs here leave nothing that a later one could tell apart from a live
// run's file yet.
file_status host_file_operations::find_leftover(unsigned, leftover& found) {
  found = {};
  return file_status::ok;
}

// The new file and a backup go beside the target, in its folder, so that
// the renames that put them in place stay on one file system. Native
// strings throughout: a wide name must not pass through a narrow one on
// Windows.
fs::path host_file_operations::run_file_path(unsigned attempt,
                                             const char* extension) const {
  std::string suffix = ".";
  suffix.append(std::to_string(process_number()));
  suffix.append(".");
  suffix.append(std::to_string(attempt));
  suffix.append(extension);
  fs::path::string_type name = native(".");
  name += target_path_.filename().native();
  name += native(suffix);
  return target_path_.parent_path() / name;
}

file_status host_file_operations::create_exclusive(unsigned attempt) {
  new_path_ = run_file_path(attempt, ".new");
  handle_of(file_role::new_file) = create_new(new_path_);
  if (handle_of(file_role::new_file) >= 0) return file_status::ok;
  return errno == EEXIST ? file_status::exists : status_of_errno();
}

file_status host_file_operations::name_backup(unsigned attempt) {
  backup_path_ = run_file_path(attempt, ".old");
  std::error_code error;
  return fs::exists(fs::symlink_status(backup_path_, error))
             ? file_status::exists
             : file_status::ok;
}

file_status host_file_operations::copy_target_identity() {
#if defined(_WIN32)
  return file_status::ok;  // a rename over the target keeps its attributes
#else
  const int fd = handle_of(file_role::new_file);
  // open() applied the umask; the replaced file keeps its own bits.
  if (::fchmod(fd, static_cast<mode_t>(target_mode_)) != 0)
    return status_of_errno();
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) return status_of_errno();
  if (facts.st_uid == target_owner_ && facts.st_gid == target_group_)
    return file_status::ok;
  // Only root may give a file away; anyone else is refused here.
  if (::fchown(fd, static_cast<uid_t>(target_owner_),
               static_cast<gid_t>(target_group_)) != 0)
    return errno == EPERM ? file_status::refused : status_of_errno();
  // A change of owner clears the set-user and set-group bits.
  return ::fchmod(fd, static_cast<mode_t>(target_mode_)) == 0
             ? file_status::ok
             : status_of_errno();
#endif
}

file_status host_file_operations::open_target() {
  handle_of(file_role::target) = open_existing(target_path_, target_regular_);
  return handle_of(file_role::target) >= 0 ? file_status::ok
                                           : status_of_errno();
}

file_status host_file_operations::read(file_role role, std::uint8_t* into,
                                       std::size_t capacity,
                                       std::size_t& count) {
  for (;;) {
    const long long got = read_some(handle_of(role), into, capacity);
    if (got >= 0) {
      count = static_cast<std::size_t>(got);
      return file_status::ok;
    }
    if (errno != EINTR) return status_of_errno();
    if (interrupted()) return file_status::interrupted;
  }
}

file_status host_file_operations::write(file_role role,
                                        const std::uint8_t* data,
                                        std::size_t size) {
  while (size > 0) {
    const long long wrote = write_some(handle_of(role), data, size);
    if (wrote < 0 && errno == EINTR) {
      if (interrupted()) return file_status::interrupted;
      continue;
    }
    if (wrote <= 0) return file_status::failed;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return file_status::ok;
}

file_status host_file_operations::set_length(file_role role,
                                             std::size_t length) {
  return truncate_to(handle_of(role), length) ? file_status::ok
                                              : status_of_errno();
}

file_status host_file_operations::sync(file_role role) {
  if (flush_to_disk(handle_of(role))) return file_status::ok;
  return errno == EINVAL ? file_status::not_supported : status_of_errno();
}

file_status host_file_operations::close(file_role role) {
  int& fd = handle_of(role);
  const bool closed = close_fd(fd);
  if (closed) fd = -1;
  return closed ? file_status::ok : status_of_errno();
}

file_status host_file_operations::rename(file_role from, file_role to) {
  return replace_file(path_of(from), path_of(to));
}

file_status host_file_operations::remove(file_role role) {
  return remove_file(path_of(role)) ? file_status::ok : status_of_errno();
}

// The rename itself reaches the disk only with its folder; Windows's
// MOVEFILE_WRITE_THROUGH did that already.
file_status host_file_operations::sync_folder() {
#if defined(_WIN32)
  return file_status::ok;
#else
  const fs::path folder = target_path_.parent_path();
  const int fd = open_file(folder.empty() ? fs::path(".") : folder,
                           O_RDONLY | O_DIRECTORY);
  if (fd < 0) return status_of_errno();
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced ? file_status::ok : file_status::failed;
#endif
}

const fs::path& host_file_operations::path_of(file_role role) const {
  switch (role) {
    case file_role::new_file:
      return new_path_;
    case file_role::backup:
      return backup_path_;
    case file_role::leftover:  // none is found yet
    case file_role::target:
      break;
  }
  return target_path_;
}

int& host_file_operations::handle_of(file_role role) {
  return handles_[static_cast<std::size_t>(role)];
}

}  // namespace vanto
