// The file operations a platform offers the run: each is one or two calls
// of the system, and none makes a decision. Which file is written when, how
// TRS80.ROM is replaced, how each step is undone and what is done with the
// files of earlier runs is decided above them, the same for every platform.
// A platform reports what happened, never a guess dressed as a fact: a call
// that failed is a failed status, not some kind of file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_stream.h"

namespace vanto {

// The files of a run, named by what they are to it; the platform knows
// their paths.
enum class file_role : std::uint8_t {
  target,    // TRS80.ROM, or the file that a symbolic link of that name
             // finally leads to
  new_file,  // the new image, beside the target, under a name of its own
  backup,    // the earlier TRS80.ROM while the new one takes its name,
             // where a rename cannot replace a file
  leftover,  // a file that an earlier run left, as take_run_file took it
  journal,   // the earlier contents of a target rewritten in place, beside
             // it while the rewrite lasts (where keeps_journals())
};
// How many roles there are, for storage kept by role: those up to the last.
// The switch names every role, so that one added later fails the build
// (warnings are errors) until it is named here, and the count looked at.
constexpr std::size_t file_roles_up_to(file_role last) {
  switch (last) {
    case file_role::target:
    case file_role::new_file:
    case file_role::backup:
    case file_role::leftover:
    case file_role::journal:
      break;
  }
  return static_cast<std::size_t>(last) + 1;
}
inline constexpr std::size_t file_role_count =
    file_roles_up_to(file_role::journal);

enum class file_status : std::uint8_t {
  ok,
  exists,         // the name is taken
  refused,        // permission, access or sharing denied, another device,
                  // busy: the file system said no, not that it broke
  no_room,        // the disk, a quota or a size limit has no room for more
                  // (ENOSPC, EDQUOT, EFBIG; on DOS a write that took fewer
                  // bytes; a full root directory answers DOS's create as
                  // access denied, which is `refused`)
  failed,         // an input/output error, anything else
  not_supported,  // the file cannot do this (a device cannot sync)
  interrupted,    // the user asked the run to stop
  vanished,       // the target, seen a moment ago, has no entry now: where
                  // a rename over a name is no single step (ntfs-3g),
                  // another run's rename leaves the name empty for a moment
};

enum class target_kind : std::uint8_t { absent, regular, directory, other };

// What TRS80.ROM is, looked at before anything is written.
struct target_description {
  target_kind kind = target_kind::absent;
  bool writable = false;  // this user may write it (false: its owner's
                          // protection, which is respected)
  bool linked = false;    // it has other names (hard links)
  bool is_input = false;  // it is MODELA.III itself
};

// What a platform can tell of an open file (or of the leftover that
// take_run_file holds): facts, from which the run decides.
struct file_facts {
  // Which file it is: device and inode on POSIX, volume serial number and
  // file ID on Windows. Two files are one only when both are equal.
  std::uint64_t device = 0;
  std::uint64_t file_id = 0;
  std::uint64_t size = 0;
  std::uint32_t links = 0;    // names the file has
  bool regular = false;       // a regular file, not a link or a device
  bool users_own = false;     // owned by the user the run runs as
  bool private_mode = false;  // only its owner may read and write it
                              // (0600 on POSIX)
};

// What an earlier run left in the target's folder, in the order in which
// they are looked for.
enum class leftover_kind : std::uint8_t {
  backup,    // an earlier TRS80.ROM under a backup name (only where a rename
             // cannot replace a file)
  new_file,  // a new image that never got the target's name
  journal,   // the journal of a rewrite in place, whole or cut short
};

struct leftover {
  bool found = false;
  leftover_kind kind = leftover_kind::new_file;
  std::uint64_t size = 0;  // its length in bytes (a journal's is needed)
};

class file_operations {
 public:
  // MODELA.III, read front to back through input().
  virtual bool open_input() = 0;
  virtual byte_source& input() = 0;
  virtual void close_input() = 0;

  // Looks at the target once and fills `target`; any status but `ok` says
  // that it could not be told (an input/output error, a loop of links, a
  // path too long for the system), and `target` is then not to be used.
  // What it learns (the target's path, mode, owner) serves the calls after
  // it; it may be called again after a leftover was renamed to the target.
  // Called also where the input could not be opened: the target is then
  // not the input.
  virtual file_status describe_target(target_description& target) = 0;
  // Whether a rename onto an existing name replaces that file in one step.
  virtual bool rename_replaces() const = 0;
  // Whether a close that failed has released the file all the same (POSIX,
  // Windows: closing it again would close some other file), or left it open
  // so that it must be closed again (DOS).
  virtual bool failed_close_releases() const = 0;
  // Whether rewriting a file's bytes where they are takes no room on the
  // disk beyond what the file holds (FAT: the clusters stay), so that a
  // file removed after the rewrite frees the same room as one removed
  // before it. False where a file system may copy what is rewritten.
  virtual bool rewrite_takes_no_room() const { return false; }
  // Whether a rewrite in place keeps a journal here (a file beside the
  // target that holds its earlier contents while the rewrite lasts), and
  // so takes an earlier target of any length: the hosted systems. DOS
  // holds the earlier contents in memory only.
  virtual bool keeps_journals() const = 0;
  // Whether a step may find the target gone since it was looked at
  // (`vanished`): where another run may be renaming over it at the time.
  // False where no other run can be under way (DOS runs one program at a
  // time), which never reports it.
  virtual bool target_may_vanish() const { return true; }

  // Looks through the target's folder for the files that runs leave there
  // of `kind`, by the platform's names for them, one at a time: the first
  // with `first`, else the next after the one found last, as
  // file_role::leftover; `found` false when there is none left. A failure
  // says the folder could not be searched. Which are taken, in what order
  // and which are passed over is the run's to decide (rom_replacement).
  virtual file_status find_run_file(leftover_kind kind, bool first,
                                    bool& found) = 0;
  // Takes the file that find_run_file found last, with its length (left
  // as it is where the run needs none: no journals); false
  // when it is a live run's or cannot be opened, and it is then passed
  // over. Where runs hold a lock on their files (POSIX: an flock the kernel
  // drops when the process dies; Windows: the file open without delete
  // sharing), the lock alone tells a live run: the process number in a
  // name only keeps names apart, and may be any process's (another PID
  // namespace, a fresh wineserver, a number come back). The platform holds
  // the file taken (the lock that proves its run gone) until it is removed
  // or renamed, or until the next search.
  virtual bool take_run_file(std::uint64_t& size) = 0;

  // Creates an empty file for the new image beside the target and opens it
  // for writing; the name is the platform's pattern with `attempt` in it,
  // and `exists` says that it is taken.
  virtual file_status create_exclusive(unsigned attempt) = 0;
  // Gives the backup the name of the platform's pattern with `attempt` in
  // it; `exists` when an entry has that name already. Called only where a
  // rename cannot replace a file.
  virtual file_status name_backup(unsigned attempt) = 0;
  // Gives the open new file everything of the target's identity that a
  // rename would otherwise lose (permissions, owner, group, extended
  // attributes; on DOS and Windows the hidden and system attributes);
  // `refused` when they cannot all be given, and never more access than
  // the target had.
  virtual file_status copy_target_identity() = 0;
  // Gives the closed new file, which is for this user alone while it is
  // written, the access that the target's users have: the earlier target's
  // where there is one, else what the folder gives any new file. Called
  // just before the new file takes the target's name; a failure leaves it
  // private, and it must then not take that name. Where a new file is
  // made with the access it keeps (POSIX, DOS), there is nothing to do.
  virtual file_status share_like_target() { return file_status::ok; }
  // Creates an empty journal beside the target and opens it for writing,
  // under the platform's pattern with `attempt` in it (`exists`: taken);
  // like the new file, it is known as this run's while the run lives.
  // Called only where keeps_journals().
  virtual file_status create_journal(unsigned attempt) = 0;
  // Opens the run's closed journal, or the leftover that take_run_file
  // took, for reading at its start: the very file that was created or
  // found (the descriptor that holds its lock, never its name again).
  // Called only where keeps_journals().
  virtual file_status open_to_read(file_role role) = 0;
  // Facts of an open file, or of the leftover that take_run_file holds.
  // Called only where keeps_journals().
  virtual file_status look_at(file_role role, file_facts& facts) = 0;
  // The name of the file (its last part, as text) in `into`, for a note;
  // its length, or 0 where it has none to give or it does not fit.
  // Called only where keeps_journals().
  virtual std::size_t file_name(file_role, char*, std::size_t) { return 0; }
  // Takes an open file back to its start. Called only where
  // keeps_journals().
  virtual file_status rewind(file_role role) = 0;
  // Opens the existing target, without truncating it, for reading and
  // writing (or, for a target that is no regular file, writing only), at
  // its start.
  virtual file_status open_target() = 0;
  // Opens the closed backup (the earlier target under its backup name),
  // without truncating it, for writing at its start: it takes the image,
  // since a new file cannot be given all of the target's entry. Called only
  // where a rename cannot replace a file.
  virtual file_status open_backup() { return file_status::not_supported; }

  // On an open file, at its current position.
  virtual file_status read(file_role role, std::uint8_t* into,
                           std::size_t capacity, std::size_t& count) = 0;
  // All `size` bytes or a failure; a failure may leave some written.
  virtual file_status write(file_role role, const std::uint8_t* data,
                            std::size_t size) = 0;
  virtual file_status set_length(file_role role, std::size_t length) = 0;
  // Puts what was written on the medium, the file's length with it. The
  // new file, where the platform made it with no name (O_TMPFILE), is
  // then given its name: it is seen only once whole.
  virtual file_status sync_and_name(file_role role) = 0;
  // See failed_close_releases() for what a failure leaves.
  virtual file_status close(file_role role) = 0;

  // Of closed files, by name. A new file renamed to the target is on the
  // medium under that name when this returns ok, where the platform can
  // tell (its own sync after the rename: FAT and ntfs3 keep its length and
  // first cluster in the entry that the rename writes).
  virtual file_status rename(file_role from, file_role to) = 0;
  virtual file_status remove(file_role role) = 0;
  // Puts the names in the target's folder on the medium. Called once the
  // new image has the target's name, once a journal is whole and once it
  // is removed.
  virtual file_status sync_folder() = 0;

  // Whether the user has asked the run to stop (Ctrl-C, a terminating
  // signal) since it started.
  virtual bool interrupted() = 0;

 protected:
  ~file_operations() = default;
};

}  // namespace vanto
