// The order of a run and how it replaces TRS80.ROM, through a folder in
// memory that can fail any file operation. Every starting state of the
// folder is run with every call failing in turn, with every status, with
// the user's stop at every call, with every pair of calls failing and with
// every call of one operation failing; each run must leave TRS80.ROM as the
// earlier file or the whole new image under every name it has, keep its
// identity, and leave nothing of its own, and a second run must put the
// image in place whatever the first one left.
#include "rom_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "fake_files.h"
#include "test_support.h"

namespace vanto {
namespace {

using testing::bytes;
using testing::fake_file;
using testing::fake_files;

const bytes two_blocks =
    testing::concat({testing::load_block(0x0000, testing::pattern(256, 1)),
                     testing::load_block(0x0100, testing::pattern(256, 2))});

bytes two_blocks_image() {
  bytes image(rom_image_size, 0);
  const bytes a = testing::pattern(256, 1), b = testing::pattern(256, 2);
  std::copy(a.begin(), a.end(), image.begin());
  std::copy(b.begin(), b.end(), image.begin() + 256);
  const bytes fixed{0xAF, 0x32, 0x5B, 0x40};
  std::copy(fixed.begin(), fixed.end(), image.begin() + 1);
  return image;
}

const bytes old_rom = testing::pattern(14336, 0x77);
const bytes short_rom = {1, 2, 3};
const bytes long_rom = testing::pattern(old_rom_limit, 0x66);
const bytes large_rom = testing::pattern(old_rom_limit + 1, 0x55);
const bytes rom_of_20000 = testing::pattern(20000, 0x44);

// A journal as a rewrite in place leaves it: the earlier bytes, the image
// it writes, then the earlier length, the device (1 in the fake) and inode
// of the file rewritten, and the sum (FNV-1a over 8-byte words of all
// before it, the last word filled up with zeros; each least significant
// byte first), then the mark.
std::uint64_t fnv_words(const bytes& data) {
  std::uint64_t sum = 0xCBF29CE484222325ULL;
  for (std::size_t at = 0; at < data.size(); at += 8) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8 && at + i < data.size(); ++i)
      word |= std::uint64_t{data[at + i]} << (8 * i);
    sum = (sum ^ word) * 0x100000001B3ULL;
  }
  return sum;
}

void append_le64(bytes& to, std::uint64_t value) {
  for (int at = 0; at < 8; ++at)
    to.push_back(static_cast<std::uint8_t>(value >> (8 * at)));
}

bytes journal_of(const bytes& earlier, std::uint64_t inode,
                 const bytes& image = two_blocks_image()) {
  bytes journal = testing::concat({earlier, image});
  append_le64(journal, earlier.size());
  append_le64(journal, 1);
  append_le64(journal, inode);
  append_le64(journal, fnv_words(journal));
  for (const char c : std::string("VANTOJNL"))
    journal.push_back(static_cast<std::uint8_t>(c));
  return journal;
}

std::uint64_t le64_at(const bytes& data, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i)
    value |= std::uint64_t{data[at + i]} << (8 * i);
  return value;
}

// What a whole journal says: the earlier file, the image, the inode.
struct journal_reading {
  bytes earlier;
  bytes image;
  std::uint64_t inode;
};

std::optional<journal_reading> journalled_file(const bytes& journal) {
  if (journal.size() < rom_image_size + 40) return std::nullopt;
  const std::size_t length = journal.size() - rom_image_size - 40;
  if (le64_at(journal, length + rom_image_size) != length) return std::nullopt;
  const auto at = journal.begin() + static_cast<std::ptrdiff_t>(length);
  journal_reading reading{bytes(journal.begin(), at),
                          bytes(at, at + rom_image_size),
                          le64_at(journal, length + rom_image_size + 16)};
  if (journal_of(reading.earlier, reading.inode, reading.image) != journal)
    return std::nullopt;
  return reading;
}

// Whether a file is as the rewrite the journal tells of can have left it:
// each byte the earlier file's or the image's there, the earlier length,
// or one the image's write reached when it grows a shorter file. The whole
// image is a finished rewrite.
enum class pairing { none, torn, finished };
pairing pairing_of(const bytes& now, const journal_reading& reading) {
  const bytes& earlier = reading.earlier;
  const bytes& image = reading.image;
  if (now == image) return pairing::finished;
  for (std::size_t at = 0; at < now.size(); ++at) {
    const bool imaged = at < image.size() && now[at] == image[at];
    const bool kept = at < earlier.size() && now[at] == earlier[at];
    if (!imaged && !kept) return pairing::none;
  }
  const bool grows = earlier.size() <= image.size();
  return now.size() == earlier.size() ||
                 (grows && now.size() > earlier.size() &&
                  now.size() <= image.size())
             ? pairing::torn
             : pairing::none;
}

struct run_result {
  int status;
  std::string report;
};

run_result run(fake_files& files, std::size_t report_room = SIZE_MAX) {
  rom_image image;
  image.fill(0xEE);  // a run must not rely on the image it is handed
  std::vector<std::uint8_t> buffer(64);
  old_rom_room old_contents;
  testing::memory_sink report(report_room);
  const int status = run_rom_program(
      files, {image, buffer.data(), buffer.size(), old_contents}, report, "\n");
  return {status, report.text()};
}

std::string report_of(run_outcome outcome) {
  testing::memory_sink report;
  write_report(report, outcome, "\n");
  return report.text();
}

// What a user could tell of the folder: each name's bytes, permissions and
// owner, and which names are one file.
struct entry_view {
  bytes content;
  unsigned mode;
  bool read_only;
  bool foreign_owner;
  bool foreign_group;
  bool unreadable;
  bool directory;
  std::string first_name;  // the first name of the same file
  bool operator==(const entry_view&) const = default;
};
using folder_view = std::map<std::string, entry_view>;
using folder_names = std::map<std::string, std::shared_ptr<fake_file>>;

void PrintTo(const entry_view& entry, std::ostream* out) {
  *out << entry.content.size() << " bytes";
  if (!entry.content.empty()) *out << " from " << int{entry.content[0]};
  *out << ", mode " << std::oct << entry.mode << std::dec
       << (entry.read_only ? ", read-only" : "")
       << (entry.foreign_owner ? ", another owner's" : "")
       << (entry.foreign_group ? ", another group's" : "")
       << (entry.unreadable ? ", write-only" : "")
       << (entry.directory ? ", a directory" : "") << ", first name "
       << entry.first_name;
}

folder_view view_of(const folder_names& names) {
  folder_view view;
  for (const auto& [name, file] : names) {
    std::string first = name;
    for (const auto& [other, same] : names)
      if (same == file) {
        first = other;
        break;
      }
    view[name] = {file->content,       file->mode,
                  file->read_only,     file->foreign_owner,
                  file->foreign_group, file->unreadable,
                  file->directory,     first};
  }
  return view;
}

// The folder once what killed runs left is cleared, as a run clears it: a
// leftover new file goes, an orphaned backup takes the target's name when
// that is free and goes otherwise. A journal that is not this user's
// private file with one name stays untouched; one of theirs goes, and puts
// the earlier file back first when it is whole, names the target's file
// and pairs with its bytes. With `own_too`, what the run itself left
// counts as well: after two faults, its removals may have failed.
folder_view settled(const fake_files& files, bool own_too = false) {
  folder_names names = files.names;
  const std::string target = files.target_name();
  for (const auto& [name, file] : files.names) {
    // Where no journal is kept, a file named like one is the user's; where
    // a rename replaces, so is one named like a backup.
    if (fake_files::is_journal(name) && !files.journals) continue;
    if (fake_files::is_backup(name) && files.renames_replace) continue;
    if (!files.is_leftover(name) &&
        !(own_too && fake_files::run_of(name) == files.run_number))
      continue;
    if (fake_files::is_journal(name) &&
        (file->foreign_owner || file->mode != 0600 ||
         std::count_if(files.names.begin(), files.names.end(),
                       [&shared = file](const auto& entry) {
                         return entry.second == shared;
                       }) != 1))
      continue;
    if (fake_files::is_backup(name) && !names.count(target))
      names[target] = file;
    const auto reading = fake_files::is_journal(name)
                             ? journalled_file(file->content)
                             : std::nullopt;
    if (reading && names.count(target) && !files.target_is_input &&
        names[target]->inode == reading->inode &&
        pairing_of(names[target]->content, *reading) == pairing::torn) {
      auto restored = std::make_shared<fake_file>(*names[target]);
      restored->content = reading->earlier;
      const auto torn = names[target];
      for (auto& [other, same] : names)
        if (same == torn) same = restored;
    }
    names.erase(name);
  }
  return view_of(names);
}

struct folder_state {
  std::string name;
  std::function<void(fake_files&)> make;
  int status;                        // what a run that meets no fault ends with
  int status_without_journals = -1;  // where no journal is kept, if other
};

fake_file rom(bytes content, unsigned mode = 0644) {
  fake_file file;
  file.content = std::move(content);
  file.mode = mode;
  return file;
}
fake_file with(fake_file file, const std::function<void(fake_file&)>& set) {
  set(file);
  return file;
}
// An earlier file whose first `written` bytes the image has overwritten, as
// a rewrite in place killed halfway leaves it.
bytes torn_by_image(bytes earlier, std::size_t written) {
  const bytes image = two_blocks_image();
  std::copy_n(image.begin(), written, earlier.begin());
  return earlier;
}

void link_rom_as(fake_files& f, const std::string& name) {
  f.names[name] = f.names["TRS80.ROM"];
}

const std::vector<folder_state> folder_states{
    {"no_rom", [](fake_files&) {}, 0},
    {"old_rom", [](fake_files& f) { f.add("TRS80.ROM", rom(old_rom, 0640)); },
     0},
    {"read_only_rom",
     [](fake_files& f) {
       f.add("TRS80.ROM", {old_rom, 0444, true});
     },
     73},
    {"read_only_rom_as_root",
     [](fake_files& f) {
       f.add("TRS80.ROM", {old_rom, 0444, true});
       f.as_root = true;
     },
     0},
    {"hard_linked_rom",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(old_rom, 0640));
       link_rom_as(f, "model3.rom");
     },
     0},
    {"hard_linked_short_rom",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(short_rom));
       link_rom_as(f, "model3.rom");
     },
     0},
    {"hard_linked_rom_longer_than_the_image",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(long_rom));
       link_rom_as(f, "model3.rom");
     },
     0},
    {"rom_longer_than_the_image",
     [](fake_files& f) { f.add("TRS80.ROM", rom(long_rom)); }, 0},
    {"rom_longer_than_the_image_renames_refused",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(long_rom));
       f.renames_refused = true;
     },
     0},
    {"rom_of_another_owner",
     [](fake_files& f) {
       f.add("TRS80.ROM", {old_rom, 0666, false, true});
     },
     0},
    {"rom_of_another_owner_as_root",
     [](fake_files& f) {
       f.add("TRS80.ROM", {old_rom, 0600, false, true});
       f.as_root = true;
     },
     0},
    {"rom_of_another_group_as_root",
     [](fake_files& f) {
       f.add("TRS80.ROM",
             with(rom(old_rom, 0640), [](auto& r) { r.foreign_group = true; }));
       f.as_root = true;
     },
     0},
    // Only the group differs, and this user cannot give it: in place.
    {"rom_of_another_group",
     [](fake_files& f) {
       f.add("TRS80.ROM",
             with(rom(old_rom, 0640), [](auto& r) { r.foreign_group = true; }));
     },
     0},
    {"write_only_rom",
     [](fake_files& f) {
       f.add("TRS80.ROM",
             with(rom(old_rom, 0200), [](auto& r) { r.unreadable = true; }));
     },
     0},
    {"write_only_rom_in_a_folder_that_takes_no_new_file",
     [](fake_files& f) {
       f.add("TRS80.ROM",
             with(rom(old_rom, 0200), [](auto& r) { r.unreadable = true; }));
       f.folder_takes_new_files = false;
     },
     73},
    {"chain_of_three_links",
     [](fake_files& f) {
       f.add("real.rom", rom(old_rom, 0604));
       f.links = {
           {"TRS80.ROM", "a.lnk"}, {"a.lnk", "b.lnk"}, {"b.lnk", "real.rom"}};
     },
     0},
    {"folder_takes_no_new_file",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(old_rom, 0640));
       f.folder_takes_new_files = false;
     },
     0},
    {"folder_refuses_renames_over_the_rom",
     [](fake_files& f) {
       f.add("TRS80.ROM", {old_rom, 0666, false, true});
       f.as_root = true;  // the owner could be kept, but not the name
       f.renames_refused = true;
     },
     0},
    // A plain program would rewrite TRS80.ROM: so does the run. An
    // input/output error of the rename is reported.
    {"renames_find_the_rom_gone_though_it_is_there",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(old_rom, 0640));
       f.renames_fail_with = file_status::vanished;
     },
     0},
    {"renames_find_no_rom_and_fail",
     [](fake_files& f) { f.renames_fail_with = file_status::vanished; }, 74},
    {"renames_meet_an_io_error",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(old_rom, 0640));
       f.renames_fail_with = file_status::failed;
     },
     74},
    {"folder_takes_no_new_file_and_no_rom",
     [](fake_files& f) { f.folder_takes_new_files = false; }, 73},
    // Room to rewrite TRS80.ROM, none for a second copy.
    {"disk_without_room_for_a_second_copy",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(old_rom, 0640));
       f.room = 4096;
     },
     0},
    // A plain program that truncates and writes fails here too.
    {"disk_without_room_for_the_image",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(short_rom));
       f.room = 4096;
     },
     74},
    {"full_disk_and_no_rom", [](fake_files& f) { f.room = 0; }, 74},
    {"directory_named_like_the_rom",
     [](fake_files& f) {
       f.add("TRS80.ROM", {{}, 0755, false, false, true});
     },
     73},
    {"large_rom", [](fake_files& f) { f.add("TRS80.ROM", {large_rom}); }, 0},
    // Beyond the room the earlier contents have in memory: in place where
    // a journal can hold them, refused where none is kept.
    {"large_linked_rom",
     [](fake_files& f) {
       f.add("TRS80.ROM", {large_rom});
       link_rom_as(f, "big.rom");
     },
     0, 73},
    {"linked_rom_of_20000_bytes",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(rom_of_20000, 0666));
       link_rom_as(f, "model3.rom");
     },
     0, 73},
    // Room for the rewrite, none for a journal: the first part is kept in
    // memory, the rest stays untouched until the length is set.
    {"linked_rom_of_20000_bytes_without_room_for_a_journal",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(rom_of_20000, 0666));
       link_rom_as(f, "model3.rom");
       f.room = 100;
     },
     0, 73},
    {"linked_rom_of_20000_bytes_in_a_folder_that_takes_no_new_file",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(rom_of_20000, 0666));
       link_rom_as(f, "model3.rom");
       f.folder_takes_new_files = false;
     },
     0, 73},
    // Killed while it rewrote a linked ROM in place: TRS80.ROM torn, its
    // journal whole; the run puts the earlier file back first.
    {"journal_of_a_killed_run",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(torn_by_image(old_rom, 5000), 0640));
       link_rom_as(f, "model3.rom");
       f.add(".TRS80.ROM.7.0.journal",
             rom(journal_of(old_rom, f.inode_of("TRS80.ROM")), 0600));
     },
     0},
    {"journal_of_a_killed_run_of_a_longer_rom",
     [](fake_files& f) {
       f.add("TRS80.ROM",
             rom(torn_by_image(rom_of_20000, rom_image_size), 0640));
       link_rom_as(f, "model3.rom");
       f.add(".TRS80.ROM.7.0.journal",
             rom(journal_of(rom_of_20000, f.inode_of("TRS80.ROM")), 0600));
     },
     0, 73},
    // Killed while it wrote the journal: TRS80.ROM untouched.
    {"journal_of_a_killed_run_cut_short",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(old_rom, 0640));
       link_rom_as(f, "model3.rom");
       bytes cut = journal_of(old_rom, f.inode_of("TRS80.ROM"));
       cut.resize(9000);
       f.add(".TRS80.ROM.7.0.journal", rom(cut, 0600));
       bytes spoilt = journal_of(short_rom, f.inode_of("TRS80.ROM"));
       spoilt[0] ^= 1;
       f.add(".TRS80.ROM.9.0.journal", rom(spoilt, 0600));
     },
     0},
    {"journal_of_a_killed_run_and_no_rom",
     [](fake_files& f) {
       f.add(".TRS80.ROM.7.0.journal", rom(journal_of(old_rom, 1), 0600));
     },
     0},
    // A live run's journal is its own, whatever it holds.
    {"journal_of_a_live_run",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(old_rom, 0640));
       link_rom_as(f, "model3.rom");
       f.add(".TRS80.ROM.8.0.journal",
             rom(journal_of(short_rom, f.inode_of("TRS80.ROM")), 0600));
       f.live_runs = {8};
     },
     0},
    {"name_of_the_new_file_taken",
     [](fake_files& f) {
       f.add("TRS80.ROM", {old_rom});
       f.add(".TRS80.ROM.1.0.new", {bytes{'m', 'i', 'n', 'e'}});
       f.add(".TRS80.ROM.1.0.old", {bytes{'m', 'i', 'n', 'e'}});
     },
     0},
    {"name_of_the_new_file_taken_and_no_rom",
     [](fake_files& f) {
       f.add(".TRS80.ROM.1.0.new", {bytes{'m', 'i', 'n', 'e'}});
     },
     0},
    // A killed run's new file goes; a live run's stays.
    {"new_files_of_a_killed_run_and_a_live_one",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(old_rom, 0640));
       f.add(".TRS80.ROM.7.0.new", {bytes{}});
       f.add(".TRS80.ROM.7.1.new", {testing::pattern(700, 9)});
       f.add(".TRS80.ROM.8.0.new", {bytes{'l', 'i', 'v', 'e'}});
       f.live_runs = {8};
     },
     0},
    // Cut between its renames: the earlier ROM under the backup name, the
    // whole image under the new file's.
    {"orphaned_backup_and_no_rom",
     [](fake_files& f) {
       f.add(".TRS80.ROM.7.0.old", rom(old_rom, 0640));
       f.add(".TRS80.ROM.7.0.new", rom(testing::pattern(14336, 3)));
     },
     0},
    // Where a rename replaces (no backups: the file is the user's), the
    // image is made beside it.
    {"orphaned_read_only_backup_and_no_rom",
     [](fake_files& f) {
       f.add(".TRS80.ROM.7.0.old", {old_rom, 0444, true});
     },
     0, 73},
    // Cut after its renames: the image in place, the earlier ROM beside it.
    {"orphaned_backup_beside_the_rom",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(testing::pattern(14336, 3)));
       f.add(".TRS80.ROM.7.0.old", rom(old_rom));
     },
     0},
    {"rom_is_the_input",
     [](fake_files& f) {
       f.add("TRS80.ROM", {old_rom});
       f.target_is_input = true;
     },
     73},
    {"no_input", [](fake_files& f) { f.input_content.reset(); }, 66},
};

// How each platform renames (over an existing file, or as on DOS not) and
// what a failed close leaves (released as on POSIX, or open as on DOS).
struct platform_kind {
  std::string name;
  bool renames_replace;
  bool closes_release;
  bool rewrites_in_place;
  bool journals;
};
const std::vector<platform_kind> platform_kinds{
    {"posix", true, true, false, true}, {"dos", false, false, true, false}};

int status_of(const folder_state& state, bool journals) {
  return journals || state.status_without_journals < 0
             ? state.status
             : state.status_without_journals;
}

fake_files make_folder(const folder_state& state,
                       const platform_kind& platform) {
  fake_files files;
  files.input_content = two_blocks;
  files.renames_replace = platform.renames_replace;
  files.closes_release = platform.closes_release;
  files.rewrites_in_place = platform.rewrites_in_place;
  files.journals = platform.journals;
  files.watched = two_blocks_image();
  state.make(files);
  files.settle();
  return files;
}

std::vector<std::pair<folder_state, platform_kind>>
every_state_on_every_platform() {
  std::vector<std::pair<folder_state, platform_kind>> all;
  for (const auto& platform : platform_kinds)
    for (const auto& state : folder_states) all.emplace_back(state, platform);
  return all;
}

const folder_state& state_named(const std::string& name) {
  for (const auto& state : folder_states)
    if (state.name == name) return state;
  throw std::invalid_argument(name);
}

// The earlier contents, or, where a rollback could not set the length
// back (after two faults), the earlier contents followed by zeros as far as
// the failed rewrite reached. An earlier file longer than the room kept in
// memory, rolled back without a journal after its length was set, is its
// first rom_image_size bytes followed by zeros to its length.
bool is_rolled_back(const bytes& content, const bytes& earlier,
                    bool zeros_after) {
  if (content == earlier) return true;
  const auto zeros_from = [&content](std::size_t at) {
    return std::all_of(content.begin() + static_cast<std::ptrdiff_t>(at),
                       content.end(), [](std::uint8_t b) { return b == 0; });
  };
  if (earlier.size() > old_rom_limit && content.size() == earlier.size())
    return std::equal(earlier.begin(), earlier.begin() + rom_image_size,
                      content.begin()) &&
           zeros_from(rom_image_size);
  if (!zeros_after || content.size() > rom_image_size ||
      content.size() < earlier.size())
    return false;
  return std::equal(earlier.begin(), earlier.end(), content.begin()) &&
         zeros_from(earlier.size());
}

// The rule every run keeps, whatever it met. A stop asked before the image
// is in place ends with 130, no report and the folder as it was; a stop
// asked once it is in place leaves the run's report standing.
void expect_rom_kept_or_replaced_whole(const fake_files& before,
                                       const fake_files& after,
                                       const run_result& result,
                                       bool after_two_faults = false) {
  EXPECT_EQ(after.misuse, std::vector<std::string>{});
  EXPECT_FALSE(after.any_open());
  const bool stop_asked = after.stop_at != 0 && after.calls >= after.stop_at;
  const folder_view was = settled(before, after_two_faults);
  folder_view now = settled(after, after_two_faults);
  const std::string target = after.target_name();
  // Stopped once the image was in place: reported, then ended as a stop.
  const bool reported_then_stopped =
      result.status == 130 && !result.report.empty();
  switch (reported_then_stopped ? 0 : result.status) {
    case 0: {
      EXPECT_EQ(result.report, report_of(run_outcome::built));
      EXPECT_EQ(stop_asked, reported_then_stopped)
          << "a stop asked ends the run as a stop, after the report";
      if (stop_asked) {
        EXPECT_TRUE(after.placed_at != 0 && after.placed_at <= after.stop_at)
            << "stopped before the image was in place, at call "
            << after.stop_at << "; in place at " << after.placed_at;
      }
      ASSERT_TRUE(now.count(target)) << target << " is missing";
      EXPECT_EQ(now[target].content, two_blocks_image());
      EXPECT_EQ(after.names.at(target)->unsure_from, 0u)
          << "a file whose close failed was taken as written";
      folder_view expected = was;
      if (!was.count(target)) {
        now.erase(target);
      } else {
        const std::string file = was.at(target).first_name;
        for (auto& [name, entry] : expected)
          if (entry.first_name == file) entry.content = two_blocks_image();
      }
      EXPECT_EQ(now, expected);
      return;
    }
    case 66:
      EXPECT_EQ(result.report, report_of(run_outcome::input_not_found));
      EXPECT_FALSE(after.input_read);
      break;
    case 73:
      EXPECT_EQ(result.report, report_of(run_outcome::output_not_created));
      EXPECT_FALSE(after.input_read) << "73 is told before reading";
      break;
    case 74:
      EXPECT_TRUE(result.report == report_of(run_outcome::input_unreadable) ||
                  result.report == report_of(run_outcome::output_unwritable))
          << result.report;
      break;
    case 130:
      EXPECT_TRUE(stop_asked);
      EXPECT_EQ(result.report, "");
      break;
    default:
      ADD_FAILURE() << "status " << result.status;
  }
  EXPECT_TRUE(!stop_asked || result.status == 130)
      << "a stop before the image was in place told as " << result.status
      << " (failed: "
      << (after.failed_operations.empty() ? "" : after.failed_operations[0])
      << ")";
  // Without a journal, what lay beyond the room in memory may be lost.
  const bool journal_kept =
      after.journals && after.folder_takes_new_files && !after.room;
  if ((after_two_faults || !journal_kept) && now.count(target) &&
      was.count(target) &&
      is_rolled_back(now[target].content, was.at(target).content,
                     after_two_faults)) {
    for (auto& [name, entry] : now)
      if (entry.first_name == now[target].first_name)
        entry.content = was.at(target).content;
  }
  EXPECT_EQ(now, was);
}

// After any run, a second one without faults puts the image in place and
// leaves nothing stray.
void expect_a_second_run_mends(fake_files& files, const folder_state& state) {
  files.fail_at = files.fail_also_at = files.stop_at = 0;
  files.fail_every.clear();
  files.new_run(2);
  files.misuse.clear();
  const fake_files before = files.copy();
  const run_result second = run(files);
  EXPECT_EQ(second.status, status_of(state, files.journals))
      << "the second run";
  if (second.status != 0) return;
  expect_rom_kept_or_replaced_whole(before, files, second);
  EXPECT_EQ(view_of(files.names), settled(files)) << "something stray";
}

void PrintTo(const folder_state& state, std::ostream* out) {
  *out << state.name;
}
void PrintTo(const platform_kind& platform, std::ostream* out) {
  *out << platform.name;
}

class replacing_the_rom
    : public ::testing::TestWithParam<std::tuple<folder_state, platform_kind>> {
};

const std::vector<file_status> every_failure{
    file_status::failed,  file_status::refused,       file_status::exists,
    file_status::no_room, file_status::not_supported, file_status::interrupted,
    file_status::vanished};

TEST_P(replacing_the_rom, keeps_the_old_file_or_puts_the_whole_image) {
  const auto& [state, platform] = GetParam();
  const fake_files before = make_folder(state, platform);
  fake_files clean = before.copy();
  const run_result clean_run = run(clean);
  EXPECT_EQ(clean_run.status, status_of(state, platform.journals));
  expect_rom_kept_or_replaced_whole(before, clean, clean_run);
  if (clean_run.status == 0) {
    EXPECT_EQ(view_of(clean.names), settled(clean)) << "something stray";
  }
  const bool orphan_put_back = !before.names.count(before.target_name()) &&
                               settled(before).count(before.target_name());
  if (clean_run.status != 66) {
    EXPECT_EQ(clean.counts["describe_target"], orphan_put_back ? 2u : 1u)
        << "the target is looked at once, and again only after a leftover "
           "took its name";
  }

  for (std::size_t call = 1; call <= clean.calls; ++call) {
    for (const file_status status : every_failure) {
      fake_files files = before.copy();
      files.fail_at = call;
      files.fail_with = status;
      SCOPED_TRACE("call " + std::to_string(call) + " fails with status " +
                   std::to_string(static_cast<int>(status)));
      expect_rom_kept_or_replaced_whole(before, files, run(files));
    }
    fake_files files = before.copy();
    files.stop_at = call;
    SCOPED_TRACE("stop asked from call " + std::to_string(call));
    expect_rom_kept_or_replaced_whole(before, files, run(files));
  }
}

// Two faults in one run: the rollback meets the second, and is tried once
// more. Only a close that fails twice in a row where a failed close leaves
// the file open is beyond what the run can mend: DOS closes that handle
// when the program ends.
TEST_P(replacing_the_rom, survives_two_faults_in_one_run) {
  const auto& [state, platform] = GetParam();
  const fake_files before = make_folder(state, platform);
  fake_files clean = before.copy();
  // Where the run fails without a fault, two faults make three failures.
  const bool third_failure = run(clean).status != 0;
  for (std::size_t first = 1; first <= clean.calls; ++first) {
    for (std::size_t second = first + 1; second <= clean.calls + 8; ++second) {
      fake_files files = before.copy();
      files.fail_at = first;
      files.fail_also_at = second;
      SCOPED_TRACE("calls " + std::to_string(first) + " and " +
                   std::to_string(second) + " fail");
      const run_result result = run(files);
      const bool close_twice =
          !platform.closes_release && second == first + 1 &&
          files.failed_operations == std::vector<std::string>{"close", "close"};
      if (close_twice) continue;
      if (!third_failure)
        expect_rom_kept_or_replaced_whole(before, files, result, true);
      expect_a_second_run_mends(files, state);
    }
  }
}

// A file system where one operation always fails (every ftruncate, say).
TEST_P(replacing_the_rom, survives_an_operation_that_always_fails) {
  const auto& [state, platform] = GetParam();
  for (const std::string operation :
       {"describe_target", "find_run_file", "create_exclusive", "name_backup",
        "copy_target_identity", "share_like_target", "open_target",
        "open_backup", "read", "write", "set_length", "sync_and_name", "close",
        "rename", "remove", "sync_folder", "create_journal", "open_to_read"}) {
    // A handle that never closes stays open on DOS until the program ends.
    if (operation == "close" && !platform.closes_release) continue;
    for (const file_status status :
         {file_status::failed, file_status::refused, file_status::no_room,
          file_status::vanished}) {
      fake_files files = make_folder(state, platform);
      const fake_files before = files.copy();
      files.fail_every = operation;
      files.fail_with = status;
      SCOPED_TRACE("every " + operation + " fails with status " +
                   std::to_string(static_cast<int>(status)));
      const run_result result = run(files);
      EXPECT_EQ(files.misuse, std::vector<std::string>{});
      EXPECT_FALSE(files.any_open());
      // A write that always fails tears what it writes, the rollback's too.
      if (operation != "write")
        expect_rom_kept_or_replaced_whole(before, files, result, true);
      expect_a_second_run_mends(files, state);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    every_state_and_fault, replacing_the_rom,
    ::testing::Combine(::testing::ValuesIn(folder_states),
                       ::testing::ValuesIn(platform_kinds)),
    [](const auto& test) {
      return std::get<0>(test.param).name + "_" + std::get<1>(test.param).name;
    });

// The ways chosen, told by what a user can see afterwards.
TEST(replacing_the_rom, hard_links_and_owners_are_kept_by_writing_in_place) {
  for (const std::string state : {"hard_linked_rom", "rom_of_another_owner",
                                  "folder_takes_no_new_file"}) {
    for (const auto& folder : folder_states) {
      if (folder.name != state) continue;
      fake_files files = make_folder(folder, platform_kinds[0]);
      const auto file = files.names["TRS80.ROM"];
      EXPECT_EQ(run(files).status, 0) << state;
      EXPECT_EQ(files.names["TRS80.ROM"], file) << state << ": a new file";
      EXPECT_EQ(file->content, two_blocks_image()) << state;
    }
  }
}

TEST(replacing_the_rom, a_single_name_is_replaced_by_a_new_file) {
  fake_files files = make_folder(state_named("old_rom"), platform_kinds[0]);
  const auto old_file = files.names["TRS80.ROM"];
  EXPECT_EQ(run(files).status, 0);
  EXPECT_NE(files.names["TRS80.ROM"], old_file);
  EXPECT_EQ(old_file->content, old_rom) << "an open reader keeps its bytes";
}

// Where a rename cannot replace a file, the earlier file takes the image
// and its name back: a new file would not have its entry (on DOS the small
// letters of its name). A longer one is cut to the image's length.
TEST(replacing_the_rom, the_earlier_file_takes_the_image_through_a_backup) {
  for (const std::string state : {"old_rom", "rom_longer_than_the_image"}) {
    fake_files files = make_folder(state_named(state), platform_kinds[1]);
    const auto file = files.names["TRS80.ROM"];
    EXPECT_EQ(run(files).status, 0) << state;
    EXPECT_EQ(files.names["TRS80.ROM"], file) << state << ": a new file";
    EXPECT_EQ(file->content, two_blocks_image()) << state;
    EXPECT_EQ(view_of(files.names), settled(files)) << state << ": stray";
    EXPECT_EQ(files.counts["rename"], 4u) << state;
    // The power gone right after the run: the image and its name were put
    // on the medium.
    const auto cut = files.after_power_cut();
    ASSERT_TRUE(cut.count("TRS80.ROM")) << state;
    EXPECT_EQ(cut.at("TRS80.ROM")->content, two_blocks_image()) << state;
  }
}

// A target that cannot be looked at is refused before anything else, and
// nothing is touched: no leftover cleared, no file made.
TEST(run_rom_program, a_target_that_cannot_be_described_is_refused) {
  for (const file_status status :
       {file_status::failed, file_status::refused, file_status::no_room,
        file_status::not_supported, file_status::exists}) {
    fake_files files =
        make_folder(state_named("new_files_of_a_killed_run_and_a_live_one"),
                    platform_kinds[0]);
    const folder_view before = view_of(files.names);
    files.fail_every = "describe_target";
    files.fail_with = status;
    EXPECT_EQ(run(files).status, 73);
    EXPECT_FALSE(files.input_read);
    EXPECT_EQ(view_of(files.names), before);
    EXPECT_EQ(files.calls, 2u) << "a call after the failed look";
  }
}

// Where a rename over a name is no single step (ntfs-3g), another run's
// rename leaves TRS80.ROM without a name for a moment: a target gone
// between two looks, once, is looked at again, and the run succeeds as a
// plain program would.
TEST(run_rom_program, a_target_gone_for_a_moment_is_looked_at_again) {
  for (const std::string state : {"no_rom", "old_rom", "hard_linked_rom"}) {
    fake_files clean = make_folder(state_named(state), platform_kinds[0]);
    run(clean);
    for (std::size_t call = 1; call <= clean.calls; ++call) {
      fake_files files = make_folder(state_named(state), platform_kinds[0]);
      const auto earlier = files.names["TRS80.ROM"];
      files.fail_at = call;
      files.fail_with = file_status::vanished;
      const run_result result = run(files);
      const std::string failed =
          files.failed_operations.empty() ? "" : files.failed_operations[0];
      // What a host reports as gone: a look, a copy of what it holds, an
      // opening, the rename over it.
      if (failed != "describe_target" && failed != "copy_target_identity" &&
          failed != "open_target" && failed != "rename")
        continue;
      EXPECT_EQ(result.status, 0) << state << ": " << failed << " at " << call;
      EXPECT_EQ(files.names["TRS80.ROM"]->content, two_blocks_image())
          << state << ": " << failed << " at " << call;
      EXPECT_FALSE(files.any_open());
      // Looked at anew, a single name is still replaced by a new file.
      if (state == "old_rom") {
        EXPECT_NE(files.names["TRS80.ROM"], earlier)
            << failed << " at " << call << ": rewritten in place";
      }
    }
  }
}

TEST(run_rom_program, input_is_not_read_once_the_rom_is_refused) {
  fake_files files =
      make_folder(state_named("read_only_rom"), platform_kinds[0]);
  EXPECT_EQ(run(files).status, 73);
  EXPECT_FALSE(files.input_read);
}

// The note goes to its own sink after the report, and only for a built
// image.
TEST(run_rom_program, notes_an_image_that_holds_no_byte_of_the_input) {
  for (const bool readable : {true, false}) {
    fake_files files = make_folder(state_named("old_rom"), platform_kinds[0]);
    files.input_content = testing::load_block(0x5200, testing::pattern(8, 1));
    if (!readable) files.fail_every = "read_input";
    rom_image image;
    std::vector<std::uint8_t> buffer(64);
    old_rom_room old_contents;
    testing::memory_sink report, notes;
    const int status = run_rom_program(
        files, {image, buffer.data(), buffer.size(), old_contents}, report,
        "\n", &notes);
    EXPECT_EQ(status, readable ? 0 : 74);
    EXPECT_EQ(notes.text(),
              readable ? "vanto: note: " +
                             testing::filled_text("note_nothing_placed",
                                                  {{"input", "MODELA.III"},
                                                   {"blocks", "1 load block"},
                                                   {"range", "5200H-5207H"},
                                                   {"were", "was"}}) +
                             "\n"
                       : "");
  }
}

// A run with its notes, as a hosted program gives them on standard error.
struct noted_run {
  int status;
  std::string notes;
};

noted_run run_noting(fake_files& files) {
  rom_image image;
  image.fill(0xEE);
  std::vector<std::uint8_t> buffer(64);
  old_rom_room old_contents;
  testing::memory_sink report, notes;
  const int status = run_rom_program(
      files, {image, buffer.data(), buffer.size(), old_contents}, report, "\n",
      &notes);
  return {status, notes.text()};
}

std::string note_line(std::string_view name, std::string_view text) {
  return "vanto: note: " + std::string(name) + " " + std::string(text) + "\n";
}

// A folder with a journal beside TRS80.ROM, and what must hold after one
// run: its status, what TRS80.ROM holds, the names beside it, the notes.
struct journal_case {
  std::string name;
  std::function<void(fake_files&)> make;
  int status;
  bytes rom_after;
  std::set<std::string> left;  // besides TRS80.ROM
  std::string notes;
};

const bytes users_own_copy = testing::pattern(rom_image_size, 0x5A);
const bytes planted_text = {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n',
                            'e', 'c', 'h', 'o', ' ', 'p', 'w', 'n', 'e', 'd',
                            ' ', '>', '&', '2', ' ', '#', '#', '#', '#', '\n'};
const std::string killed_journal = ".TRS80.ROM.7.0.journal";
const std::string planted = ".TRS80.ROM.2000000000.0.journal";

// TRS80.ROM hard-linked (so rewritten in place) and torn by a killed run,
// and that run's journal, whole.
void torn_by_a_killed_run(fake_files& f) {
  f.add("TRS80.ROM", rom(torn_by_image(old_rom, 5000), 0640));
  link_rom_as(f, "model3.rom");
  f.add(killed_journal,
        rom(journal_of(old_rom, f.inode_of("TRS80.ROM")), 0600));
}

// A ROM of 20000 bytes the image has overwritten to `written`, zeros in
// the page that follows the image's end (the first of them `first`), as a
// length set last but cut before it reached the disk leaves it.
bytes with_zeros_after(bytes torn, std::uint8_t first = 0) {
  std::fill(torn.begin() + rom_image_size, torn.begin() + 16384, 0);
  torn[rom_image_size] = first;
  return torn;
}
void torn_with_zeros_after(fake_files& f, std::size_t written) {
  f.add("TRS80.ROM",
        rom(with_zeros_after(torn_by_image(rom_of_20000, written)), 0640));
  link_rom_as(f, "model3.rom");
  f.add(killed_journal,
        rom(journal_of(rom_of_20000, f.inode_of("TRS80.ROM")), 0600));
}

// The same, and then the user copied a ROM of their own into TRS80.ROM.
void copied_over_after_the_kill(fake_files& f) {
  torn_by_a_killed_run(f);
  f.names["TRS80.ROM"]->content = users_own_copy;
}

fake_file foreign(bytes content, unsigned mode) {
  fake_file file = rom(std::move(content), mode);
  file.foreign_owner = true;
  return file;
}

const std::vector<journal_case> journal_cases{
    {"planted_by_another_user_forged",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(old_rom, 0640));
       link_rom_as(f, "model3.rom");
       f.add(planted, foreign(planted_text, 0644));
     },
     0,
     two_blocks_image(),
     {"model3.rom", planted},
     note_line(planted, foreign_journal_note)},
    {"planted_by_another_user_a_real_one_copied_in",
     [](fake_files& f) {
       torn_by_a_killed_run(f);
       f.names.erase(killed_journal);
       f.add(planted, foreign(journal_of(testing::pattern(rom_image_size, 0x99),
                                         f.inode_of("TRS80.ROM")),
                              0600));
     },
     0,
     two_blocks_image(),
     {"model3.rom", planted},
     note_line(planted, foreign_journal_note)},
    {"planted_by_another_user_sparse_2_gib",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(old_rom, 0640));
       link_rom_as(f, "model3.rom");
       f.add(planted, with(foreign({}, 0600), [](fake_file& j) {
               j.hole = std::uint64_t{1} << 31;
             }));
     },
     0,
     two_blocks_image(),
     {"model3.rom", planted},
     note_line(planted, foreign_journal_note)},
    // The user's own, but longer than any journal of this TRS80.ROM (one
    // not of the image's length) can be: it is never read through.
    {"own_sparse_2_gib",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(short_rom, 0640));
       link_rom_as(f, "model3.rom");
       f.add(killed_journal, with(rom({}, 0600), [](fake_file& j) {
               j.hole = std::uint64_t{1} << 31;
             }));
     },
     0,
     two_blocks_image(),
     {"model3.rom"},
     note_line(killed_journal, stale_journal_note)},
    {"a_hard_link_to_the_rom",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(old_rom, 0600));
       link_rom_as(f, planted);
     },
     0,
     two_blocks_image(),
     {planted},
     note_line(planted, foreign_journal_note)},
    {"a_journal_with_more_than_one_link",
     [](fake_files& f) {
       torn_by_a_killed_run(f);
       f.names["kept.bin"] = f.names[killed_journal];
     },
     0,
     two_blocks_image(),
     {"model3.rom", killed_journal, "kept.bin"},
     note_line(killed_journal, foreign_journal_note)},
    {"stale_after_the_users_own_copy",
     copied_over_after_the_kill,
     0,
     two_blocks_image(),
     {"model3.rom"},
     note_line(killed_journal, stale_journal_note)},
    // Then the run fails: the user's copy stays, whatever the journal held.
    {"stale_after_the_users_own_copy_and_a_read_only_rom",
     [](fake_files& f) {
       copied_over_after_the_kill(f);
       f.names["TRS80.ROM"]->read_only = true;
     },
     73,
     users_own_copy,
     {"model3.rom", killed_journal},
     ""},
    {"stale_after_the_users_own_copy_and_an_unreadable_input",
     [](fake_files& f) {
       copied_over_after_the_kill(f);
       f.fail_every = "read_input";
     },
     74,
     users_own_copy,
     {"model3.rom"},
     note_line(killed_journal, stale_journal_note)},
    {"stale_after_the_users_own_copy_and_ctrl_c",
     [](fake_files& f) {
       copied_over_after_the_kill(f);
       f.fail_every = "read_input";
       f.fail_with = file_status::interrupted;
     },
     130,
     users_own_copy,
     {"model3.rom"},
     note_line(killed_journal, stale_journal_note)},
    {"stale_and_the_rom_linked_to_the_input",
     [](fake_files& f) {
       copied_over_after_the_kill(f);
       f.target_is_input = true;
     },
     73,
     users_own_copy,
     {"model3.rom", killed_journal},
     ""},
    // A torn TRS80.ROM that its journal pairs with is put back before the
    // input is read: a run that then fails leaves the earlier file.
    {"torn_and_an_unreadable_input",
     [](fake_files& f) {
       torn_by_a_killed_run(f);
       f.fail_every = "read_input";
     },
     74,
     old_rom,
     {"model3.rom"},
     ""},
    // MODELA.III lost: the earlier file is put back all the same, and the
    // run ends as any run without its input; a journal of another file is
    // removed and told.
    {"torn_and_no_input",
     [](fake_files& f) {
       torn_by_a_killed_run(f);
       f.input_content = std::nullopt;
     },
     66,
     old_rom,
     {"model3.rom"},
     ""},
    {"another_files_journal_and_no_input",
     [](fake_files& f) {
       torn_by_a_killed_run(f);
       const bytes torn = f.names["TRS80.ROM"]->content;
       f.names.erase("TRS80.ROM");
       f.add("TRS80.ROM", rom(torn, 0640));
       f.input_content = std::nullopt;
     },
     66,
     torn_by_image(old_rom, 5000),
     {"model3.rom"},
     note_line(killed_journal, stale_journal_note)},
    {"torn_and_ctrl_c",
     [](fake_files& f) {
       torn_by_a_killed_run(f);
       f.fail_every = "read_input";
       f.fail_with = file_status::interrupted;
     },
     130,
     old_rom,
     {"model3.rom"},
     ""},
    // Cut while the rewrite of a longer ROM set its length: the bytes the
    // length cuts off reached the disk as zeros, the length did not. Those
    // zeros come only after the whole image, right after it.
    {"torn_as_the_length_was_set",
     [](fake_files& f) {
       torn_with_zeros_after(f, rom_image_size);
       f.fail_every = "read_input";
     },
     74,
     rom_of_20000,
     {"model3.rom"},
     ""},
    {"zeros_after_a_part_of_the_image",
     [](fake_files& f) {
       torn_with_zeros_after(f, 5000);
       f.fail_every = "read_input";
     },
     74,
     with_zeros_after(torn_by_image(rom_of_20000, 5000)),
     {"model3.rom"},
     note_line(killed_journal, stale_journal_note)},
    {"zeros_apart_from_the_image",
     [](fake_files& f) {
       torn_with_zeros_after(f, rom_image_size);
       f.names["TRS80.ROM"]->content[rom_image_size] =
           rom_of_20000[rom_image_size];
       f.fail_every = "read_input";
     },
     74,
     with_zeros_after(torn_by_image(rom_of_20000, rom_image_size),
                      rom_of_20000[rom_image_size]),
     {"model3.rom"},
     note_line(killed_journal, stale_journal_note)},
    {"another_file_at_that_name",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(old_rom, 0640));
       link_rom_as(f, "model3.rom");
       f.add(killed_journal, rom(planted_text, 0600));
     },
     0,
     two_blocks_image(),
     {"model3.rom"},
     ""},
    {"the_rom_deleted",
     [](fake_files& f) {
       torn_by_a_killed_run(f);
       f.names.erase("TRS80.ROM");
       f.names.erase("model3.rom");
     },
     0,
     two_blocks_image(),
     {},
     ""},
    // Killed once the rewrite was whole, before its journal went; then the
    // disk filled up. Nothing is put back.
    {"a_finished_rewrite_and_a_full_disk",
     [](fake_files& f) {
       f.add("TRS80.ROM", rom(two_blocks_image(), 0640));
       link_rom_as(f, "model3.rom");
       f.add(killed_journal,
             rom(journal_of(long_rom, f.inode_of("TRS80.ROM")), 0600));
       f.room = 0;
     },
     0,
     two_blocks_image(),
     {"model3.rom"},
     ""},
    // Another file now has the name: the journal names another inode.
    {"another_file_under_the_roms_name",
     [](fake_files& f) {
       torn_by_a_killed_run(f);
       const bytes torn = f.names["TRS80.ROM"]->content;
       f.names.erase("TRS80.ROM");
       f.add("TRS80.ROM", rom(torn, 0640));
       f.fail_every = "read_input";
     },
     74,
     torn_by_image(old_rom, 5000),
     {"model3.rom"},
     note_line(killed_journal, stale_journal_note)},
    // The number in the name proves nothing: the run's own, or a live
    // process's, is a leftover when no lock holds it.
    {"the_runs_own_number_in_the_name",
     [](fake_files& f) {
       torn_by_a_killed_run(f);
       f.names[".TRS80.ROM.1.0.journal"] = f.names[killed_journal];
       f.names.erase(killed_journal);
       f.fail_every = "read_input";
     },
     74,
     old_rom,
     {"model3.rom"},
     ""},
    {"two_journals_one_planted",
     [](fake_files& f) {
       torn_by_a_killed_run(f);
       f.add(planted, foreign(journal_of(testing::pattern(100, 0x99),
                                         f.inode_of("TRS80.ROM")),
                              0600));
       f.fail_every = "read_input";
     },
     74,
     old_rom,
     {"model3.rom", planted},
     note_line(planted, foreign_journal_note)},
};

void PrintTo(const journal_case& c, std::ostream* out) { *out << c.name; }

class journal_beside_the_rom : public ::testing::TestWithParam<journal_case> {};

TEST_P(journal_beside_the_rom, is_put_back_only_onto_its_own_file) {
  const journal_case& c = GetParam();
  fake_files files;
  files.input_content = two_blocks;
  c.make(files);
  files.settle();
  const noted_run result = run_noting(files);
  EXPECT_EQ(files.misuse, std::vector<std::string>{});
  EXPECT_FALSE(files.any_open());
  EXPECT_EQ(result.status, c.status);
  ASSERT_TRUE(files.names.count("TRS80.ROM"));
  EXPECT_EQ(files.names["TRS80.ROM"]->content, c.rom_after);
  std::set<std::string> left;
  for (const auto& [name, file] : files.names)
    if (name != "TRS80.ROM") left.insert(name);
  EXPECT_EQ(left, c.left);
  EXPECT_EQ(result.notes, c.notes);
}

INSTANTIATE_TEST_SUITE_P(cases, journal_beside_the_rom,
                         ::testing::ValuesIn(journal_cases),
                         [](const auto& test) { return test.param.name; });

// Every ftruncate failing: the rewrite and both rollbacks fail after the
// image's bytes are written, and the user is told that the earlier bytes
// wait in the journal for the next run, which puts them back.
TEST(journal_beside_the_rom, a_failed_rollback_is_told) {
  fake_files files = make_folder(
      state_named("hard_linked_rom_longer_than_the_image"), platform_kinds[0]);
  files.fail_every = "set_length";
  const noted_run result = run_noting(files);
  EXPECT_EQ(result.status, 74);
  EXPECT_EQ(result.notes,
            note_line(".TRS80.ROM.1.0.journal", journal_kept_note));
  files.fail_every.clear();
  files.new_run(2);
  EXPECT_EQ(run_noting(files).status, 0);
  EXPECT_EQ(files.names["TRS80.ROM"]->content, two_blocks_image());
  EXPECT_EQ(files.names.size(), 2u) << "TRS80.ROM and model3.rom";
}

// A kill keeps what the kernel was told; a power cut keeps only what was
// synced (data, lengths and names). At every call of a run, each must leave
// TRS80.ROM the earlier file or the new image once what the run left is
// cleared, and the next run must give the image with nothing left.
TEST(replacing_the_rom, a_kill_or_a_power_cut_at_any_call_is_mended) {
  for (const auto& [state, platform] : every_state_on_every_platform()) {
    const fake_files before = make_folder(state, platform);
    fake_files clean = before.copy();
    run(clean);
    const folder_view was = settled(before);
    for (std::size_t call = 1; call <= clean.calls; ++call) {
      fake_files files = before.copy();
      files.kill_at = call;
      run(files);
      for (const bool power_cut : {false, true}) {
        SCOPED_TRACE(state.name + "_" + platform.name +
                     (power_cut ? ": power cut" : ": kill") + " at call " +
                     std::to_string(call));
        fake_files after = before.copy();
        after.names = power_cut ? *files.cut : *files.killed;
        after.settle();
        after.new_run(2);
        folder_view now = settled(after);
        const std::string target = after.target_name();
        // Where no journal fits, the one write in place has none to mend
        // it, as a plain program's would not.
        const bool journal_fits =
            before.journals && before.folder_takes_new_files && !before.room;
        if (!journal_fits) {
        } else if (was.count(target)) {
          ASSERT_TRUE(now.count(target)) << "TRS80.ROM lost";
          EXPECT_TRUE(now[target].content == was.at(target).content ||
                      now[target].content == two_blocks_image())
              << "TRS80.ROM torn: " << now[target].content.size() << " bytes";
        } else if (now.count(target)) {
          EXPECT_EQ(now[target].content, two_blocks_image());
        }
        const run_result second = run(after);
        EXPECT_EQ(second.status, status_of(state, before.journals));
        EXPECT_EQ(after.misuse, std::vector<std::string>{});
        if (second.status != 0) continue;
        EXPECT_EQ(after.names.at(target)->content, two_blocks_image());
        EXPECT_EQ(view_of(after.names), settled(after)) << "something stray";
      }
    }
  }
}

// Reads may come in any pieces: the journal's sum must not depend on them.
TEST(journal_checksum, is_the_same_for_any_pieces) {
  const bytes data = testing::pattern(1001, 0x21);
  journal_checksum whole;
  whole.add(data.data(), data.size());
  for (const std::size_t piece : {1U, 3U, 7U, 8U, 9U, 500U}) {
    journal_checksum in_pieces;
    for (std::size_t at = 0; at < data.size(); at += piece)
      in_pieces.add(data.data() + at, std::min(piece, data.size() - at));
    EXPECT_EQ(in_pieces.value(), whole.value()) << piece;
  }
  EXPECT_EQ(fnv_words(data), whole.value()) << "the tests' own reading";
}

TEST(run_rom_program, undeliverable_report_fails_but_keeps_the_new_rom) {
  fake_files files = make_folder(state_named("old_rom"), platform_kinds[0]);
  EXPECT_EQ(run(files, 10).status, 74);
  EXPECT_EQ(files.names["TRS80.ROM"]->content, two_blocks_image());
}

// Written whole, the report may still not reach its reader (a buffered
// stream's last flush, its close): that fails the run as well.
TEST(run_rom_program, a_report_that_does_not_finish_fails) {
  class unfinished_sink final : public byte_sink {
   public:
    bool write(const std::uint8_t*, std::size_t) override { return true; }
    bool finish() override { return false; }
  };
  for (const std::string state : {"old_rom", "no_input"}) {
    fake_files files = make_folder(state_named(state), platform_kinds[0]);
    rom_image image;
    std::vector<std::uint8_t> buffer(64);
    old_rom_room old_contents;
    unfinished_sink report;
    EXPECT_EQ(run_rom_program(
                  files, {image, buffer.data(), buffer.size(), old_contents},
                  report, "\n"),
              74)
        << state;
  }
}

}  // namespace
}  // namespace vanto
