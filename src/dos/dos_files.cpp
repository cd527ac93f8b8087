#include "dos_files.h"

#include <algorithm>

#include "dos_calls.h"

// Set by the Ctrl-C handler of the start-up code.
extern "C" volatile std::uint8_t vanto_stop_requested;

namespace vanto::dos {

namespace {

// Reads and writes go in pieces that a 16-bit count holds.
constexpr std::size_t largest_transfer = 0x8000;

std::uint16_t transfer_size(std::size_t size) {
  return static_cast<std::uint16_t>(std::min(size, largest_transfer));
}

// Out of line, as are compose, open_target and sync_folder: one copy
// instead of one per caller keeps VANTO.COM smaller.
[[gnu::noinline]] file_status status_of(dos_result result) {
  if (result.ok) return file_status::ok;
  switch (result.value) {
    case error_file_exists:
      return file_status::exists;
    case error_access_denied:  // also a full root directory, or a share
    case error_not_same_device:
      return file_status::refused;
    case error_cannot_make_entry:
      return file_status::no_room;
    default:
      return file_status::failed;
  }
}

}  // namespace

// A path that does not fit is never cut into some other path: it names no
// file this run can use. Returns the path's length, or no_path.
[[gnu::noinline]] std::size_t dos_file_operations::compose(
    path_buffer& path, std::string_view base_name,
    std::string_view extension) const {
  if (!where_.fits) return no_path;
  const std::size_t length = make_file_path(
      path.data(), path.size(), where_, base_name, extension, dos_path_rules);
  return length < path.size() ? length : no_path;
}

bool dos_file_operations::open_input() {
  if (compose(input_path_, "MODELA", ".III") == no_path) return false;
  const dos_result kind = file_attributes(input_path_.data());
  if (kind.ok &&
      (kind.value & (attribute_directory | attribute_volume_label)) != 0)
    return false;
  const dos_result opened = open_file(input_path_.data(), open_read_only);
  if (!opened.ok) return false;
  input_.handle = opened.value;
  input_open_ = true;
  return true;
}

read_result dos_input::read(std::uint8_t* into, std::size_t capacity) {
  const dos_result got = dos::read(handle, into, transfer_size(capacity));
  return {got.ok ? got.value : 0u, !got.ok};
}

void dos_file_operations::close_input() {
  if (!input_open_) return;
  dos::close(input_.handle);  // read only: nothing to lose if this fails
  input_open_ = false;
}

// DOS has no links: TRS80.ROM is one file under one name, and it cannot be
// MODELA.III.
file_status dos_file_operations::describe_target(target_description& target) {
  target = {};
  // A path too long for DOS names no file.
  if (compose(path_of(file_role::target), "TRS80", ".ROM") == no_path)
    return file_status::failed;
  const dos_result found = file_attributes(path_of(file_role::target).data());
  if (!found.ok)
    return found.value == error_file_not_found ? file_status::ok
                                               : file_status::failed;
  target_attributes_ = found.value & (attribute_hidden | attribute_system);
  target.kind =
      (found.value & (attribute_directory | attribute_volume_label)) != 0
          ? target_kind::directory
          : target_kind::regular;
  target.writable = (found.value & attribute_read_only) == 0;
  return file_status::ok;
}

// VANTOnnn.OLD for a backup, VANTOnnn.NEW for a new file. The pattern's
// "???" takes the digits of the name found, a name of the same length.
file_status dos_file_operations::find_run_file(leftover_kind kind, bool first,
                                               bool& found) {
  found = false;
  path_buffer& path = path_of(file_role::leftover);
  const std::size_t length = compose(
      path, "VANTO???", kind == leftover_kind::backup ? ".OLD" : ".NEW");
  if (length == no_path) return file_status::failed;
  set_find_area(found_);
  dos_result searched =
      first ? find_first(path.data(), attribute_hidden | attribute_system)
            : find_next();
  while (searched.ok && !is_run_file_name()) searched = find_next();
  if (searched.ok) {
    std::copy_n(found_.data() + found_name_offset + 5, 3,
                path.data() + length - 7);
    found = true;
    return file_status::ok;
  }
  return searched.value == error_no_more_files ||
                 searched.value == error_file_not_found
             ? file_status::ok
             : file_status::failed;
}

// VANTO, three digits and the extension: a name this program gives.
bool dos_file_operations::is_run_file_name() const {
  const char* const name = found_.data() + found_name_offset;
  for (int at = 5; at < 8; ++at)
    if (name[at] < '0' || name[at] > '9') return false;
  return name[8] == '.';
}

// "VANTOnnn" and the extension, nnn the attempt; false when that does not
// fit.
bool dos_file_operations::name_run_file(file_role role, unsigned attempt) {
  path_buffer& path = path_of(role);
  const std::size_t length =
      compose(path, "VANTO000", role == file_role::backup ? ".OLD" : ".NEW");
  if (length == no_path) return false;
  // The attempt's digits go in place of "000", from the right.
  for (char* digit = path.data() + length - 4; attempt > 0; attempt /= 10)
    *--digit = static_cast<char>('0' + attempt % 10);
  return true;
}

// DOS 2 has no call that refuses to replace a file: a name is free there
// when no entry answers to it.
file_status dos_file_operations::create_exclusive(unsigned attempt) {
  if (!name_run_file(file_role::new_file, attempt)) return file_status::failed;
  const char* const path = path_of(file_role::new_file).data();
  // The new file is marked changed, as DOS marks any file it writes: a
  // backup program looks for the archive bit, which DOSBox leaves off a
  // file created with attributes given.
  const std::uint16_t attributes = target_attributes_ | attribute_archive;
  dos_result created;
  if (version_ >= 0x0300) {
    created = create_new_file(path, attributes);
  } else {
    if (file_attributes(path).ok) return file_status::exists;
    created = create_file(path, attributes);
  }
  if (created.ok) handle_of(file_role::new_file) = created.value;
  return status_of(created);
}

file_status dos_file_operations::name_backup(unsigned attempt) {
  if (!name_run_file(file_role::backup, attempt)) return file_status::failed;
  return file_attributes(path_of(file_role::backup).data()).ok
             ? file_status::exists
             : file_status::ok;
}

[[gnu::noinline]] file_status dos_file_operations::open_target() {
  return open_to_write(file_role::target);
}

// The backup keeps the earlier file's attributes; DOS sets its archive bit
// as it is written (DOSBox's FAT driver does not, and its AX=4301H sets no
// attribute).
file_status dos_file_operations::open_backup() {
  return open_to_write(file_role::backup);
}

file_status dos_file_operations::open_to_write(file_role role) {
  const dos_result opened = open_file(path_of(role).data(), open_read_write);
  if (opened.ok) handle_of(role) = opened.value;
  return status_of(opened);
}

file_status dos_file_operations::read(file_role role, std::uint8_t* into,
                                      std::size_t capacity,
                                      std::size_t& count) {
  const dos_result got =
      dos::read(handle_of(role), into, transfer_size(capacity));
  count = got.ok ? got.value : 0u;
  return status_of(got);
}

file_status dos_file_operations::write(file_role role, const std::uint8_t* data,
                                       std::size_t size) {
  while (size > 0) {
    const std::uint16_t part = transfer_size(size);
    const dos_result wrote = dos::write(handle_of(role), data, part);
    // A full disk takes fewer bytes and reports no error.
    if (!wrote.ok) return status_of(wrote);
    if (wrote.value != part) return file_status::no_room;
    data += part;
    size -= part;
  }
  return file_status::ok;
}

// A write of no bytes sets the file's length to its position; DOSBox's FAT
// driver answers it without cutting the file, so the length is read back.
file_status dos_file_operations::set_length(file_role role,
                                            std::size_t length) {
  const std::uint16_t handle = handle_of(role);
  std::uint32_t now = 0;
  // A file that has the length already is not cut: DOSBox's FAT driver
  // adds a cluster for a cut at a cluster's end, one the disk may not have.
  const dos_result before = seek_to_end(handle, now);
  if (!before.ok) return status_of(before);
  if (now == length) return file_status::ok;
  const dos_result moved = seek_to(handle, static_cast<std::uint32_t>(length));
  if (!moved.ok) return status_of(moved);
  const dos_result cut = dos::write(handle, nullptr, 0);
  if (!cut.ok) return status_of(cut);
  const dos_result measured = seek_to_end(handle, now);
  if (!measured.ok) return status_of(measured);
  return now == length ? file_status::ok : file_status::not_supported;
}

bool dos_file_operations::interrupted() { return vanto_stop_requested != 0; }

// DOS 3.30 commits a file; before it, closing a second handle to the file
// writes its buffers and directory entry, the length and clusters with it.
// Every file here has its name from its creation: there is none to give.
file_status dos_file_operations::sync_and_name(file_role role) {
  const std::uint16_t handle = handle_of(role);
  const bool commits = version_ >= 0x031E;
  const dos_result done =
      commits ? commit_file(handle) : duplicate_handle(handle);
  if (!done.ok || commits) return status_of(done);
  return status_of(dos::close(done.value));
}

// The renames' directory sectors may wait in DOS's buffers.
[[gnu::noinline]] file_status dos_file_operations::sync_folder() {
  flush_buffers();
  return file_status::ok;
}

file_status dos_file_operations::close(file_role role) {
  return status_of(dos::close(handle_of(role)));
}

file_status dos_file_operations::rename(file_role from, file_role to) {
  return status_of(rename_file(path_of(from).data(), path_of(to).data()));
}

file_status dos_file_operations::remove(file_role role) {
  return status_of(remove_file(path_of(role).data()));
}

path_buffer& dos_file_operations::path_of(file_role role) {
  return paths_[static_cast<std::size_t>(role)];
}

}  // namespace vanto::dos
