// The file operations of a run under DOS, one or two DOS calls each. The
// run's own files go in the folder of TRS80.ROM as VANTOnnn.NEW (the new
// image) and VANTOnnn.OLD (the earlier TRS80.ROM while the new one takes
// its name), nnn counting up from 000 past names that are taken. DOS runs
// one program at a time: any such file found at the start is a leftover
// of a run that was cut off.
#pragma once

#include <array>
#include <cstdint>

#include "dos_calls.h"
#include "file_operations.h"
#include "program_path.h"

namespace vanto::dos {

// Room for any path DOS accepts.
using path_buffer = std::array<char, 96>;

// MODELA.III as the decoder reads it, through DOS at most 32 KB a call.
class dos_input final : public byte_source {
 public:
  read_result read(std::uint8_t* into, std::size_t capacity) override;
  std::uint16_t handle = 0;
};

class dos_file_operations final : public file_operations {
 public:
  // `version` is major * 256 + minor.
  dos_file_operations(const program_location<char>& where,
                      std::uint16_t version)
      : where_(where), version_(version) {}

  bool open_input() override;
  byte_source& input() override { return input_; }
  void close_input() override;

  file_status describe_target(target_description& target) override;
  // DOS renames only to a name that is free.
  bool rename_replaces() const override { return false; }
  // A handle whose close failed is still DOS's to close.
  bool failed_close_releases() const override { return false; }
  // FAT rewrites a file in its own clusters.
  bool rewrite_takes_no_room() const override { return true; }
  // The earlier contents of a file rewritten in place stay in memory: the
  // run's code and memory must stay small.
  bool keeps_journals() const override { return false; }
  // No other run can rename over TRS80.ROM meanwhile.
  bool target_may_vanish() const override { return false; }
  file_status find_run_file(leftover_kind kind, bool first,
                            bool& found) override;
  // DOS runs one program at a time: any file of a run is a leftover.
  bool take_run_file(std::uint64_t&) override { return true; }
  file_status create_exclusive(unsigned attempt) override;
  file_status name_backup(unsigned attempt) override;
  // DOS files have no owner; the hidden and system attributes that
  // describe_target saw are given to the new file when it is created.
  file_status copy_target_identity() override { return file_status::ok; }
  file_status create_journal(unsigned) override {
    return file_status::not_supported;
  }
  file_status open_to_read(file_role) override {
    return file_status::not_supported;
  }
  file_status look_at(file_role, file_facts&) override {
    return file_status::not_supported;
  }
  file_status rewind(file_role) override { return file_status::not_supported; }
  file_status open_target() override;
  file_status open_backup() override;
  file_status read(file_role role, std::uint8_t* into, std::size_t capacity,
                   std::size_t& count) override;
  file_status write(file_role role, const std::uint8_t* data,
                    std::size_t size) override;
  file_status set_length(file_role role, std::size_t length) override;
  file_status sync_and_name(file_role role) override;
  file_status close(file_role role) override;
  file_status rename(file_role from, file_role to) override;
  file_status remove(file_role role) override;
  file_status sync_folder() override;
  bool interrupted() override;

 private:
  static constexpr std::size_t no_path = sizeof(path_buffer);
  std::size_t compose(path_buffer& path, std::string_view base_name,
                      std::string_view extension) const;
  path_buffer& path_of(file_role role);
  bool name_run_file(file_role role, unsigned attempt);
  bool is_run_file_name() const;
  file_status open_to_write(file_role role);
  std::uint16_t& handle_of(file_role role) {
    return handles_[static_cast<std::size_t>(role)];
  }
  // Storage kept by role, with a place for every role.
  template <typename value>
  using by_role = std::array<value, file_role_count>;
  static_assert(static_cast<std::size_t>(file_role::journal) < file_role_count,
                "every file role indexes storage kept by role");

  program_location<char> where_;
  std::uint16_t version_;
  std::uint16_t target_attributes_ = 0;  // hidden and system, for the new file
  find_area found_{};
  path_buffer input_path_{};
  by_role<path_buffer> paths_{};
  by_role<std::uint16_t> handles_{};
  dos_input input_;
  bool input_open_ = false;
};

}  // namespace vanto::dos
