// The file operations of a hosted system (POSIX, Windows), one or two calls
// of the system each. The run's own files are named after the target:
// ".TRS80.ROM.<process>.<attempt>.new" for the new image and "...old" for a
// backup, in the target's folder.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>

#include "file_operations.h"
#include "interrupts.h"

namespace vanto {

class host_file_operations final : public file_operations, private byte_source {
 public:
  host_file_operations(std::filesystem::path input_path,
                       std::filesystem::path output_path,
                       const interrupt_watch& interrupts);
  ~host_file_operations();
  host_file_operations(const host_file_operations&) = delete;
  host_file_operations& operator=(const host_file_operations&) = delete;

  bool open_input() override;
  byte_source& input() override { return *this; }
  void close_input() override;

  file_status describe_target(target_description& target) override;
  bool rename_replaces() const override { return true; }
  bool failed_close_releases() const override { return true; }
  file_status find_leftover(unsigned passed, leftover& found) override;
  file_status create_exclusive(unsigned attempt) override;
  file_status name_backup(unsigned attempt) override;
  file_status copy_target_identity() override;
  file_status open_target() override;
  file_status read(file_role role, std::uint8_t* into, std::size_t capacity,
                   std::size_t& count) override;
  file_status write(file_role role, const std::uint8_t* data,
                    std::size_t size) override;
  file_status set_length(file_role role, std::size_t length) override;
  file_status sync(file_role role) override;
  file_status close(file_role role) override;
  file_status rename(file_role from, file_role to) override;
  file_status remove(file_role role) override;
  file_status sync_folder() override;
  bool interrupted() override { return interrupts_.asked(); }

 private:
  read_result read(std::uint8_t* into, std::size_t capacity) override;

  const std::filesystem::path& path_of(file_role role) const;
  std::filesystem::path run_file_path(unsigned attempt,
                                      const char* extension) const;
  int& handle_of(file_role role);

  std::filesystem::path input_path_;
  std::filesystem::path output_path_;
  // What TRS80.ROM stands for: itself, or the final target of the symbolic
  // link of that name, which is replaced while the link stays.
  std::filesystem::path target_path_;
  std::filesystem::path new_path_;
  std::filesystem::path backup_path_;
  const interrupt_watch& interrupts_;
  std::FILE* input_ = nullptr;
  std::array<int, 4> handles_{-1, -1, -1, -1};  // by file_role
  bool target_regular_ = false;
  // The target's permissions, owner and group, for the new file.
  unsigned target_mode_ = 0;
  long long target_owner_ = -1;
  long long target_group_ = -1;
};

}  // namespace vanto
