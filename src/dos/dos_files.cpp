#include "dos_files.h"

#include <algorithm>

#include "dos_calls.h"

namespace vanto::dos {

namespace {

// Room left after a directory for the name that DOS makes up.
constexpr std::size_t unique_name_room = 13;

// Reads and writes go in pieces that a 16-bit count holds.
constexpr std::size_t largest_transfer = 0x8000;

std::uint16_t transfer_size(std::size_t size) {
  return static_cast<std::uint16_t>(std::min(size, largest_transfer));
}

}  // namespace

// A path that does not fit is never cut into some other path: it names no
// file this run can use. Returns the path's length, or no_path.
std::size_t dos_rom_files::compose(path_buffer& path,
                                   std::string_view base_name,
                                   std::string_view extension) const {
  if (!where_.fits) return no_path;
  const std::size_t length = make_file_path(
      path.data(), path.size(), where_, base_name, extension, dos_path_rules);
  return length < path.size() ? length : no_path;
}

bool dos_rom_files::open_input() {
  if (compose(input_path_, "MODELA", ".III") == no_path) return false;
  const dos_result kind = file_attributes(input_path_.data());
  if (kind.ok &&
      (kind.value & (attribute_directory | attribute_volume_label)) != 0)
    return false;
  const dos_result opened = open_for_reading(input_path_.data());
  if (!opened.ok) return false;
  input_ = opened.value;
  input_open_ = true;
  return true;
}

bool dos_rom_files::create_output() {
  if (compose(output_path_, "TRS80", ".ROM") == no_path) return false;
  const dos_result kind = file_attributes(output_path_.data());
  if (kind.ok) {
    // What cannot be written in place cannot be replaced either.
    if ((kind.value & (attribute_directory | attribute_volume_label |
                       attribute_read_only)) != 0)
      return false;
    old_rom_exists_ = true;
  }
  return create_new_file();
}

// DOS 3 and later make up a unique name; DOS 2 cannot, and gets a fixed
// one of the program's own.
bool dos_rom_files::create_new_file() {
  const std::size_t directory_length = compose(new_path_, "", "");
  if (directory_length == no_path ||
      directory_length + unique_name_room >= new_path_.size())
    return false;
  dos_result created = create_unique_file(new_path_.data());
  if (!created.ok && created.value == error_invalid_function) {
    if (compose(new_path_, "VANTO", ".$$$") == no_path) return false;
    created = create_file(new_path_.data());
  }
  if (!created.ok) return false;
  output_ = created.value;
  output_open_ = true;
  new_file_exists_ = true;
  return true;
}

read_result dos_rom_files::read(std::uint8_t* into, std::size_t capacity) {
  const dos_result got = dos::read(input_, into, transfer_size(capacity));
  return {got.ok ? got.value : 0u, !got.ok};
}

bool dos_rom_files::write(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const std::uint16_t part = transfer_size(size);
    const dos_result wrote = dos::write(output_, data, part);
    // A full disk takes fewer bytes and reports no error.
    if (!wrote.ok || wrote.value != part) return false;
    data += part;
    size -= part;
  }
  return true;
}

void dos_rom_files::close_input() {
  if (!input_open_) return;
  close(input_);  // read only: nothing to lose if this fails
  input_open_ = false;
}

bool dos_rom_files::close_output() {
  output_open_ = false;
  return close(output_).ok;
}

bool dos_rom_files::put_output_in_place() {
  if (old_rom_exists_) {
    const dos_result removed = remove_file(output_path_.data());
    if (!removed.ok && removed.value != error_file_not_found) return false;
  }
  if (!rename_file(new_path_.data(), output_path_.data()).ok) return false;
  new_file_exists_ = false;
  return true;
}

void dos_rom_files::discard_output() {
  // Called after a failure that is reported anyway: what is cleaned up
  // here has nothing left to report.
  if (output_open_) close(output_);
  output_open_ = false;
  if (new_file_exists_) remove_file(new_path_.data());
  new_file_exists_ = false;
}

}  // namespace vanto::dos
