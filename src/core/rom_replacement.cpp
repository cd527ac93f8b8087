#include "rom_replacement.h"

namespace vanto {

namespace {

// Names of the run's own files carry a number; a taken one means another
// try, up to this many.
constexpr unsigned name_attempts = 100;

bool is_ok(file_status status) { return status == file_status::ok; }

// The image goes out through write_rom_image, to whichever file is its.
class file_sink final : public byte_sink {
 public:
  file_sink(file_operations& files, file_role role)
      : files_(files), role_(role) {}
  bool write(const std::uint8_t* data, std::size_t size) override {
    status_ = files_.write(role_, data, size);
    return is_ok(status_);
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

// A step counts only when it succeeded and the user has not asked to stop.
bool rom_replacement::proceed(file_status status) {
  if (status == file_status::interrupted || files_.interrupted())
    stop_asked_ = true;
  return is_ok(status) && !stop_asked_;
}

// Whether the run may go on after a step that succeeded.
bool rom_replacement::not_stopped() { return proceed(file_status::ok); }

replace_result rom_replacement::stopped() const {
  return stop_asked_ ? replace_result::interrupted : replace_result::failed;
}

// A close that fails may leave the file open, and a file that is still
// open may neither be removed nor renamed: it is closed once more.
bool rom_replacement::close_file(file_role role, bool& open) {
  if (!open) return true;
  open = false;
  if (is_ok(files_.close(role))) return true;
  files_.close(role);
  return false;
}

bool rom_replacement::prepare() {
  if (!proceed(files_.describe_target(target_))) return false;
  if (target_.is_input) return false;  // it would be lost before it is read
  switch (target_.kind) {
    case target_kind::directory:
      return false;
    case target_kind::other:
      way_ = way::in_place;
      target_open_ = is_ok(files_.open_target());
      return target_open_;
    case target_kind::absent:
      return create_new_file();
    case target_kind::regular:
      // Its owner's protection stands, whatever a rename could do.
      if (!target_.writable) return false;
      return (!target_.linked && create_new_file()) || prepare_in_place();
  }
  return false;
}

bool rom_replacement::create_new_file() {
  for (unsigned attempt = 0; attempt < name_attempts; ++attempt) {
    const file_status created = files_.create_exclusive(attempt);
    if (created == file_status::exists) continue;
    if (!is_ok(created)) return false;
    new_open_ = new_exists_ = true;
    if (target_.kind == target_kind::regular &&
        !is_ok(files_.copy_target_identity())) {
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

bool rom_replacement::prepare_in_place() {
  if (target_.kind != target_kind::regular) return false;
  if (!is_ok(files_.open_target())) return false;
  target_open_ = true;
  if (!read_old_contents()) {
    close_file(file_role::target, target_open_);
    return false;
  }
  way_ = way::in_place;
  return true;
}

// Reads the earlier contents to their end; false when that fails, or when
// there is more of it than the room holds.
bool rom_replacement::read_old_contents() {
  old_size_ = 0;
  for (;;) {
    std::uint8_t beyond = 0;
    const bool full = old_size_ == old_contents_.size();
    std::size_t count = 0;
    if (!is_ok(files_.read(file_role::target,
                           full ? &beyond : old_contents_.data() + old_size_,
                           full ? 1 : old_contents_.size() - old_size_, count)))
      return false;
    if (count == 0) return true;
    if (full) return false;
    old_size_ += count;
  }
}

replace_result rom_replacement::commit(const rom_image& image) {
  switch (way_) {
    case way::rename_over:
    case way::via_backup:
      if (!write_new_file(image)) {
        discard_new_file();
        return stopped();
      }
      return way_ == way::rename_over ? rename_over_target(image)
                                      : swap_via_backup(image);
    case way::in_place:
      return write_in_place(image);
    case way::none:
      break;
  }
  return replace_result::failed;
}

bool rom_replacement::write_new_file(const rom_image& image) {
  return proceed(write_image(files_, file_role::new_file, image)) &&
         proceed(files_.sync(file_role::new_file)) &&
         close_file(file_role::new_file, new_open_) && not_stopped();
}

replace_result rom_replacement::rename_over_target(const rom_image& image) {
  const file_status renamed =
      files_.rename(file_role::new_file, file_role::target);
  if (!is_ok(renamed)) return fall_back_to_in_place(renamed, image);
  new_exists_ = false;
  // The image is whole under one name or the other whatever this gives.
  files_.sync_folder();
  return replace_result::done;
}

// The earlier file is never removed before the new one has its name.
replace_result rom_replacement::swap_via_backup(const rom_image& image) {
  if (!find_backup_name()) {
    discard_new_file();
    return stopped();
  }
  const file_status moved = files_.rename(file_role::target, file_role::backup);
  if (!is_ok(moved)) return fall_back_to_in_place(moved, image);
  // From here the new image is in place: a stop asked now changes nothing.
  if (!is_ok(files_.rename(file_role::new_file, file_role::target))) {
    if (!is_ok(files_.rename(file_role::backup, file_role::target)))
      files_.rename(file_role::backup, file_role::target);
    discard_new_file();
    not_stopped();  // a stop asked meanwhile is told as a stop
    return stopped();
  }
  new_exists_ = false;
  remove_file(file_role::backup);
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

// A rename that the file system refuses (a folder whose files only their
// owners may replace, another device, a busy file) leaves the rewrite in
// place; any other failure is reported.
replace_result rom_replacement::fall_back_to_in_place(file_status refusal,
                                                      const rom_image& image) {
  discard_new_file();
  if (refusal != file_status::refused || !not_stopped() || !prepare_in_place())
    return stopped();
  return write_in_place(image);
}

// A device or a FIFO is written as it is: it has no start to go back to,
// no length, may not sync, and no earlier contents to keep.
replace_result rom_replacement::write_in_place(const rom_image& image) {
  const bool device = target_.kind == target_kind::other;
  const auto synced = [&] {
    const file_status status = files_.sync(file_role::target);
    return proceed(status) || (device && status == file_status::not_supported);
  };
  if ((device || proceed(files_.rewind(file_role::target))) &&
      proceed(write_image(files_, file_role::target, image)) &&
      (device || proceed(files_.set_length(file_role::target, image.size()))) &&
      synced() && close_file(file_role::target, target_open_) && not_stopped())
    return replace_result::done;
  if (device)
    close_file(file_role::target, target_open_);
  else
    restore_old_contents();
  return stopped();
}

// Best effort, after a failure that is reported anyway: the steps that
// fail here have nothing left to fall back to.
void rom_replacement::restore_old_contents() {
  if (!target_open_) {
    if (!is_ok(files_.open_target())) return;
    target_open_ = true;
  }
  files_.rewind(file_role::target);
  files_.write(file_role::target, old_contents_.data(), old_size_);
  files_.set_length(file_role::target, old_size_);
  files_.sync(file_role::target);
  close_file(file_role::target, target_open_);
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
