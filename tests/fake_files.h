// A folder in memory behind the file operations of a run, as any platform
// could give them: it can fail any operation at its n-th call (or two
// calls, or every call of one operation) with any status, raise the user's
// stop at any call, run out of room, and tells when the run did what no
// platform allows (renaming or removing an open file, using one that is not
// open, closing a released one).
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "file_operations.h"
#include "test_support.h"

namespace vanto::testing {

// A file; hard links are names that share one.
struct fake_file {
  bytes content;
  unsigned mode = 0644;
  bool read_only = false;      // its owner's protection
  bool foreign_owner = false;  // another user's: only root can give a new
                               // file that owner
  bool directory = false;
  bool unreadable = false;      // mode 0200: this user may only write it
  bool foreign_group = false;   // a group this user is not in
  std::size_t unsure_from = 0;  // the call whose failed close left its
                                // written bytes unsure; 0: none
  // What of it is on the medium: the content as last synced. A power cut
  // leaves only that (see fake_files::after_power_cut).
  std::optional<bytes> durable = std::nullopt;
  std::uint64_t inode = 0;  // given when the folder takes it
  // Bytes of a hole beyond the content (a sparse file): its length counts
  // them, and reading it through is a fault of the run's.
  std::uint64_t hole = 0;
  // Made for this user alone (a new file while it is written, on Windows):
  // as TRS80.ROM it would lock out the file's other users.
  bool users_alone = false;
};

class fake_files final : public file_operations, private byte_source {
 public:
  // The folder of TRS80.ROM: names, and symbolic links from a name to a
  // name.
  std::map<std::string, std::shared_ptr<fake_file>> names;
  std::map<std::string, std::string> links;
  std::optional<bytes> input_content = bytes{};
  bool renames_replace = true;     // false: as on DOS
  bool closes_release = true;      // a failed close released the file (POSIX)
  bool rewrites_in_place = false;  // a rewrite takes no room (DOS's FAT)
  bool journals = true;  // a rewrite in place keeps a journal (not DOS)
  bool as_root = false;
  bool folder_takes_new_files = true;
  // A sticky folder of another user's: its files cannot be renamed over.
  bool renames_refused = false;
  // A folder whose index a power cut left at odds with its files, as
  // ntfs3 mounts one by force: every rename fails with this status (ntfs3
  // answers one over a file it still opens as though the file were gone),
  // while the target itself is rewritten as any file.
  std::optional<file_status> renames_fail_with;
  bool target_is_input = false;  // TRS80.ROM is a link to MODELA.III
  // Bytes the disk can still take; files that grow take them.
  std::optional<std::size_t> room;
  // This run's number in its files' names, and the runs still going: the
  // files of any other run are leftovers.
  unsigned run_number = 1;
  std::set<unsigned> live_runs;

  // Faults: the calls with these numbers (from 1), and every call of the
  // operation named, fail with `fail_with`; from the call numbered
  // `stop_at` on, the user has asked to stop.
  std::size_t fail_at = 0;
  std::size_t fail_also_at = 0;
  std::string fail_every;
  file_status fail_with = file_status::failed;
  std::size_t stop_at = 0;

  // The folder as a kill (the process gone, the kernel's cache kept) and a
  // power cut (everything not synced gone) leave it at the call numbered
  // `kill_at`, taken as that call begins.
  std::size_t kill_at = 0;
  std::optional<std::map<std::string, std::shared_ptr<fake_file>>> killed;
  std::optional<std::map<std::string, std::shared_ptr<fake_file>>> cut;
  // The names as last synced, for a power cut; empty until settle().
  std::optional<std::map<std::string, std::shared_ptr<fake_file>>>
      durable_names;

  std::size_t calls = 0;
  std::map<std::string, std::size_t> counts;  // calls by operation
  std::vector<std::string> failed_operations;
  bool input_read = false;
  std::vector<std::string> misuse;
  // The image to watch for, and the call after which the target first held
  // it, closed, under its name.
  bytes watched;
  std::size_t placed_at = 0;

  // The same folder with files of its own, linked as these are.
  fake_files copy() const {
    fake_files twin = *this;
    std::map<const fake_file*, std::shared_ptr<fake_file>> made;
    for (auto& [name, file] : twin.names) {
      auto& own = made[file.get()];
      if (!own) own = std::make_shared<fake_file>(*file);
      file = own;
    }
    for (auto& handle : twin.handles_)
      if (handle.file) handle.file = made[handle.file.get()];
    if (twin.durable_names) {
      for (auto& [name, file] : *twin.durable_names) {
        auto& own = made[file.get()];
        if (!own) own = std::make_shared<fake_file>(*file);
        file = own;
      }
    }
    return twin;
  }

  void add(const std::string& name, fake_file file) {
    if (file.inode == 0) file.inode = ++inodes_;
    names[name] = std::make_shared<fake_file>(std::move(file));
  }
  std::uint64_t inode_of(const std::string& name) const {
    return names.at(name)->inode;
  }
  // Everything as it is now is on the medium, as a folder a run starts in.
  void settle() {
    for (auto& [name, file] : names) file->durable = file->content;
    durable_names = names;
  }
  // What a power cut leaves now: the names as last synced, each file with
  // its content as last synced (a file never synced is empty).
  std::map<std::string, std::shared_ptr<fake_file>> after_power_cut() const {
    std::map<std::string, std::shared_ptr<fake_file>> left;
    std::map<const fake_file*, std::shared_ptr<fake_file>> made;
    for (const auto& [name, file] : durable_names ? *durable_names : names) {
      auto& own = made[file.get()];
      if (!own) {
        own = std::make_shared<fake_file>(*file);
        own->content = file->durable.value_or(bytes{});
      }
      left[name] = own;
    }
    return left;
  }
  // The same as it is now, for a kill.
  std::map<std::string, std::shared_ptr<fake_file>> as_killed() const {
    std::map<std::string, std::shared_ptr<fake_file>> left;
    std::map<const fake_file*, std::shared_ptr<fake_file>> made;
    for (const auto& [name, file] : names) {
      auto& own = made[file.get()];
      if (!own) own = std::make_shared<fake_file>(*file);
      left[name] = own;
    }
    return left;
  }
  bool any_open() const {
    for (const auto& handle : handles_)
      if (handle.open) return true;
    return input_open_;
  }
  // The run whose file this name is, if it is one.
  static std::optional<unsigned> run_of(const std::string& name) {
    const std::string prefix = ".TRS80.ROM.";
    if (name.rfind(prefix, 0) != 0) return std::nullopt;
    const std::size_t dot = name.find('.', prefix.size());
    if (dot == std::string::npos) return std::nullopt;
    return static_cast<unsigned>(
        std::stoul(name.substr(prefix.size(), dot - prefix.size())));
  }
  static bool is_backup(const std::string& name) {
    return name.size() > 4 && name.substr(name.size() - 4) == ".old";
  }
  static bool is_journal(const std::string& name) {
    return name.size() > 8 && name.substr(name.size() - 8) == ".journal";
  }
  // The lock alone tells a live run; a run's own files are its own, and
  // the number in their names proves nothing else.
  bool is_leftover(const std::string& name) const {
    const auto run = run_of(name);
    return run && live_runs.count(*run) == 0 && own_files_.count(name) == 0;
  }

  // Another run begins: the files of the one before are leftovers.
  void new_run(unsigned number) {
    run_number = number;
    own_files_.clear();
  }

  bool open_input() override {
    if (fault("open_input") != file_status::ok || !input_content) return false;
    input_open_ = true;
    input_position_ = 0;
    return true;
  }
  byte_source& input() override { return *this; }
  void close_input() override { input_open_ = false; }

  file_status describe_target(target_description& target) override {
    target = {};
    if (const file_status status = fault("describe_target");
        status != file_status::ok)
      return status;
    const auto file = find(target_name());
    if (!file) return file_status::ok;
    target.kind =
        file->directory ? target_kind::directory : target_kind::regular;
    target.writable = !file->read_only || as_root;
    target.linked = name_count(file) > 1;
    target.is_input = target_is_input;
    return file_status::ok;
  }
  bool rename_replaces() const override { return renames_replace; }
  bool failed_close_releases() const override { return closes_release; }
  bool rewrite_takes_no_room() const override { return rewrites_in_place; }
  bool keeps_journals() const override { return journals; }

  // The names of run files of the kind, in the order of names; whether
  // one is a leftover is told when it is taken.
  file_status find_run_file(leftover_kind kind, bool first,
                            bool& found) override {
    found = false;
    if (const file_status status = fault("find_run_file");
        status != file_status::ok)
      return status;
    const auto entry =
        first ? names.begin() : names.upper_bound(name_of(file_role::leftover));
    for (auto at = entry; at != names.end(); ++at) {
      if (!run_of(at->first) || kind_of(at->first) != kind) continue;
      name_of(file_role::leftover) = at->first;
      found = true;
      break;
    }
    return file_status::ok;
  }
  bool take_run_file(std::uint64_t& size) override {
    fault("take_run_file");
    const std::string& name = name_of(file_role::leftover);
    if (!is_leftover(name)) return false;
    const auto file = find(name);
    size = file->content.size() + file->hole;
    return true;
  }
  static leftover_kind kind_of(const std::string& name) {
    return is_backup(name)    ? leftover_kind::backup
           : is_journal(name) ? leftover_kind::journal
                              : leftover_kind::new_file;
  }

  file_status create_exclusive(unsigned attempt) override {
    if (const file_status status = fault("create_exclusive");
        status != file_status::ok)
      return status;
    const std::string name = run_file_name(attempt, ".new");
    if (find(name)) return file_status::exists;
    if (!folder_takes_new_files) return file_status::refused;
    fake_file made;
    made.users_alone = true;
    add(name, std::move(made));
    own_files_.insert(name);
    name_of(file_role::new_file) = name;
    handle(file_role::new_file) = {names[name], 0, true, calls};
    return file_status::ok;
  }
  file_status create_journal(unsigned attempt) override {
    if (const file_status status = fault("create_journal");
        status != file_status::ok)
      return status;
    if (!journals) return wrong("keep a journal where there are none");
    const std::string name = run_file_name(attempt, ".journal");
    if (find(name)) return file_status::exists;
    if (!folder_takes_new_files) return file_status::refused;
    add(name, {bytes{}, 0600});
    own_files_.insert(name);
    name_of(file_role::journal) = name;
    handle(file_role::journal) = {names[name], 0, true, calls};
    return file_status::ok;
  }
  file_status open_to_read(file_role role) override {
    if (const file_status status = fault("open_to_read");
        status != file_status::ok)
      return status;
    if (!journals) return wrong("read a journal where there are none");
    if (role != file_role::journal && role != file_role::leftover)
      return wrong("open_to_read a file that is no journal");
    const auto file = find(name_of(role));
    if (!file) return file_status::failed;
    if (handle(role).open) return wrong("open a file twice");
    handle(role) = {file, 0, true, calls};
    return file_status::ok;
  }
  file_status look_at(file_role role, file_facts& facts) override {
    if (const file_status status = fault("look_at"); status != file_status::ok)
      return status;
    if (!journals) return wrong("look at a file where no journal is kept");
    const auto file = role == file_role::leftover ? find(name_of(role))
                      : handle(role).open         ? handle(role).file
                                                  : nullptr;
    if (!file) return wrong("look at a file that is not open");
    facts = {1,
             file->inode,
             file->content.size() + file->hole,
             static_cast<std::uint32_t>(name_count(file)),
             !file->directory,
             !file->foreign_owner,
             file->mode == 0600};
    return file_status::ok;
  }
  std::size_t file_name(file_role role, char* into,
                        std::size_t capacity) override {
    const std::string& name = name_of(role);
    if (name.size() > capacity) return 0;
    return name.copy(into, capacity);
  }
  file_status rewind(file_role role) override {
    return on_open("rewind", role, [](open_file& file) { file.position = 0; });
  }
  file_status name_backup(unsigned attempt) override {
    if (const file_status status = fault("name_backup");
        status != file_status::ok)
      return status;
    if (renames_replace) return wrong("name a backup where renames replace");
    name_of(file_role::backup) = run_file_name(attempt, ".old");
    return find(name_of(file_role::backup)) ? file_status::exists
                                            : file_status::ok;
  }
  file_status copy_target_identity() override {
    if (const file_status status = fault("copy_target_identity");
        status != file_status::ok)
      return status;
    const auto target = find(target_name());
    auto& made = handle(file_role::new_file);
    if (!target || !made.open) return wrong("copy identity to a closed file");
    if ((target->foreign_owner || target->foreign_group) && !as_root)
      return file_status::refused;
    made.file->mode = target->mode;
    made.file->read_only = target->read_only;
    made.file->foreign_owner = target->foreign_owner;
    made.file->foreign_group = target->foreign_group;
    made.file->unreadable = target->unreadable;
    return file_status::ok;
  }
  file_status share_like_target() override {
    if (const file_status status = fault("share_like_target");
        status != file_status::ok)
      return status;
    const auto file = find(name_of(file_role::new_file));
    if (!file || handle(file_role::new_file).open)
      return wrong("share a new file that is open or gone");
    file->users_alone = false;
    return file_status::ok;
  }
  file_status open_target() override {
    if (const file_status status = fault("open_target");
        status != file_status::ok)
      return status;
    const auto target = find(target_name());
    if (!target || target->directory) return file_status::failed;
    if ((target->read_only || target->unreadable) && !as_root)
      return file_status::refused;
    if (handle(file_role::target).open) return wrong("open the target twice");
    name_of(file_role::target) = target_name();
    handle(file_role::target) = {target, 0, true, calls};
    return file_status::ok;
  }

  file_status open_backup() override {
    if (const file_status status = fault("open_backup");
        status != file_status::ok)
      return status;
    if (renames_replace) return wrong("open a backup where renames replace");
    const auto backup = find(name_of(file_role::backup));
    if (!backup) return file_status::failed;
    if (handle(file_role::backup).open) return wrong("open the backup twice");
    handle(file_role::backup) = {backup, 0, true, calls};
    return file_status::ok;
  }

  file_status read(file_role role, std::uint8_t* into, std::size_t capacity,
                   std::size_t& count) override {
    if (const file_status status = fault("read"); status != file_status::ok)
      return status;
    auto& file = handle(role);
    if (!file.open) return wrong("read a closed file");
    if (file.file->hole != 0) return wrong("read a sparse file");
    const bytes& content = file.file->content;
    count = std::min(capacity,
                     content.size() - std::min(content.size(), file.position));
    std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(file.position),
                count, into);
    file.position += count;
    return file_status::ok;
  }
  // A failing write stops halfway, as a full disk does; a disk without room
  // takes what fits.
  file_status write(file_role role, const std::uint8_t* data,
                    std::size_t size) override {
    file_status status = fault("write");
    auto& file = handle(role);
    if (!file.open) return wrong("write a closed file");
    std::size_t count = status == file_status::ok ? size : size / 2;
    bytes& content = file.file->content;
    const std::size_t growth = file.position + count > content.size()
                                   ? file.position + count - content.size()
                                   : 0;
    if (room && growth > *room) {
      count -= growth - *room;
      if (status == file_status::ok) status = file_status::no_room;
    }
    if (content.size() < file.position + count) {
      if (room) *room -= file.position + count - content.size();
      content.resize(file.position + count);
    }
    std::copy_n(data, count,
                content.begin() + static_cast<std::ptrdiff_t>(file.position));
    file.position += count;
    file.wrote = true;
    return status;
  }
  file_status set_length(file_role role, std::size_t length) override {
    return on_open("set_length", role, [this, length](open_file& file) {
      bytes& content = file.file->content;
      if (room && length > content.size() + *room) return file_status::no_room;
      if (room) *room = *room + content.size() - length;
      content.resize(length);
      file.wrote = true;
      return file_status::ok;
    });
  }
  file_status sync_and_name(file_role role) override {
    return on_open("sync_and_name", role, [](open_file& file) {
      file.file->durable = file.file->content;
    });
  }
  // A failed close leaves the bytes written through it unsure; it releases
  // the file where closes_release, and leaves it open otherwise.
  file_status close(file_role role) override {
    const file_status status = fault("close");
    auto& file = handle(role);
    if (!file.open) return wrong("close a closed file");
    if (status != file_status::ok) {
      if (file.wrote) file.file->unsure_from = calls;
      if (closes_release) file.open = false;
      return status;
    }
    // Written through a handle opened after the failure, the bytes are
    // sure again.
    if (file.wrote && file.opened_at > file.file->unsure_from)
      file.file->unsure_from = 0;
    file.open = false;
    note_placement();
    return file_status::ok;
  }

  file_status rename(file_role from, file_role to) override {
    if (const file_status status = fault("rename"); status != file_status::ok)
      return status;
    if (handle(from).open || handle(to).open)
      return wrong("rename an open file");
    const std::string from_name = named(from), to_name = named(to);
    const auto file = find(from_name);
    if (!file) return file_status::failed;
    if (renames_refused &&
        (from == file_role::target || to == file_role::target))
      return file_status::refused;
    if (renames_fail_with) return *renames_fail_with;
    if (find(to_name) && !renames_replace) return file_status::refused;
    if (to == file_role::target && file->users_alone)
      return wrong("give TRS80.ROM a file for this user alone");
    if (const auto replaced = find(to_name);
        replaced && room && name_count(replaced) == 1)
      *room += replaced->content.size();
    names[to_name] = file;
    names.erase(from_name);
    own_files_.erase(from_name);
    // As the platform does: the file's own sync after the rename.
    if (from == file_role::new_file && to == file_role::target)
      file->durable = file->content;
    note_placement();
    return file_status::ok;
  }
  file_status remove(file_role role) override {
    if (const file_status status = fault("remove"); status != file_status::ok)
      return status;
    if (handle(role).open) return wrong("remove an open file");
    const auto file = find(named(role));
    if (!file) return file_status::failed;
    if (room && name_count(file) == 1) *room += file->content.size();
    names.erase(named(role));
    return file_status::ok;
  }
  file_status sync_folder() override {
    const file_status status = fault("sync_folder");
    if (status == file_status::ok && durable_names) durable_names = names;
    return status;
  }
  bool interrupted() override { return stop_at != 0 && calls >= stop_at; }

  // TRS80.ROM, through its symbolic links.
  std::string target_name() const {
    std::string name = "TRS80.ROM";
    for (auto link = links.find(name); link != links.end();
         link = links.find(name))
      name = link->second;
    return name;
  }

 private:
  struct open_file {
    std::shared_ptr<fake_file> file;
    std::size_t position = 0;
    bool open = false;
    std::size_t opened_at = 0;
    bool wrote = false;
  };

  read_result read(std::uint8_t* into, std::size_t capacity) override {
    input_read = true;
    if (fault("read_input") != file_status::ok) return {0, true};
    if (!input_open_) {
      misuse.push_back("read a closed input");
      return {0, true};
    }
    const std::size_t count = std::min(
        {capacity, std::size_t{100}, input_content->size() - input_position_});
    std::copy_n(
        input_content->begin() + static_cast<std::ptrdiff_t>(input_position_),
        count, into);
    input_position_ += count;
    return {count, false};
  }

  // A call that tells of the user's stop comes with the stop itself.
  file_status fault(const std::string& operation) {
    ++calls;
    ++counts[operation];
    if (calls == kill_at) {
      killed = as_killed();
      cut = after_power_cut();
    }
    if (calls != fail_at && calls != fail_also_at && operation != fail_every)
      return file_status::ok;
    failed_operations.push_back(operation);
    if (fail_with == file_status::interrupted && stop_at == 0) stop_at = calls;
    return fail_with;
  }
  template <typename Change>
  file_status on_open(const std::string& operation, file_role role,
                      Change change) {
    if (const file_status status = fault(operation); status != file_status::ok)
      return status;
    auto& file = handle(role);
    if (!file.open) return wrong("use a closed file");
    if constexpr (std::is_same_v<decltype(change(file)), file_status>) {
      return change(file);
    } else {
      change(file);
      return file_status::ok;
    }
  }
  file_status wrong(const std::string& what) {
    misuse.push_back(what);
    return file_status::failed;
  }
  // The first call after which the target is the watched image, closed.
  void note_placement() {
    if (placed_at != 0 || watched.empty()) return;
    const auto target = find(target_name());
    if (target && target->content == watched && !handle(file_role::target).open)
      placed_at = calls;
  }
  std::string run_file_name(unsigned attempt, const char* extension) const {
    return ".TRS80.ROM." + std::to_string(run_number) + "." +
           std::to_string(attempt) + extension;
  }
  std::shared_ptr<fake_file> find(const std::string& name) const {
    const auto entry = names.find(name);
    return entry == names.end() ? nullptr : entry->second;
  }
  std::size_t name_count(const std::shared_ptr<fake_file>& file) const {
    std::size_t count = 0;
    for (const auto& [name, other] : names) count += other == file;
    return count;
  }
  open_file& handle(file_role role) {
    return handles_[static_cast<std::size_t>(role)];
  }
  std::string& name_of(file_role role) {
    return names_of_[static_cast<std::size_t>(role)];
  }
  std::string named(file_role role) {
    return role == file_role::target ? target_name() : name_of(role);
  }

  open_file handles_[5];
  std::string names_of_[5];
  std::set<std::string> own_files_;  // the names this run's files had
  std::uint64_t inodes_ = 0;
  bool input_open_ = false;
  std::size_t input_position_ = 0;
};

}  // namespace vanto::testing
