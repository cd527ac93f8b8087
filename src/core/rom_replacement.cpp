#include "rom_replacement.h"

namespace vanto {

namespace {

// Names of the run's own files carry a number; a taken one means another
// try, up to this many. Leftovers of earlier runs are cleared up to as many.
constexpr unsigned name_attempts = 100;
// A target that vanished between two looks is looked at again, up to this
// many times, before the run decides: the name is empty only while another
// run's rename is under way.
constexpr unsigned vanished_looks = 20;

// The image goes out through write_rom_image, to whichever file is its.
class file_sink final : public byte_sink {
 public:
  file_sink(file_operations& files, file_role role)
      : files_(files), role_(role) {}
  bool write(const std::uint8_t* data, std::size_t size) override {
    status_ = files_.write(role_, data, size);
    return status_ == file_status::ok;
  }
  file_status status() const { return status_; }

 private:
  file_operations& files_;
  file_role role_;
  file_status status_ = file_status::failed;
};

file_status write_image(file_operations& files, file_role role,
                        const rom_image& image) {
  file_sink sink(files, role);
  write_rom_image(sink, image);
  return sink.status();
}

}  // namespace

// A step's status as the run takes it: a stop the user asked for, during the
// step or before, turns any status into `interrupted`.
// Out of line, as are outcome_of_failure, choose_way, write_new_file,
// write_whole, swap_via_backup and rename_twice: one copy of each instead
// of one per caller keeps VANTO.COM smaller.
[[gnu::noinline]] file_status rom_replacement::heeding_stop(
    file_status status) {
  if (status == file_status::vanished) vanished_ = true;
  if (status == file_status::interrupted || files_.interrupted())
    stop_asked_ = true;
  return stop_asked_ ? file_status::interrupted : status;
}

// Whether a step that found the target gone since its look is tried once
// more: the name is then free, or holds another run's image.
bool rom_replacement::look_again(file_status status, unsigned& looks) const {
  return files_.target_may_vanish() && status == file_status::vanished &&
         looks++ < vanished_looks;
}

// A failed replacement during which the user asked to stop, at any step,
// the rollback's too, is told as stopped.
[[gnu::noinline]] replace_result rom_replacement::outcome_of_failure() {
  return no_stop_asked() ? replace_result::failed : replace_result::interrupted;
}

// Where a failed close leaves the file open, it is closed once more, since
// an open file may neither be removed nor renamed; where it released the
// file, closing again could close another. Either way the failure stands:
// what was written may not have reached the file.
file_status rom_replacement::close_file(file_role role, bool& open) {
  if (!open) return file_status::ok;
  open = false;
  const file_status closed = files_.close(role);
  if (!is_ok(closed) && !files_.failed_close_releases()) files_.close(role);
  return closed;
}

// A target that vanished while the way was chosen (its look, its identity,
// its opening) is looked at anew and the way chosen again.
bool rom_replacement::prepare() {
  for (unsigned look = 0;; ++look) {
    vanished_ = false;
    if (choose_way()) return true;
    abandon();
    if (!target_vanished() || stop_asked_ || look == vanished_looks)
      return false;
  }
}

void rom_replacement::clear_only() {
  if (succeeded(files_.describe_target(target_))) clear_leftovers();
}

[[gnu::noinline]] bool rom_replacement::choose_way() {
  if (!succeeded(files_.describe_target(target_)) || !clear_leftovers())
    return false;
  if (target_.is_input) return false;  // it would be lost before it is read
  switch (target_.kind) {
    case target_kind::directory:
      return false;
    case target_kind::other:
      way_ = way::in_place;
      target_open_ = is_ok(files_.open_target());
      return target_open_ && no_stop_asked();
    case target_kind::absent:
      return create_new_file();
    case target_kind::regular:
      // Its owner's protection stands, whatever a rename could do.
      if (!target_.writable) return false;
      // A target gone meanwhile is looked at anew (prepare), not rewritten.
      return (!target_.linked && create_new_file()) ||
             (!stop_asked_ && !target_vanished() && prepare_in_place());
  }
  return false;
}

// Only what a run no longer going left is found. A leftover that cannot be
// removed is passed over and left for a later run. A folder that cannot be
// searched, or an earlier TRS80.ROM that cannot be put back, stops the run:
// it must not build over the absence of a ROM it could not see.
bool rom_replacement::clear_leftovers() {
  unsigned passed = 0;
  for (unsigned found_count = 0; found_count < name_attempts; ++found_count) {
    leftover found;
    if (!succeeded(find_leftover(passed, found))) return false;
    if (!found.found) return true;
    if (files_.keeps_journals() && found.kind == leftover_kind::journal) {
      if (!is_users_journal()) {
        tell(note_foreign_journal, file_role::leftover);
        ++passed;
      } else if (!clear_journal(found.size, passed)) {
        return false;
      }
    } else if (found.kind == leftover_kind::backup &&
               target_.kind == target_kind::absent) {
      if (!succeeded(files_.rename(file_role::leftover, file_role::target)) ||
          !succeeded(files_.describe_target(target_)))
        return false;
    } else if (!is_ok(files_.remove(file_role::leftover))) {
      ++passed;
    }
    if (!no_stop_asked()) return false;
  }
  return true;
}

// One file that a run no longer going left, the first `passed` of those
// taken passed over (this run could not remove them, or would not read
// them). Backups first: an earlier TRS80.ROM under a backup name (only
// where a rename cannot replace a file) is put back before anything else
// is looked at; then new files, then journals where they are kept.
file_status rom_replacement::find_leftover(unsigned passed, leftover& found) {
  found = {};
  const auto first_kind =
      static_cast<unsigned>(files_.rename_replaces() ? leftover_kind::new_file
                                                     : leftover_kind::backup);
  const auto last_kind =
      static_cast<unsigned>(files_.keeps_journals() ? leftover_kind::journal
                                                    : leftover_kind::new_file);
  for (unsigned each = first_kind; each <= last_kind; ++each) {
    const auto kind = static_cast<leftover_kind>(each);
    bool more = false;
    for (bool first = true;; first = false) {
      const file_status searched = files_.find_run_file(kind, first, more);
      if (!is_ok(searched)) return searched;
      if (!more) break;
      std::uint64_t size = 0;
      if (files_.take_run_file(size) && passed-- == 0) {
        found = {true, kind, size};
        return file_status::ok;
      }
    }
  }
  return file_status::ok;
}

// The first file a note is about is named in it.
void rom_replacement::tell(replacement_note note, file_role about) {
  if (notes_ == nullptr) return;
  unsigned kind = 0;
  while ((1u << kind) != note) ++kind;
  replacement_notes::name_text& name = notes_->names[kind];
  if ((notes_->told & note) == 0)
    name.length = files_.file_name(about, name.text, sizeof name.text);
  notes_->told |= note;
}

// Only a journal that this user alone could have written is read: their
// own, private to them, a regular file with one name. Any other file of
// that name (another user's in a shared folder, a link to TRS80.ROM) could
// put anyone's bytes into TRS80.ROM; root is no exception, since a user's
// journal would let that user write into root's files.
bool rom_replacement::is_users_journal() {
  file_facts facts;
  return is_ok(files_.look_at(file_role::leftover, facts)) && facts.regular &&
         facts.users_own && facts.private_mode && facts.links == 1;
}

// A killed run's journal: put back when it pairs with TRS80.ROM torn by
// its rewrite, then removed; removed when cut short (the rewrite had not
// begun), when the rewrite finished, when it is stale (told), and when
// there is no TRS80.ROM left to put it back into. One that cannot be read
// or put back stops the run, as does one that may be needed and cannot be
// removed: a later run would put it back over a newer TRS80.ROM. One that
// is not needed and cannot be removed is passed over. TRS80.ROM made a
// link to MODELA.III is refused later and gets nothing.
bool rom_replacement::clear_journal(std::uint64_t size, unsigned& passed) {
  if (target_.is_input) {
    ++passed;
    return true;
  }
  journal_verdict verdict = journal_verdict::stale;
  if (target_.kind == target_kind::regular) {
    std::size_t length = 0;
    verdict = judge_leftover_journal(size, length);
    if (verdict == journal_verdict::unreadable) return false;
    if (verdict == journal_verdict::stale)
      tell(note_stale_journal, file_role::leftover);
  }
  const bool removed = is_ok(files_.remove(file_role::leftover));
  if (removed) files_.sync_folder();
  if (removed) return true;
  ++passed;
  return verdict != journal_verdict::torn;
}

// The journal and TRS80.ROM are each opened once, judged through those
// openings, and the earlier file put back through them.
journal_verdict rom_replacement::judge_leftover_journal(std::uint64_t size,
                                                        std::size_t& length) {
  bool open = is_ok(files_.open_to_read(file_role::leftover));
  target_open_ = open && is_ok(files_.open_target());
  journal_verdict verdict =
      target_open_
          ? judge_journal(files_, file_role::leftover, size,
                          old_contents_.data(), old_contents_.size(), length)
          : journal_verdict::unreadable;
  if (verdict == journal_verdict::torn &&
      !put_journal_back(files_, file_role::leftover, length,
                        old_contents_.data(), old_contents_.size()))
    verdict = journal_verdict::unreadable;
  close_file(file_role::leftover, open);
  if (!is_ok(close_file(file_role::target, target_open_)))
    verdict = journal_verdict::unreadable;
  return verdict;
}

// The earlier file from the run's own whole journal, on the medium before
// the journal may go. Like any rollback it goes on whatever the user asked
// meanwhile.
bool rom_replacement::put_back_from_journal(file_role role,
                                            std::size_t length) {
  bool open = is_ok(files_.open_to_read(role));
  target_open_ = open && is_ok(files_.open_target());
  const bool whole = target_open_ && put_journal_back(files_, role, length,
                                                      old_contents_.data(),
                                                      old_contents_.size());
  close_file(role, open);
  return is_ok(close_file(file_role::target, target_open_)) && whole;
}

bool rom_replacement::create_new_file() {
  for (unsigned attempt = 0; attempt < name_attempts; ++attempt) {
    const file_status created = files_.create_exclusive(attempt);
    if (created == file_status::exists && no_stop_asked()) continue;
    new_open_ = new_exists_ = is_ok(created);
    if (!succeeded(created)) {
      discard_new_file();
      return false;
    }
    if (target_.kind == target_kind::regular &&
        !succeeded(files_.copy_target_identity())) {
      discard_new_file();
      return false;
    }
    way_ = target_.kind == target_kind::absent || files_.rename_replaces()
               ? way::rename_over
               : way::via_backup;
    return true;
  }
  return false;
}

// The target is closed after the read and opened again for the rewrite:
// DOSBox's FAT driver leaves the first sector old when a rewrite follows a
// read on one handle, and elsewhere it costs nothing.
// The journal, where there is one, is written as the earlier contents are
// read; it is made whole by commit, once the image is known and the file
// to rewrite is open, before the first byte of TRS80.ROM changes.
bool rom_replacement::prepare_in_place() {
  if (target_.kind != target_kind::regular) return false;
  if (files_.keeps_journals() && !start_journal()) return false;
  const file_status opened = files_.open_target();
  target_open_ = is_ok(opened);
  if (!succeeded(opened)) {
    close_file(file_role::target, target_open_);
    drop_journal();
    return false;
  }
  const bool read = read_old_contents();
  if (!is_ok(close_file(file_role::target, target_open_)) || !read ||
      !no_stop_asked()) {
    drop_journal();
    return false;
  }
  way_ = way::in_place;
  return true;
}

// Reads the earlier contents to their end into the room; false when that
// fails, or when there is more of it than the room holds and the platform
// keeps no journals. Where it keeps them, what goes beyond the room is read
// through its upper part, above the bytes that the rewrite changes, into
// the journal, and only those bytes are kept.
bool rom_replacement::read_old_contents() {
  old_length_ = 0;
  for (;;) {
    const bool beyond_room = old_length_ >= old_contents_.size();
    if (beyond_room && !files_.keeps_journals()) {
      std::uint8_t beyond = 0;
      std::size_t count = 0;
      old_size_ = old_length_;
      return succeeded(files_.read(file_role::target, &beyond, 1, count)) &&
             count == 0;
    }
    const std::size_t at = beyond_room ? rom_image_size : old_length_;
    std::uint8_t* const into = old_contents_.data() + at;
    std::size_t count = 0;
    if (!succeeded(files_.read(file_role::target, into,
                               old_contents_.size() - at, count)))
      return false;
    if (count == 0) break;
    old_length_ += count;
    if (old_length_ < count) return false;  // more than memory can count
    add_to_journal(into, count);
  }
  old_size_ =
      old_length_ <= old_contents_.size() ? old_length_ : rom_image_size;
  return true;
}

// A journal that cannot be made or written (no room, a folder that takes
// no new file, a failure) leaves the rollback to the contents in memory;
// only a stop ends the run.
bool rom_replacement::start_journal() {
  journal_.emplace();
  for (unsigned attempt = 0; attempt < name_attempts; ++attempt) {
    const file_status created = files_.create_journal(attempt);
    if (created == file_status::exists && no_stop_asked()) continue;
    journal_open_ = journal_exists_ = is_ok(created);
    if (is_ok(heeding_stop(created))) return true;
    drop_journal();
    return no_stop_asked();
  }
  return no_stop_asked();
}

void rom_replacement::add_to_journal(const std::uint8_t* data,
                                     std::size_t size) {
  if (!files_.keeps_journals() || !journal_open_) return;
  journal_->sum.add(data, size);
  if (!is_ok(files_.write(file_role::journal, data, size))) drop_journal();
}

// The image and the trailer make the journal whole; on the medium, and its
// name with it, before the rewrite begins: a power cut cannot lose it then.
// What the folder's sync gives is not told: a kill cannot lose the name,
// and the sync serves against a power cut only.
void rom_replacement::finish_journal(const rom_image& image) {
  if (!files_.keeps_journals() || !journal_open_ || journal_whole_) return;
  // The file opened for the rewrite is the one the journal names.
  if (!is_ok(files_.look_at(file_role::target, journal_->rewritten))) {
    drop_journal();
    return;
  }
  add_to_journal(image.data(), image.size());
  if (!journal_open_) return;
  const journal_trailer trailer =
      journal_trailer_of(old_length_, journal_->rewritten, journal_->sum);
  file_status status =
      files_.write(file_role::journal, trailer.data(), trailer.size());
  if (is_ok(status)) status = files_.sync_and_name(file_role::journal);
  journal_whole_ = is_ok(status);
  if (journal_whole_) files_.sync_folder();
  if (!journal_whole_) drop_journal();
}

// The run's journal goes, emptied first while it is still open and the
// emptied file put on the medium: one whose removal fails, or does not
// reach the medium before a power cut, is then cut short, and a later run
// removes it without putting anything back. The removal too is put on the
// medium.
void rom_replacement::drop_run_journal() {
  const bool emptied = journal_open_ && journal_whole_ &&
                       is_ok(files_.set_length(file_role::journal, 0)) &&
                       is_ok(files_.sync_and_name(file_role::journal));
  close_file(file_role::journal, journal_open_);
  journal_whole_ = false;
  if (!journal_exists_) return;
  journal_exists_ = false;
  if (remove_file(file_role::journal) || emptied) files_.sync_folder();
}

replace_result rom_replacement::commit(const rom_image& image) {
  switch (way_) {
    case way::rename_over:
    case way::via_backup: {
      const file_status written = write_new_file(image);
      if (!is_ok(written)) return fall_back_to_in_place(written, image);
      return way_ == way::rename_over ? rename_over_target(image)
                                      : swap_via_backup(image);
    }
    case way::in_place:
      return write_in_place(image);
    case way::none:
      break;
  }
  return replace_result::failed;
}

[[gnu::noinline]] file_status rom_replacement::write_new_file(
    const rom_image& image) {
  const file_status status = write_whole(file_role::new_file, new_open_, image);
  // Written for this user alone, it takes the target's name only once it
  // grants what the target's users had.
  return is_ok(status) ? heeding_stop(files_.share_like_target()) : status;
}

// The image into an open file, then on the medium, and the file closed. A
// backup may have been longer than the image: its length is set too.
[[gnu::noinline]] file_status rom_replacement::write_whole(
    file_role role, bool& open, const rom_image& image) {
  file_status status = heeding_stop(write_image(files_, role, image));
  if (is_ok(status) && role == file_role::backup)
    status = heeding_stop(files_.set_length(role, image.size()));
  if (is_ok(status)) status = heeding_stop(files_.sync_and_name(role));
  const file_status closed = heeding_stop(close_file(role, open));
  return is_ok(status) ? closed : status;
}

// A rename that finds the target gone meanwhile is tried again: the name
// is then free, or holds another run's image, and either is replaced.
replace_result rom_replacement::rename_over_target(const rom_image& image) {
  file_status renamed = files_.rename(file_role::new_file, file_role::target);
  for (unsigned looks = 0; look_again(renamed, looks);)
    renamed = files_.rename(file_role::new_file, file_role::target);
  if (!is_ok(renamed)) return fall_back_to_in_place(renamed, image);
  new_exists_ = false;
  // The image is whole under one name or the other whatever this gives.
  files_.sync_folder();
  return replace_result::done;
}

// The earlier file is never removed before the new one has its name.
[[gnu::noinline]] replace_result rom_replacement::swap_via_backup(
    const rom_image& image) {
  if (!find_backup_name()) {
    discard_new_file();
    return outcome_of_failure();
  }
  const file_status moved = files_.rename(file_role::target, file_role::backup);
  if (!is_ok(moved)) return fall_back_to_in_place(moved, image);
  // A stop asked before the new file has the name is a stop.
  if (!no_stop_asked() ||
      !is_ok(files_.rename(file_role::new_file, file_role::target))) {
    // Should both fail, the next run puts the backup back.
    rename_twice(file_role::backup, file_role::target);
    discard_new_file();
    return outcome_of_failure();  // a stop asked meanwhile is told as a stop
  }
  new_exists_ = false;
  give_backup_the_image(image);
  // As after a rename over the target, whatever this gives.
  files_.sync_folder();
  return replace_result::done;
}

// The earlier file's entry takes the image and then the target's name
// back: TRS80.ROM keeps what no call gives a new file (on DOS the spelling
// of its name, the small-letter flags of an 8.3 entry). The renames reach
// the medium first, so that the earlier bytes change only while the image
// has the target's name: a cut that tears the backup leaves a leftover
// beside TRS80.ROM, and one between the next two renames leaves the image
// under both run names, the backup put back. Whatever fails leaves the new
// file as TRS80.ROM, and the backup goes.
void rom_replacement::give_backup_the_image(const rom_image& image) {
  files_.sync_folder();
  bool open = is_ok(files_.open_backup());
  if (open && is_ok(write_whole(file_role::backup, open, image)) &&
      is_ok(files_.rename(file_role::target, file_role::new_file))) {
    if (rename_twice(file_role::backup, file_role::target)) {
      remove_file(file_role::new_file);
      return;
    }
    // Should both fail, the next run puts the backup back.
    if (!rename_twice(file_role::new_file, file_role::target)) return;
  }
  remove_file(file_role::backup);
}

// Picks a backup name that no entry has: the rename to it must not meet a
// file, since this way is taken where a rename cannot replace one.
bool rom_replacement::find_backup_name() {
  for (unsigned attempt = 0; attempt < name_attempts; ++attempt) {
    const file_status taken = files_.name_backup(attempt);
    if (taken != file_status::exists) return succeeded(taken);
  }
  return false;
}

// A removal that fails is tried once more: what it leaves is the run's own.
bool rom_replacement::remove_file(file_role role) {
  return is_ok(files_.remove(role)) || is_ok(files_.remove(role));
}

// A rename that fails is tried once more where no other step can mend it.
[[gnu::noinline]] bool rom_replacement::rename_twice(file_role from,
                                                     file_role to) {
  return is_ok(files_.rename(from, to)) || is_ok(files_.rename(from, to));
}

// A disk with no room for a second copy, a rename that the file system
// refuses (a folder whose files only their owners may replace, another
// device, a busy file), or a rename that goes on finding TRS80.ROM gone
// however often it is looked at, leaves the rewrite in place: a plain
// program that truncates TRS80.ROM and writes the image asks for no
// rename, and succeeds where it fails (a folder whose index a power cut
// left at odds with its files: ntfs3 then answers a rename over a file it
// still opens as though that file were gone). A target really gone cannot
// be opened for the rewrite, and the failure stands. Any other failure,
// and a stop, is reported.
replace_result rom_replacement::fall_back_to_in_place(file_status refusal,
                                                      const rom_image& image) {
  close_file(file_role::new_file, new_open_);
  refusal = heeding_stop(refusal);
  if ((refusal != file_status::refused && refusal != file_status::no_room &&
       refusal != file_status::vanished) ||
      !prepare_in_place()) {
    discard_new_file();
    return outcome_of_failure();
  }
  if (!keep_new_file_through_rewrite()) discard_new_file();
  const replace_result result = write_in_place(image);
  discard_new_file();
  return result == replace_result::done ? result : outcome_of_failure();
}

// The partial new file stays until the rewrite is closed where that costs
// no room: a rewrite that needs none, of an earlier file at least as long
// as the image. Removed first, its clusters would be free during the
// rewrite, and DOSBox's FAT driver adds a cluster too many to a write that
// fills a chain's last cluster, when one is free.
bool rom_replacement::keep_new_file_through_rewrite() const {
  return files_.rewrite_takes_no_room() && old_length_ >= rom_image_size;
}

// A device or a FIFO is written as it is, still open from prepare: it has
// no length, may not sync, and no earlier contents to keep. A file's length
// is always set: what was read of it need not be the length its directory
// entry gives (a run cut off while it shortened the file leaves the shorter
// cluster chain under the longer length).
replace_result rom_replacement::write_in_place(const rom_image& image) {
  const bool device = target_.kind == target_kind::other;
  file_status status = file_status::ok;
  if (!device) {
    status = files_.open_target();
    for (unsigned looks = 0; look_again(status, looks);)
      status = files_.open_target();
    target_open_ = is_ok(status);
    status = heeding_stop(status);
  }
  if (is_ok(status) && !device) finish_journal(image);
  if (is_ok(status))
    status = heeding_stop(write_image(files_, file_role::target, image));
  // The image's bytes reach the medium before its length: a power cut in
  // between leaves the earlier length, each byte the earlier file's or the
  // image's, which its journal pairs with.
  if (is_ok(status) && !device && old_length_ != image.size())
    status = heeding_stop(files_.sync_and_name(file_role::target));
  if (is_ok(status) && !device)
    status = heeding_stop(files_.set_length(file_role::target, image.size()));
  if (is_ok(status)) {
    const file_status synced = files_.sync_and_name(file_role::target);
    status = heeding_stop(device && synced == file_status::not_supported
                              ? file_status::ok
                              : synced);
  }
  if (is_ok(status))
    status = heeding_stop(close_file(file_role::target, target_open_));
  if (is_ok(status)) {
    drop_journal();
    return replace_result::done;
  }
  if (device)
    close_file(file_role::target, target_open_);
  else
    restore_old_contents(image.size());
  drop_journal();
  return outcome_of_failure();
}

// After a failure that is reported anyway; a rollback that meets a second
// failure is tried once more, and what fails then has nothing left to fall
// back to.
// A whole journal holds all of the earlier file: it is put back from there.
// Where that fails twice the journal stays, for the next run to put back.
void rom_replacement::restore_old_contents(std::size_t written_length) {
  if (files_.keeps_journals() && journal_whole_) {
    close_file(file_role::target, target_open_);
    close_file(file_role::journal, journal_open_);
    if (!put_back_from_journal(file_role::journal, old_length_) &&
        !put_back_from_journal(file_role::journal, old_length_)) {
      journal_exists_ = false;
      tell(note_journal_kept, file_role::journal);
    }
    return;
  }
  if (!write_old_contents_back(written_length, false))
    write_old_contents_back(written_length, true);
}

// One try: the earlier contents from the start, then (on a second try,
// should the length not be set back) zeros as far as the rewrite reached,
// then the earlier length where the rewrite may have gone past it. The file
// is opened anew, at its start, whatever its close gives (the rewrite has
// failed already): DOSBox's FAT driver loses a write that follows a seek
// back on one handle.
bool rom_replacement::write_old_contents_back(std::size_t written_length,
                                              bool zeros_after) {
  close_file(file_role::target, target_open_);
  target_open_ = is_ok(files_.open_target());
  if (!target_open_) return false;
  bool whole =
      is_ok(files_.write(file_role::target, old_contents_.data(), old_size_));
  // Only the first part of a longer file was kept: its length is set back
  // in case the rewrite's was set (what it cut comes back as zeros).
  if (whole && (written_length > old_size_ ||
                (files_.keeps_journals() && !keeps_whole_old_file()))) {
    if (zeros_after && written_length > old_size_) {
      for (std::size_t at = old_size_; at < written_length; ++at)
        old_contents_[at] = 0;
      files_.write(file_role::target, old_contents_.data() + old_size_,
                   written_length - old_size_);
    }
    whole = is_ok(files_.set_length(file_role::target, old_length_));
  }
  whole = is_ok(files_.sync_and_name(file_role::target)) && whole;
  return is_ok(close_file(file_role::target, target_open_)) && whole;
}

void rom_replacement::abandon() {
  discard_new_file();
  close_file(file_role::target, target_open_);
  drop_journal();
}

void rom_replacement::discard_new_file() {
  close_file(file_role::new_file, new_open_);
  if (!new_exists_) return;
  new_exists_ = false;
  remove_file(file_role::new_file);
}

}  // namespace vanto
