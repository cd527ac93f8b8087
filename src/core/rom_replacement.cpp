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
// Out of line, as are stopped, write_new_file and swap_via_backup: with
// one copy of each instead of one per caller VANTO.COM is 352 bytes
// smaller.
[[gnu::noinline]] file_status rom_replacement::step(file_status status) {
  if (status == file_status::vanished) vanished_ = true;
  if (status == file_status::interrupted || files_.interrupted())
    stop_asked_ = true;
  return stop_asked_ ? file_status::interrupted : status;
}

// A failed replacement during which the user asked to stop, at any step,
// the rollback's too, is told as stopped.
[[gnu::noinline]] replace_result rom_replacement::stopped() {
  return not_stopped() || !stop_asked_ ? replace_result::failed
                                       : replace_result::interrupted;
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
    if (!vanished_ || stop_asked_ || look == vanished_looks) return false;
  }
}

bool rom_replacement::choose_way() {
  if (!proceed(files_.describe_target(target_)) || !clear_leftovers())
    return false;
  if (target_.is_input) return false;  // it would be lost before it is read
  switch (target_.kind) {
    case target_kind::directory:
      return false;
    case target_kind::other:
      way_ = way::in_place;
      target_open_ = is_ok(files_.open_target());
      return target_open_ && not_stopped();
    case target_kind::absent:
      return create_new_file();
    case target_kind::regular:
      // Its owner's protection stands, whatever a rename could do.
      if (!target_.writable) return false;
      // A target gone meanwhile is looked at anew (prepare), not rewritten.
      return (!target_.linked && create_new_file()) ||
             (!stop_asked_ && !vanished_ && prepare_in_place());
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
    if (!proceed(files_.find_leftover(passed, found))) return false;
    if (!found.found) return true;
    if (found.kind == leftover_kind::backup &&
        target_.kind == target_kind::absent) {
      if (!proceed(files_.rename(file_role::leftover, file_role::target)) ||
          !proceed(files_.describe_target(target_)))
        return false;
    } else if (!is_ok(files_.remove(file_role::leftover))) {
      ++passed;
    }
    if (!not_stopped()) return false;
  }
  return true;
}

bool rom_replacement::create_new_file() {
  for (unsigned attempt = 0; attempt < name_attempts; ++attempt) {
    const file_status created = files_.create_exclusive(attempt);
    if (created == file_status::exists && not_stopped()) continue;
    new_open_ = new_exists_ = is_ok(created);
    if (!proceed(created)) {
      discard_new_file();
      return false;
    }
    if (target_.kind == target_kind::regular &&
        !proceed(files_.copy_target_identity())) {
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
bool rom_replacement::prepare_in_place() {
  if (target_.kind != target_kind::regular) return false;
  const file_status opened = files_.open_target();
  target_open_ = is_ok(opened);
  if (!proceed(opened)) {
    close_file(file_role::target, target_open_);
    return false;
  }
  const bool read = read_old_contents();
  if (!is_ok(close_file(file_role::target, target_open_)) || !read)
    return false;
  way_ = way::in_place;
  return not_stopped();
}

// Reads the earlier contents to their end; false when that fails, or when
// there is more of it than the room holds.
bool rom_replacement::read_old_contents() {
  old_size_ = 0;
  for (;;) {
    std::uint8_t beyond = 0;
    const bool full = old_size_ == old_contents_.size();
    std::size_t count = 0;
    if (!proceed(files_.read(file_role::target,
                             full ? &beyond : old_contents_.data() + old_size_,
                             full ? 1 : old_contents_.size() - old_size_,
                             count)))
      return false;
    if (count == 0) return true;
    if (full) return false;
    old_size_ += count;
  }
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
  file_status status = step(write_image(files_, file_role::new_file, image));
  if (is_ok(status)) status = step(files_.sync(file_role::new_file));
  const file_status closed = step(close_file(file_role::new_file, new_open_));
  return is_ok(status) ? closed : status;
}

// A rename that finds the target gone meanwhile is tried again: the name
// is then free, or holds another run's image, and either is replaced.
replace_result rom_replacement::rename_over_target(const rom_image& image) {
  file_status renamed = files_.rename(file_role::new_file, file_role::target);
  for (unsigned again = 0;
       renamed == file_status::vanished && again < vanished_looks; ++again)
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
    return stopped();
  }
  const file_status moved = files_.rename(file_role::target, file_role::backup);
  if (!is_ok(moved)) return fall_back_to_in_place(moved, image);
  // A stop asked before the new file has the name is a stop.
  if (!not_stopped() ||
      !is_ok(files_.rename(file_role::new_file, file_role::target))) {
    // Should both fail, the next run puts the backup back.
    if (!is_ok(files_.rename(file_role::backup, file_role::target)))
      files_.rename(file_role::backup, file_role::target);
    discard_new_file();
    not_stopped();  // a stop asked meanwhile is told as a stop
    return stopped();
  }
  new_exists_ = false;
  remove_file(file_role::backup);
  // As after a rename over the target, whatever this gives.
  files_.sync_folder();
  return replace_result::done;
}

// Picks a backup name that no entry has: the rename to it must not meet a
// file, since this way is taken where a rename cannot replace one.
bool rom_replacement::find_backup_name() {
  for (unsigned attempt = 0; attempt < name_attempts; ++attempt) {
    const file_status taken = files_.name_backup(attempt);
    if (taken != file_status::exists) return proceed(taken);
  }
  return false;
}

// A removal that fails is tried once more: what it leaves is the run's own.
bool rom_replacement::remove_file(file_role role) {
  return is_ok(files_.remove(role)) || is_ok(files_.remove(role));
}

// A disk with no room for a second copy, or a rename that the file system
// refuses (a folder whose files only their owners may replace, another
// device, a busy file), leaves the rewrite in place; any other failure is
// reported.
replace_result rom_replacement::fall_back_to_in_place(file_status refusal,
                                                      const rom_image& image) {
  discard_new_file();
  refusal = step(refusal);
  if ((refusal != file_status::refused && refusal != file_status::no_room) ||
      !prepare_in_place())
    return stopped();
  return write_in_place(image);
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
    for (unsigned again = 0;
         status == file_status::vanished && again < vanished_looks; ++again)
      status = files_.open_target();
    target_open_ = is_ok(status);
    status = step(status);
  }
  if (is_ok(status))
    status = step(write_image(files_, file_role::target, image));
  if (is_ok(status) && !device)
    status = step(files_.set_length(file_role::target, image.size()));
  if (is_ok(status)) {
    const file_status synced = files_.sync(file_role::target);
    status =
        step(device && synced == file_status::not_supported ? file_status::ok
                                                            : synced);
  }
  if (is_ok(status)) status = step(close_file(file_role::target, target_open_));
  if (is_ok(status)) return replace_result::done;
  if (device)
    close_file(file_role::target, target_open_);
  else
    restore_old_contents(image.size());
  return stopped();
}

// After a failure that is reported anyway; a rollback that meets a second
// failure is tried once more, and what fails then has nothing left to fall
// back to.
void rom_replacement::restore_old_contents(std::size_t written_length) {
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
  if (whole && written_length > old_size_) {
    if (zeros_after) {
      for (std::size_t at = old_size_; at < written_length; ++at)
        old_contents_[at] = 0;
      files_.write(file_role::target, old_contents_.data() + old_size_,
                   written_length - old_size_);
    }
    whole = is_ok(files_.set_length(file_role::target, old_size_));
  }
  whole = is_ok(files_.sync(file_role::target)) && whole;
  return is_ok(close_file(file_role::target, target_open_)) && whole;
}

void rom_replacement::abandon() {
  discard_new_file();
  close_file(file_role::target, target_open_);
}

void rom_replacement::discard_new_file() {
  close_file(file_role::new_file, new_open_);
  if (!new_exists_) return;
  new_exists_ = false;
  remove_file(file_role::new_file);
}

}  // namespace vanto
