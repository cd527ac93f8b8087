// How TRS80.ROM is replaced, on every platform: chosen before anything is
// read, carried out once the image is complete, and undone wherever a step
// fails, so that TRS80.ROM is always either the earlier file or the whole
// new image, and a file that stays keeps its links, owner, group and mode.
//
// First what killed runs left is cleared: a new file that never got the
// target's name is removed; an earlier TRS80.ROM left under a backup name
// (a run cut between two renames; it may hold that run's image already)
// is put back when there is no TRS80.ROM, and removed when there is one
// (that run's image was in place);
// the journal of a rewrite in place that was killed puts the earlier file
// back before anything else when it pairs with TRS80.ROM (journal.h), and
// is removed when it was itself cut short (the rewrite had not begun), when
// the rewrite had finished, and when it is stale. Only the running user's
// own journals are read: one private to them, with one name. A live run's
// files are never touched.
//
// The ways, in the order they are tried:
//   rename_over    the image goes to a new file beside TRS80.ROM, which is
//                  then renamed over it in one step. Taken when TRS80.ROM is
//                  absent, or a regular file with one name whose identity
//                  the new file can be given.
//   via_backup     the same where a rename cannot replace a file (DOS): the
//                  earlier TRS80.ROM is renamed to a free backup name and
//                  the new file to TRS80.ROM; if the second rename fails
//                  the backup is renamed back. Then the earlier file's
//                  entry, which a new file cannot be given (on DOS the
//                  small letters of its name), takes the image and the
//                  name back: the image is written into the backup, the
//                  new file renamed back to its own name, the backup to
//                  TRS80.ROM, and the new file removed. Where a step of
//                  that fails, the new file stays TRS80.ROM and the backup
//                  is removed.
//   in_place       TRS80.ROM is rewritten where it is, after its contents
//                  were read into memory and, where the platform keeps
//                  journals and the folder takes one more file, into a
//                  journal beside it (journal.h; whole and on the medium
//                  before the first byte of TRS80.ROM changes, emptied and
//                  removed once the rewrite is), and the file closed and
//                  opened again; a
//                  failure writes them back (from the journal where there
//                  is one) and sets the length back. Taken when a rename would
//                  change the file's identity (other names, an owner or group
//                  that cannot be kept), when no file can be created beside it,
//                  when the disk has no room for a second copy, or when the
//                  rename is refused or keeps finding TRS80.ROM gone though
//                  it is there: never worse than a program that opens
//                  TRS80.ROM, truncates it and writes the image.
//                  A TRS80.ROM that is no regular file (a device, a FIFO)
//                  is written this way too, as it is: it has nothing to
//                  roll back.
//
// A rollback that fails is tried once more; where the length cannot be set
// back, the earlier contents are followed by zeros as far as the rewrite
// reached, so that no byte of the new image stays.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "file_operations.h"
#include "journal.h"
#include "rom_image.h"

namespace vanto {

// Room for the earlier contents of a TRS80.ROM rewritten in place, until
// the new image is safely written. 16 KiB takes any TRS-80 ROM image (12,
// 14 or 16 KiB) whole and keeps the run's memory fixed and small. Where the
// platform keeps journals, a longer file is rewritten too: only its first
// rom_image_size bytes are kept (the rewrite changes no byte beyond them
// before it sets the length, which comes last), the rest of the room
// serves for reading the remainder into the journal, and the journal holds
// it all. Elsewhere (DOS) a longer file that must be rewritten in place is
// refused as not writable, and is left alone.
inline constexpr std::size_t old_rom_limit = 16 * 1024;
using old_rom_room = std::array<std::uint8_t, old_rom_limit>;
static_assert(old_rom_limit > rom_image_size, "zeros follow the old bytes");

enum class replace_result : std::uint8_t { done, failed, interrupted };

// What a replacement has to tell the user beside its outcome, as bits, and
// the name of the file each note is about (the first one met).
enum replacement_note : std::uint8_t {
  // A file named as a journal that is not this user's own private file
  // with one name: left alone, never read.
  note_foreign_journal = 1,
  // A journal that did not pair with TRS80.ROM (another file, or bytes
  // written since): removed, TRS80.ROM untouched.
  note_stale_journal = 2,
  // A rollback that failed: TRS80.ROM is not yet whole, and its earlier
  // bytes stay in the journal for the next run.
  note_journal_kept = 4,
};

// Made empty with {} (no first values of its own: on DOS, which has no
// journals, it costs no code).
struct replacement_notes {
  static constexpr std::size_t kinds = 3;
  static constexpr std::size_t name_room = 64;
  struct name_text {
    char text[name_room];
    std::size_t length;  // set with the note's bit
  };
  std::uint8_t told;       // replacement_note bits
  name_text names[kinds];  // by the bit's position
};

class rom_replacement {
 public:
  // `notes`, when given, takes the replacement_note bits of what there is
  // to tell.
  rom_replacement(file_operations& files, old_rom_room& old_contents,
                  replacement_notes* notes = nullptr)
      : files_(files), old_contents_(old_contents), notes_(notes) {}

  // Clears what killed runs left, chooses the way and makes ready for it.
  // False when TRS80.ROM cannot be written or the user asked to stop;
  // nothing but those leftovers has been changed then.
  bool prepare();
  // Clears what killed runs left, and nothing more: for a run that goes no
  // further (its input is missing), which still puts back a TRS80.ROM that
  // a killed rewrite tore.
  void clear_only();
  // Writes the image and puts it in place. Unless done, TRS80.ROM is as it
  // was and nothing of the run is left beside it.
  replace_result commit(const rom_image& image);
  // Gives up after prepare: whatever it created is removed.
  void abandon();
  // Whether the user asked to stop during a step of this replacement.
  bool stop_asked() const { return stop_asked_; }

 private:
  enum class way : std::uint8_t { none, rename_over, via_backup, in_place };

  file_status heeding_stop(file_status status);
  bool succeeded(file_status status) { return is_ok(heeding_stop(status)); }
  bool no_stop_asked() { return succeeded(file_status::ok); }
  static bool is_ok(file_status status) { return status == file_status::ok; }
  bool target_vanished() const {
    return files_.target_may_vanish() && vanished_;
  }
  bool look_again(file_status status, unsigned& looks) const;
  replace_result outcome_of_failure();
  file_status close_file(file_role role, bool& open);
  bool choose_way();
  bool clear_leftovers();
  file_status find_leftover(unsigned passed, leftover& found);
  bool is_users_journal();
  bool clear_journal(std::uint64_t size, unsigned& passed);
  journal_verdict judge_leftover_journal(std::uint64_t size,
                                         std::size_t& length);
  bool put_back_from_journal(file_role role, std::size_t length);
  bool start_journal();
  void add_to_journal(const std::uint8_t* data, std::size_t size);
  void finish_journal(const rom_image& image);
  // The test in line: where no journals are kept, no call is left.
  void drop_journal() {
    if (files_.keeps_journals()) drop_run_journal();
  }
  void drop_run_journal();
  void tell(replacement_note note, file_role about);
  bool create_new_file();
  bool find_backup_name();
  bool remove_file(file_role role);
  bool rename_twice(file_role from, file_role to);
  bool prepare_in_place();
  bool read_old_contents();
  bool keeps_whole_old_file() const { return old_size_ == old_length_; }
  file_status write_new_file(const rom_image& image);
  file_status write_whole(file_role role, bool& open, const rom_image& image);
  replace_result rename_over_target(const rom_image& image);
  replace_result swap_via_backup(const rom_image& image);
  void give_backup_the_image(const rom_image& image);
  replace_result fall_back_to_in_place(file_status refusal,
                                       const rom_image& image);
  bool keep_new_file_through_rewrite() const;
  replace_result write_in_place(const rom_image& image);
  void restore_old_contents(std::size_t written_length);
  bool write_old_contents_back(std::size_t written_length, bool zeros_after);
  void discard_new_file();

  file_operations& files_;
  old_rom_room& old_contents_;
  replacement_notes* notes_;
  target_description target_;
  // Of the journal being written: the file it is for, and its sum so far.
  // Made only where journals are kept (its first values cost code on DOS).
  struct journal_writing {
    file_facts rewritten;
    journal_checksum sum;
  };
  std::optional<journal_writing> journal_;
  std::size_t old_size_ = 0;    // of the contents kept for writing back
  std::size_t old_length_ = 0;  // of the earlier file, which may be more
  way way_ = way::none;
  bool new_open_ = false;
  bool new_exists_ = false;
  bool target_open_ = false;
  bool journal_open_ = false;
  bool journal_exists_ = false;
  bool journal_whole_ = false;  // written and on the medium
  bool stop_asked_ = false;
  bool vanished_ = false;  // a step found the target gone since its look
};

}  // namespace vanto
