// The hosted file operations on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "file_attributes.h"
#include "host_files.h"
#include "host_system.h"
#include "link_chain.h"

#if defined(__linux__)
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif

namespace vanto {

namespace fs = std::filesystem;
using namespace host_system;

namespace {

int open_file(const fs::path& path, int flags) {
  return ::open(path.c_str(), flags | O_CLOEXEC, 0666);
}

// Whether errno says that the user may not write the file, as opposed to
// a look that failed.
bool denied_writing() {
  return errno == EACCES || errno == EPERM || errno == EROFS ||
         errno == ETXTBSY;
}

}  // namespace

// POSIX opens a directory for reading; it is still no input file. One
// look, at the open file, tells.
int host_system::open_for_reading(const fs::path& path) {
  const int fd = open_file(path, O_RDONLY);
  if (fd < 0) return fd;
  struct stat facts {};
  const bool looked = ::fstat(fd, &facts) == 0;
  if (looked && !S_ISDIR(facts.st_mode)) return fd;
  const int cause = looked ? EISDIR : errno;
  ::close(fd);
  errno = cause;
  return -1;
}

int host_system::create_new(const fs::path& path) {
  return open_file(path, O_WRONLY | O_CREAT | O_EXCL);
}

int host_system::open_existing(const fs::path& path, bool regular) {
  return open_file(path, regular ? O_RDWR : O_WRONLY);
}

long long host_system::read_some(int fd, std::uint8_t* into,
                                 std::size_t capacity) {
  return ::read(fd, into, capacity);
}

long long host_system::write_some(int fd, const std::uint8_t* data,
                                  std::size_t size) {
  return ::write(fd, data, size);
}

bool host_system::truncate_to(int fd, std::uint64_t length) {
  return ::ftruncate(fd, static_cast<off_t>(length)) == 0;
}

bool host_system::flush_to_disk(int fd) { return ::fsync(fd) == 0; }

bool host_system::seek_to_start(int fd) {
  return ::lseek(fd, 0, SEEK_SET) == 0;
}

int host_system::duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// POSIX leaves a descriptor unspecified after a failed close; Linux, the
// BSDs and macOS have released it, and closing it again could close a
// descriptor that another open has been given meanwhile.
bool host_system::close_fd(int fd) { return ::close(fd) == 0; }

unsigned long host_system::process_number() {
  return static_cast<unsigned long>(::getpid());
}

// EPERM in a sticky folder: only the owner may replace the file. ENOENT
// while the file renamed is still there: the name renamed over went
// meanwhile (ntfs-3g removes it first, then renames).
file_status host_system::replace_file(const fs::path& from,
                                      const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return file_status::ok;
  if (errno != ENOENT) return status_of_errno();
  struct stat facts {};
  return ::lstat(from.c_str(), &facts) == 0 ? file_status::vanished
                                            : file_status::failed;
}

file_status host_system::remove_file(const fs::path& path) {
  return ::unlink(path.c_str()) == 0 ? file_status::ok : status_of_errno();
}

namespace {

// One lstat per name, and readlink for a link; the facts of the last name
// looked at stay for the caller.
class posix_link_looks final : public link_looks<char> {
 public:
  link_look look(const char* path, char* text, std::size_t capacity,
                 std::size_t& length) override {
    if (::lstat(path, &facts) != 0)
      return errno == ENOENT ? link_look::absent : link_look::failed;
    if (!S_ISLNK(facts.st_mode)) return link_look::entry;
    const ssize_t got = ::readlink(path, text, capacity);
    if (got < 0) return link_look::failed;
    if (static_cast<std::size_t>(got) == capacity) {
      errno = ENAMETOOLONG;
      return link_look::failed;
    }
    length = static_cast<std::size_t>(got);
    link_path_ = path;
    return link_look::link;
  }

  // The link's owner and its folder's, by the effective user, as the
  // kernel's own rule takes them.
  link_owner_facts owner_facts() override {
    struct stat folder {};
    const fs::path where = fs::path(link_path_).parent_path();
    if (::stat(where.empty() ? "." : where.c_str(), &folder) != 0)
      return {true, false, false};  // not told: not followed
    return {(folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0,
            facts.st_uid == ::geteuid(), facts.st_uid == folder.st_uid};
  }

  struct stat facts {};

 private:
  std::string link_path_;
};

}  // namespace

// One look: an lstat of each name on the way through the symbolic links,
// the last of which is the entry that a write to TRS80.ROM reaches.
file_status host_file_operations::describe_target(target_description& target) {
  target = {};
  target_ = {};
  std::string path(PATH_MAX, '\0');
  std::string link(PATH_MAX, '\0');
  const std::string& first = output_path_.native();
  if (first.size() >= path.size()) return file_status::failed;
  first.copy(path.data(), first.size());
  posix_link_looks looks;
  const link_chain_end end =
      follow_link_chain<char>(looks, path.data(), path.size(), link.data(),
                              link.size(), posix_path_rules);
  if (end == link_chain_end::failed) return status_of_errno();
  if (end == link_chain_end::refused) return file_status::refused;
  if (end != link_chain_end::entry && end != link_chain_end::absent)
    return file_status::failed;
  path.resize(std::char_traits<char>::length(path.c_str()));
  target_path_ = path;
  if (end == link_chain_end::absent) {
    target_.described = true;  // a new file there; a link to it stays
    return file_status::ok;
  }
  const struct stat& facts = looks.facts;
  target.kind = S_ISREG(facts.st_mode)   ? target_kind::regular
                : S_ISDIR(facts.st_mode) ? target_kind::directory
                                         : target_kind::other;
  if (target.kind == target_kind::directory) return file_status::ok;
  // By the effective user, as the writes will be made; ACLs count.
  target.writable = ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
  if (!target.writable && errno == ENOENT) return file_status::vanished;
  if (!target.writable && !denied_writing()) return status_of_errno();
  struct stat input {};
  if (input_ >= 0 && ::fstat(input_, &input) != 0) return file_status::failed;
  target.is_input = input_ >= 0 && input.st_dev == facts.st_dev &&
                    input.st_ino == facts.st_ino;
  target.linked = S_ISREG(facts.st_mode) && facts.st_nlink > 1;
  target_.regular = target.kind == target_kind::regular;
  target_.mode = facts.st_mode & 07777;
  target_.owner = facts.st_uid;
  target_.group = facts.st_gid;
  target_.described = true;
  return file_status::ok;
}

namespace {

fs::path folder_of(const fs::path& path) {
  const fs::path folder = path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// An exclusive lock, taken at once or not at all.
bool lock_now(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

#if defined(O_TMPFILE)
// The one way to name an O_TMPFILE file that needs no privilege: through
// its descriptor's entry in /proc.
std::string descriptor_path(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}
#endif

// Whether the file locked is still the one of that name: a cleanup that
// took its lock in the instant between its creation and its lock, finding
// no live run, has removed it, and another name is tried. -1: the look
// failed.
int named_links(int fd) {
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) return -1;
  return facts.st_nlink > 0 ? 1 : 0;
}

// Whether the file system keeps the permission bits each file is given:
// FAT, exFAT and NTFS (the kernel's drivers, or FUSE's ntfs-3g and
// exfat-fuse) show every file with the mode of their mount.
bool keeps_modes(int fd) {
#if defined(__linux__)
  struct statfs where {};
  if (::fstatfs(fd, &where) != 0) return true;
  switch (static_cast<unsigned long>(where.f_type)) {
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case 0x7366746eUL:  // ntfs3
    case FUSE_SUPER_MAGIC:
      return false;
    default:
      return true;
  }
#else
  (void)fd;
  return true;
#endif
}

}  // namespace

// A file that was made but could not be locked is no file of the run's: it
// goes again, and the failure is reported.
file_status host_file_operations::undo_creation(int& fd, const fs::path* name) {
  const file_status failure = status_of_errno();
  ::close(fd);  // nothing written yet
  fd = -1;
  if (name != nullptr) ::unlink(name->c_str());
  return failure;
}

// On Linux, where the file system and /proc allow, an O_TMPFILE file with
// no name: a run killed before the image is whole leaves nothing. Else a
// named file. Either is locked before it has a name that others see
// (O_TMPFILE) or at once (named: a cleanup in the instant between finds
// its run alive).
file_status host_file_operations::create_new_file() {
  int& fd = handle_of(file_role::new_file);
  new_unnamed_ = false;
#if defined(O_TMPFILE)
  if (::access("/proc/self/fd", F_OK) == 0) {
    // The name must be free when the file is whole.
    struct stat taken {};
    if (::lstat(new_path_.c_str(), &taken) == 0) return file_status::exists;
    fd = static_cast<int>(retried([&] {
      return ::open(folder_of(new_path_).c_str(),
                    O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    }));
    if (fd >= 0) {
      new_unnamed_ = true;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return status_of_errno();
    }
  }
#endif
  if (fd < 0) {
    fd = static_cast<int>(retried([&] { return create_new(new_path_); }));
    if (fd < 0)
      return errno == EEXIST ? file_status::exists : status_of_errno();
  }
  // Held, or removed, by a cleanup that found this name a moment ago:
  // another name.
  const bool locked = lock_now(fd);
  const int named = locked && !new_unnamed_ ? named_links(fd) : 1;
  if (named < 0) return undo_creation(fd, &new_path_);
  if ((!locked && errno == EWOULDBLOCK) || named == 0) {
    ::close(fd);
    fd = -1;
    new_unnamed_ = false;
    return file_status::exists;
  }
  new_lock_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (new_lock_ >= 0) return file_status::ok;
  return undo_creation(fd, new_unnamed_ ? nullptr : &new_path_);
}

file_status host_file_operations::name_new_file() {
#if defined(O_TMPFILE)
  if (!new_unnamed_) return file_status::ok;
  if (::linkat(AT_FDCWD,
               descriptor_path(handle_of(file_role::new_file)).c_str(),
               AT_FDCWD, new_path_.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return errno == EEXIST ? file_status::failed : status_of_errno();
  new_unnamed_ = false;
  // btrfs carries a linked file's data to the disk with its name only
  // once the file is synced after the link.
  if (retried([&] {
        return flush_to_disk(handle_of(file_role::new_file)) ? 0 : -1;
      }) != 0)
    return status_of_errno();
#endif
  return file_status::ok;
}

// Named from the start, for this run's user alone (it holds the earlier
// contents of a file that others may not read), and locked at once; the
// lock's descriptor reads it back. A cleanup that removed it in the
// instant between its creation and its lock means another name.
file_status host_file_operations::create_journal_file() {
  int& fd = handle_of(file_role::journal);
  fd = static_cast<int>(retried([&] {
    return ::open(journal_path_.c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }));
  if (fd < 0) return errno == EEXIST ? file_status::exists : status_of_errno();
  const bool locked = lock_now(fd);
  const int named = locked ? named_links(fd) : 1;
  if ((!locked && errno == EWOULDBLOCK) || named == 0) {
    ::close(fd);
    fd = -1;
    return file_status::exists;
  }
  if (!locked || named < 0) return undo_creation(fd, &journal_path_);
  // The mode asked for, whatever the umask left of it; a file system
  // that keeps no modes may refuse it.
  static_cast<void>(::fchmod(fd, 0600));
  journal_lock_ = duplicate(fd);
  return journal_lock_ >= 0 ? file_status::ok
                            : undo_creation(fd, &journal_path_);
}

// flock binds no name: a locked file is renamed and removed as any.
void host_file_operations::before_name_change(file_role) {}

void host_file_operations::release_new_file() {
  if (new_lock_ >= 0) ::close(new_lock_);  // a lock only: nothing to lose
  new_lock_ = -1;
}

void host_file_operations::release_journal() {
  if (journal_lock_ >= 0) ::close(journal_lock_);  // a lock only
  journal_lock_ = -1;
}

void host_file_operations::release_leftover() {
  if (leftover_lock_ >= 0) ::close(leftover_lock_);  // a lock only
  leftover_lock_ = -1;
}

namespace {

// Opens a leftover to lock it, for reading or, where only its owner's
// write bit is set, for writing; never a link, and never waiting.
int open_to_lock(const fs::path& path) {
  for (const int access : {O_RDONLY, O_WRONLY}) {
    const int fd =
        ::open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES) return fd;
  }
  return -1;
}

}  // namespace

file_status host_file_operations::list_run_files() {
  run_files_.clear();
  run_journals_.clear();
  const fs::path folder = folder_of(target_path_);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr)
    return errno == EACCES || errno == ENOENT ? file_status::ok
                                              : status_of_errno();
  const std::string target_name = target_path_.filename().native();
  // A listing cut short by an error ends the search: what it did not reach
  // waits for a later run.
  while (const dirent* entry = ::readdir(listing)) {
    unsigned long process = 0;
    bool journal = false;
    if (is_run_file_name<char>(entry->d_name, target_name, process, journal))
      (journal ? run_journals_ : run_files_).push_back(folder / entry->d_name);
  }
  ::closedir(listing);
  return file_status::ok;
}

// A regular file whose lock can be taken: its run is gone. What cannot be
// opened is left for a run that can.
bool host_file_operations::take_run_file(std::uint64_t& size) {
  release_leftover();
  const int fd = open_to_lock(leftover_path_);
  struct stat facts {};
  if (fd >= 0 && ::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) &&
      lock_now(fd)) {
    leftover_lock_ = fd;
    size = static_cast<std::uint64_t>(facts.st_size);
    return true;
  }
  if (fd >= 0) ::close(fd);
  return false;
}

#if defined(__linux__)

namespace {

// A list of extended attribute names as the kernel gives it: each name
// ended by a zero byte. Empty where the file system keeps none.
template <typename List>
bool attribute_names(List list, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = list(nullptr, 0);
    if (size < 0) {
      names.clear();
      return errno == ENOTSUP;
    }
    names.resize(static_cast<std::size_t>(size));
    if (size == 0) return true;
    const ssize_t got = list(names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: it grew meanwhile
  }
}

bool has_name(const std::vector<char>& names, const char* name) {
  for (std::size_t at = 0; at < names.size();) {
    const std::string_view listed(names.data() + at);
    if (listed == name) return true;
    at += listed.size() + 1;
  }
  return false;
}

// What a failed look at the target says: ENOENT, where it was there when
// described, is its vanishing; anything else means that what it holds
// cannot all be given to the new file.
file_status look_failed() {
  return errno == ENOENT ? file_status::vanished : file_status::refused;
}

// Gives the new file exactly the extended attributes of the target: its
// ACL (system.posix_acl_access), security labels, user attributes. Those
// the new file got by itself (an ACL inherited from the folder's default)
// and the target lacks are removed. Comes after fchmod: a chmod of a file
// with an ACL rewrites its mask.
file_status copy_attributes(const fs::path& from, int to) {
  std::vector<char> names;
  std::vector<char> own;
  if (!attribute_names(
          [&](char* list, std::size_t size) {
            return ::listxattr(from.c_str(), list, size);
          },
          names))
    return look_failed();
  if (!attribute_names(
          [&](char* list, std::size_t size) {
            return ::flistxattr(to, list, size);
          },
          own))
    return file_status::refused;
  for (std::size_t at = 0; at < own.size();) {
    const char* name = own.data() + at;
    at += std::string_view(name).size() + 1;
    if (!has_name(names, name) && ::fremovexattr(to, name) != 0)
      return file_status::refused;
  }
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    at += std::string_view(name).size() + 1;
    ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
    if (size < 0) return look_failed();
    value.resize(static_cast<std::size_t>(size));
    size = ::getxattr(from.c_str(), name, value.data(), value.size());
    if (size < 0) return look_failed();
    if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size),
                    0) != 0)
      return file_status::refused;
  }
  return file_status::ok;
}

// NTFS's attributes (read-only, hidden, system), as ntfs-3g and the
// kernel's ntfs3 offer them: an attribute that listxattr does not list,
// asked for by its name. ENODATA or ENOTSUP: a file system without it.
constexpr const char* ntfs_attributes = "system.ntfs_attrib_be";

file_status copy_ntfs_attributes(const fs::path& from, int to) {
  std::uint8_t value[4] = {};
  const ssize_t size =
      ::getxattr(from.c_str(), ntfs_attributes, value, sizeof value);
  if (size < 0)
    return errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP
               ? file_status::ok
               : look_failed();
  if (size != sizeof value) return file_status::refused;
  const std::uint32_t wanted = attributes_of_replacement(
      std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 |
      std::uint32_t{value[2]} << 8 | value[3]);
  const std::uint8_t given[4] = {static_cast<std::uint8_t>(wanted >> 24),
                                 static_cast<std::uint8_t>(wanted >> 16),
                                 static_cast<std::uint8_t>(wanted >> 8),
                                 static_cast<std::uint8_t>(wanted)};
  return ::fsetxattr(to, ntfs_attributes, given, sizeof given, 0) == 0
             ? file_status::ok
             : file_status::refused;
}

// Linux's own FAT drivers (msdos, vfat) keep the attribute byte behind
// FAT_IOCTL_GET_ATTRIBUTES and FAT_IOCTL_SET_ATTRIBUTES, on a descriptor
// of the file; setting the system attribute needs CAP_LINUX_IMMUTABLE.
file_status copy_fat_attributes(const fs::path& from, int to) {
  struct statfs where {};
  if (::fstatfs(to, &where) != 0) return file_status::refused;
  if (where.f_type != MSDOS_SUPER_MAGIC) return file_status::ok;
  const int earlier_fd =
      ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (earlier_fd < 0) return look_failed();
  std::uint32_t earlier = 0;
  const bool got = ::ioctl(earlier_fd, FAT_IOCTL_GET_ATTRIBUTES, &earlier) == 0;
  ::close(earlier_fd);
  if (!got) return file_status::refused;
  std::uint32_t wanted = attributes_of_replacement(earlier);
  return ::ioctl(to, FAT_IOCTL_SET_ATTRIBUTES, &wanted) == 0
             ? file_status::ok
             : file_status::refused;
}

}  // namespace

#else

namespace {

file_status copy_attributes(const fs::path&, int) { return file_status::ok; }
file_status copy_ntfs_attributes(const fs::path&, int) {
  return file_status::ok;
}
file_status copy_fat_attributes(const fs::path&, int) {
  return file_status::ok;
}

}  // namespace

#endif

// Permissions, owner and group, then the extended attributes, then the
// attributes of DOS's directory entry where the file system keeps them.
// What cannot be given (another user's file, an attribute only root may
// set) is a refusal: the target is then rewritten where it is and keeps
// them all.
file_status host_file_operations::copy_target_identity() {
  if (!target_.described) return file_status::failed;
  const int fd = handle_of(file_role::new_file);
  const auto mode = static_cast<mode_t>(target_.mode);
  // open() applied the umask; the replaced file keeps its own bits.
  if (::fchmod(fd, mode) != 0) return status_of_errno();
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) return status_of_errno();
  if (facts.st_uid != target_.owner || facts.st_gid != target_.group) {
    // Only root may give a file away; anyone else is refused here.
    if (::fchown(fd, static_cast<uid_t>(target_.owner),
                 static_cast<gid_t>(target_.group)) != 0)
      return errno == EPERM ? file_status::refused : status_of_errno();
    // A change of owner clears the set-user and set-group bits.
    if (::fchmod(fd, mode) != 0) return status_of_errno();
  }
  for (const auto copy :
       {copy_attributes, copy_ntfs_attributes, copy_fat_attributes}) {
    const file_status copied = copy(target_path_, fd);
    if (copied != file_status::ok) return copied;
  }
  return file_status::ok;
}

file_status host_file_operations::look_at(file_role role, file_facts& facts) {
  struct stat seen {};
  const int fd = role == file_role::leftover ? leftover_lock_ : handle_of(role);
  if (fd < 0 || ::fstat(fd, &seen) != 0) return file_status::failed;
  facts.device = static_cast<std::uint64_t>(seen.st_dev);
  facts.file_id = static_cast<std::uint64_t>(seen.st_ino);
  facts.size = static_cast<std::uint64_t>(seen.st_size);
  facts.links = static_cast<std::uint32_t>(seen.st_nlink);
  facts.regular = S_ISREG(seen.st_mode);
  facts.users_own = seen.st_uid == ::geteuid();
  // Where the file system keeps no modes, no other user's file can differ
  // from one's own in them either.
  facts.private_mode = (seen.st_mode & 07777) == 0600 || !keeps_modes(fd);
  return file_status::ok;
}

// The rename itself reaches the disk only with its folder.
file_status host_file_operations::sync_folder() {
  const fs::path folder = target_path_.parent_path();
  const int fd = open_file(folder.empty() ? fs::path(".") : folder,
                           O_RDONLY | O_DIRECTORY);
  if (fd < 0) return status_of_errno();
  const bool synced = ::fsync(fd) == 0;
  const file_status status = synced ? file_status::ok : status_of_errno();
  ::close(fd);
  return status;
}

}  // namespace vanto
