// The file operations of a hosted system (POSIX, Windows), one or two calls
// of the system each. The run's new image is named after the target,
// ".TRS80.ROM.<process>.<attempt>.new" in the target's folder, and the
// journal of a rewrite in place ".TRS80.ROM.<process>.<attempt>.journal"; a
// rename there always replaces, so there is no backup. On Linux the new file
// has no name at all until it is whole (O_TMPFILE), where the file system
// allows. What both systems share is in host_files.cpp; what each does its
// own way is in host_files_posix.cpp and host_files_windows.cpp, over the
// calls of host_system.h.
#pragma once

#include <array>
#include <cerrno>
#include <filesystem>
#include <vector>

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
  // Both systems release a descriptor whatever its close gives.
  bool failed_close_releases() const override { return true; }
  bool keeps_journals() const override { return true; }
  file_status find_run_file(leftover_kind kind, bool first,
                            bool& found) override;
  bool take_run_file(std::uint64_t& size) override;
  file_status create_exclusive(unsigned attempt) override;
  file_status name_backup(unsigned attempt) override;
  file_status copy_target_identity() override;
#ifdef _WIN32
  file_status share_like_target() override;
#endif
  file_status create_journal(unsigned attempt) override;
  file_status open_to_read(file_role role) override;
  file_status look_at(file_role role, file_facts& facts) override;
  file_status rewind(file_role role) override;
  std::size_t file_name(file_role role, char* into,
                        std::size_t capacity) override;
  file_status open_target() override;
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
  bool interrupted() override { return interrupts_.asked(); }

 private:
  read_result read(std::uint8_t* into, std::size_t capacity) override;

  const std::filesystem::path& path_of(file_role role) const;
  std::filesystem::path run_file_path(unsigned attempt,
                                      const char* extension) const;
  int& handle_of(file_role role);
  // The system's own halves of create_exclusive, create_journal,
  // sync_and_name and remove.
  // The paths of the files named as runs name them for this target, read
  // from the folder at once, journals apart from the others; a folder that
  // cannot be read (absent, no access) holds none.
  file_status list_run_files();
  file_status create_new_file();
  file_status create_journal_file();
  file_status undo_creation(int& fd, const std::filesystem::path* name);
  file_status name_new_file();
  void release_new_file();
  // What the system needs before a file of the run is renamed or removed
  // (Windows: its lock let go, since a file open without delete sharing is
  // renamed and removed by no one).
  void before_name_change(file_role role);
  void release_journal();
  void release_leftover();
  // Repeats a call that a signal cut short, unless that signal asked the
  // run to stop: an EINTR that no stop caused is no stop.
  template <typename Call>
  long long retried(Call call) {
    for (;;) {
      const long long result = call();
      if (result >= 0 || errno != EINTR || interrupted()) return result;
    }
  }

  std::filesystem::path input_path_;
  std::filesystem::path output_path_;
  // What TRS80.ROM stands for: itself, or the final target of the symbolic
  // link of that name, which is replaced while the link stays.
  std::filesystem::path target_path_;
  std::filesystem::path new_path_;
  std::filesystem::path journal_path_;
  std::filesystem::path leftover_path_;
  // As list_run_files found them: journals, and the others.
  std::vector<std::filesystem::path> run_journals_;
  std::vector<std::filesystem::path> run_files_;
  const std::vector<std::filesystem::path>* searched_ = &run_files_;
  std::size_t next_run_file_ = 0;
  const interrupt_watch& interrupts_;
  int input_ = -1;
  std::array<int, 5> handles_{-1, -1, -1, -1, -1};  // by file_role
  // The new file stays locked from its creation until it has the target's
  // name or is removed, through a descriptor of its own: a later run's
  // cleanup removes only files whose lock it can take.
  int new_lock_ = -1;
  // The same for the journal, and for a leftover that take_run_file took
  // (the lock that proves its run gone).
  int journal_lock_ = -1;
  int leftover_lock_ = -1;
  bool new_unnamed_ = false;  // made with O_TMPFILE, not yet linked
  // What the look at the target saw, for the steps that give the new file
  // its identity; `described` is false until a look succeeded.
  struct target_facts {
    bool described = false;
    bool regular = false;
    unsigned mode = 0;  // POSIX permission bits; Windows file attributes
    long long owner = -1;
    long long group = -1;
  } target_;
};

}  // namespace vanto
