// The part of the hosted file operations that POSIX and Windows share.
#include "host_files.h"

#include <cerrno>
#include <string>

#include "host_system.h"

namespace vanto {

namespace fs = std::filesystem;
using namespace host_system;

file_status host_system::status_of_errno() {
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
    // EINTR too: a call cut short by a stop the user asked for is told as
    // a stop by the run, which asks interrupted() after every step; one
    // that no stop caused (a signal of no concern to the run, a file
    // system's own) is a failure, not a stop.
    default:
      return file_status::failed;
  }
}

namespace {

// ASCII text as the host's own path characters.
fs::path::string_type native(const std::string& text) {
  return fs::path(text).native();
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
  release_new_file();
  release_journal();
  release_leftover();
}

bool host_file_operations::open_input() {
  // A FIFO opens only once a writer comes; a stop asked meanwhile ends
  // the wait.
  input_ =
      static_cast<int>(retried([&] { return open_for_reading(input_path_); }));
  return input_ >= 0;
}

read_result host_file_operations::read(std::uint8_t* into,
                                       std::size_t capacity) {
  if (interrupted()) return {0, true};
  const long long got =
      retried([&] { return read_some(input_, into, capacity); });
  if (got < 0) return {0, true};
  return {static_cast<std::size_t>(got), false};
}

void host_file_operations::close_input() {
  if (input_ < 0) return;
  close_fd(input_);  // read only: nothing to lose if this fails
  input_ = -1;
}

// The new file goes beside the target, in its folder, so that the rename
// that puts it in place stays on one file system. Native strings
// throughout: a wide name must not pass through a narrow one on Windows.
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
  if (!target_.described) return file_status::failed;
  new_path_ = run_file_path(attempt, ".new");
  return create_new_file();
}

file_status host_file_operations::create_journal(unsigned attempt) {
  if (!target_.described) return file_status::failed;
  journal_path_ = run_file_path(attempt, ".journal");
  return create_journal_file();
}

// Through the descriptor that holds the file's lock: the file created or
// found, never what its name may lead to by now.
file_status host_file_operations::open_to_read(file_role role) {
  const int lock = role == file_role::leftover ? leftover_lock_ : journal_lock_;
  if (lock < 0) return file_status::failed;
  int& fd = handle_of(role);
  fd = duplicate(lock);
  if (fd < 0) return status_of_errno();
  return rewind(role);
}

// As UTF-8, whatever the system's own characters.
std::size_t host_file_operations::file_name(file_role role, char* into,
                                            std::size_t capacity) {
  const std::u8string name = path_of(role).filename().u8string();
  if (name.size() > capacity) return 0;
  for (std::size_t at = 0; at < name.size(); ++at)
    into[at] = static_cast<char>(name[at]);
  return name.size();
}

file_status host_file_operations::rewind(file_role role) {
  return seek_to_start(handle_of(role)) ? file_status::ok : status_of_errno();
}

file_status host_file_operations::find_run_file(leftover_kind kind, bool first,
                                                bool& found) {
  found = false;
  release_leftover();
  if (!target_.described) return file_status::failed;
  if (first) {
    next_run_file_ = 0;
    // A search goes through journals last, with nothing removed since its
    // first kind was listed: the folder is read once a search.
    if (kind != leftover_kind::journal) {
      const file_status listed = list_run_files();
      if (listed != file_status::ok) return listed;
    }
    searched_ = kind == leftover_kind::journal ? &run_journals_ : &run_files_;
  }
  if (next_run_file_ >= searched_->size()) return file_status::ok;
  leftover_path_ = (*searched_)[next_run_file_++];
  found = true;
  return file_status::ok;
}

// A rename here always replaces: the core never asks for a backup.
file_status host_file_operations::name_backup(unsigned) {
  return file_status::not_supported;
}

file_status host_file_operations::open_target() {
  if (!target_.described) return file_status::failed;
  int& fd = handle_of(file_role::target);
  // A FIFO opens for writing only once a reader comes.
  fd = static_cast<int>(
      retried([&] { return open_existing(target_path_, target_.regular); }));
  if (fd >= 0) return file_status::ok;
  // It was there when it was looked at.
  return errno == ENOENT && target_.regular ? file_status::vanished
                                            : status_of_errno();
}

file_status host_file_operations::read(file_role role, std::uint8_t* into,
                                       std::size_t capacity,
                                       std::size_t& count) {
  const long long got =
      retried([&] { return read_some(handle_of(role), into, capacity); });
  if (got < 0) return status_of_errno();
  count = static_cast<std::size_t>(got);
  return file_status::ok;
}

file_status host_file_operations::write(file_role role,
                                        const std::uint8_t* data,
                                        std::size_t size) {
  while (size > 0) {
    const long long wrote =
        retried([&] { return write_some(handle_of(role), data, size); });
    if (wrote < 0) return status_of_errno();
    // A write that takes nothing names no cause: no errno to map.
    if (wrote == 0) return file_status::failed;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return file_status::ok;
}

file_status host_file_operations::set_length(file_role role,
                                             std::size_t length) {
  return retried(
             [&] { return truncate_to(handle_of(role), length) ? 0 : -1; }) == 0
             ? file_status::ok
             : status_of_errno();
}

// The new file is whole once it is on the medium: only then does it get
// its name, where it had none (the O_TMPFILE of Linux, given its name by
// linkat).
file_status host_file_operations::sync_and_name(file_role role) {
  if (retried([&] { return flush_to_disk(handle_of(role)) ? 0 : -1; }) != 0)
    return errno == EINVAL ? file_status::not_supported : status_of_errno();
  return role == file_role::new_file ? name_new_file() : file_status::ok;
}

// Both systems release the descriptor whatever the close gives: it is
// forgotten at once, so that neither a second close nor the destructor
// closes it again (or closes another file that has its number by then).
file_status host_file_operations::close(file_role role) {
  int& fd = handle_of(role);
  if (fd < 0) return file_status::ok;
  const int closing = fd;
  fd = -1;
  return close_fd(closing) ? file_status::ok : status_of_errno();
}

// Once the new file has the target's name, or is gone, its lock has done
// its work. Renamed to the target, it is synced once more through the
// lock's descriptor: FAT (vfat) and ntfs3 write its length and first
// cluster into the entry that the rename made only with the file's own
// sync, and without it a power cut leaves the name on freed clusters.
file_status host_file_operations::rename(file_role from, file_role to) {
  const bool placing = from == file_role::new_file;
  before_name_change(from);
  const file_status renamed = replace_file(path_of(from), path_of(to));
  if (renamed != file_status::ok || !placing) return renamed;
  // Whatever this gives, the image is whole under one name or the other.
  if (new_lock_ >= 0)
    retried([&] { return flush_to_disk(new_lock_) ? 0 : -1; });
  release_new_file();
  return renamed;
}

file_status host_file_operations::remove(file_role role) {
  before_name_change(role);
  // A new file that never got a name went with its descriptor.
  const file_status removed = role == file_role::new_file && new_unnamed_
                                  ? file_status::ok
                                  : remove_file(path_of(role));
  if (removed != file_status::ok) return removed;
  if (role == file_role::new_file) release_new_file();
  if (role == file_role::journal) release_journal();
  if (role == file_role::leftover) release_leftover();
  return removed;
}

const fs::path& host_file_operations::path_of(file_role role) const {
  switch (role) {
    case file_role::new_file:
      return new_path_;
    case file_role::leftover:
      return leftover_path_;
    case file_role::journal:
      return journal_path_;
    case file_role::backup:  // there is none: a rename here replaces
    case file_role::target:
      break;
  }
  return target_path_;
}

int& host_file_operations::handle_of(file_role role) {
  return handles_[static_cast<std::size_t>(role)];
}

}  // namespace vanto
