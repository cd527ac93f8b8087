#include "host_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <new>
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

#if defined(_WIN32)

std::FILE* open_for_reading(const fs::path& path) {
  // The wide call, so that names outside the ANSI code page still open.
  return _wfopen(path.c_str(), L"rb");
}

int open_existing_for_writing(const fs::path& path, bool truncate) {
  int fd = -1;
  _wsopen_s(&fd, path.c_str(),
            _O_WRONLY | _O_BINARY | (truncate ? _O_TRUNC : 0), _SH_DENYNO,
            _S_IREAD | _S_IWRITE);
  return fd;
}

int create_new(const fs::path& path, fs::perms) {
  int fd = -1;
  _wsopen_s(&fd, path.c_str(), _O_WRONLY | _O_BINARY | _O_CREAT | _O_EXCL,
            _SH_DENYNO, _S_IREAD | _S_IWRITE);
  return fd;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const unsigned part =
        size > 0x40000000 ? 0x40000000u : static_cast<unsigned>(size);
    const int wrote = _write(fd, data, part);
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

bool flush_to_disk(int fd, bool) { return _commit(fd) == 0; }
bool close_fd(int fd) { return _close(fd) == 0; }
unsigned long process_number() { return GetCurrentProcessId(); }

bool replace_file(const fs::path& from, const fs::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void sync_directory(const fs::path&) {}  // MOVEFILE_WRITE_THROUGH did it

#else

std::FILE* open_for_reading(const fs::path& path) {
  return std::fopen(path.c_str(), "rb");
}

int open_existing_for_writing(const fs::path& path, bool truncate) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (truncate ? O_TRUNC : 0));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int create_new(const fs::path& path, fs::perms mode) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // open() applies the umask; a replaced TRS80.ROM keeps its own bits.
  if (fd >= 0 && mode != fs::perms::unknown &&
      ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return -1;
  }
  return fd;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// A device or a FIFO written in place may not sync; only a file must.
bool flush_to_disk(int fd, bool regular_file) {
  return ::fsync(fd) == 0 || (!regular_file && errno == EINVAL);
}

bool close_fd(int fd) { return ::close(fd) == 0; }
unsigned long process_number() {
  return static_cast<unsigned long>(::getpid());
}

bool replace_file(const fs::path& from, const fs::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

// The rename itself reaches the disk only with its directory. TRS80.ROM is
// complete under one name or the other whatever happens here, so a failure
// has nothing to undo and is not reported.
void sync_directory(const fs::path& directory) {
  const int fd = ::open(directory.empty() ? "." : directory.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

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

host_rom_files::host_rom_files(fs::path input_path, fs::path output_path)
    : input_path_(std::move(input_path)),
      output_path_(std::move(output_path)) {}

host_rom_files::~host_rom_files() {
  close_input();
  discard_output();
}

bool host_rom_files::open_input() {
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

bool host_rom_files::create_output() {
  // Writing over the input would destroy it before it is read.
  std::error_code error;
  if (fs::equivalent(input_path_, output_path_, error)) return false;
  try {
    target_path_ = final_target(output_path_);
    if (target_path_.empty()) return false;
    const fs::file_status status = fs::status(target_path_, error);
    if (!fs::exists(status)) return create_replacement(fs::perms::unknown);
    if (fs::is_directory(status)) return false;
    if (!fs::is_regular_file(status)) {
      // A device or a FIFO cannot be replaced: it is written in place.
      output_ = open_existing_for_writing(target_path_, true);
      return output_ >= 0;
    }
    // The replacement must not succeed where a write in place would not.
    const int probe = open_existing_for_writing(target_path_, false);
    if (probe < 0) return false;
    close_fd(probe);  // nothing was written through it
    return create_replacement(status.permissions());
  } catch (const std::bad_alloc&) {
    return false;  // no room even for the name of the new file
  }
}

// The new file goes beside the target, in the same directory, so that the
// rename that puts it in place stays on one file system. `mode` is the
// replaced file's, or unknown when there is none.
bool host_rom_files::create_replacement(fs::perms mode) {
  // Native strings throughout: a wide name must not pass through a narrow
  // one on Windows.
  fs::path::string_type stem = native(".");
  stem += target_path_.filename().native();
  stem += native(".");
  stem += native(std::to_string(process_number()));
  stem += native(".");
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path::string_type name = stem;
    name += native(std::to_string(attempt));
    name += native(".new");
    const fs::path candidate = target_path_.parent_path() / name;
    output_ = create_new(candidate, mode);
    if (output_ >= 0) {
      new_path_ = candidate;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

read_result host_rom_files::read(std::uint8_t* into, std::size_t capacity) {
  const std::size_t count = std::fread(into, 1, capacity, input_);
  return {count, count < capacity && std::ferror(input_) != 0};
}

bool host_rom_files::write(const std::uint8_t* data, std::size_t size) {
  return write_all(output_, data, size);
}

void host_rom_files::close_input() {
  if (input_ == nullptr) return;
  std::fclose(input_);  // read only: nothing to lose if this fails
  input_ = nullptr;
}

bool host_rom_files::close_output() {
  const bool flushed = flush_to_disk(output_, !new_path_.empty());
  const bool closed = close_fd(output_);
  output_ = -1;
  return flushed && closed;
}

bool host_rom_files::put_output_in_place() {
  if (new_path_.empty()) return true;  // written in place
  if (!replace_file(new_path_, target_path_)) return false;
  new_path_.clear();
  sync_directory(target_path_.parent_path());
  return true;
}

void host_rom_files::discard_output() {
  // Called after a failure that is reported anyway: what is cleaned up
  // here has nothing left to report.
  if (output_ >= 0) close_fd(output_);
  output_ = -1;
  if (!new_path_.empty()) {
    std::error_code error;
    fs::remove(new_path_, error);
    new_path_.clear();
  }
}

}  // namespace vanto
