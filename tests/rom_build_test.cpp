// The order of a run and how it replaces TRS80.ROM, through a folder in
// memory that can fail any file operation. Every starting state of the
// folder is run with every call failing in turn, with every status, and
// with the user's stop at every call; each run must leave TRS80.ROM as the
// earlier file or the whole new image under every name it has, keep its
// owner and mode, and leave nothing of its own.
#include "rom_build.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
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
const bytes large_rom = testing::pattern(old_rom_limit + 1, 0x55);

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
  bool directory;
  std::string first_name;  // the first name of the same file
  bool operator==(const entry_view&) const = default;
};
using folder_view = std::map<std::string, entry_view>;

void PrintTo(const entry_view& entry, std::ostream* out) {
  *out << entry.content.size() << " bytes";
  if (!entry.content.empty()) *out << " from " << int{entry.content[0]};
  *out << ", mode " << std::oct << entry.mode << std::dec
       << (entry.read_only ? ", read-only" : "")
       << (entry.foreign_owner ? ", another owner's" : "")
       << (entry.directory ? ", a directory" : "") << ", first name "
       << entry.first_name;
}

folder_view view_of(const fake_files& files) {
  folder_view view;
  for (const auto& [name, file] : files.names) {
    std::string first = name;
    for (const auto& [other, same] : files.names)
      if (same == file) {
        first = other;
        break;
      }
    view[name] = {file->content,       file->mode,      file->read_only,
                  file->foreign_owner, file->directory, first};
  }
  return view;
}

struct folder_state {
  std::string name;
  std::function<void(fake_files&)> make;
  int status;  // what a run that meets no fault ends with
};

const std::vector<folder_state> folder_states{
    {"no_rom", [](fake_files&) {}, 0},
    {"old_rom",
     [](fake_files& f) {
       f.add("TRS80.ROM", {old_rom, 0640});
     },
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
       f.add("TRS80.ROM", {old_rom, 0640});
       f.names["model3.rom"] = f.names["TRS80.ROM"];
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
    {"chain_of_three_links",
     [](fake_files& f) {
       f.add("real.rom", {old_rom, 0604});
       f.links = {
           {"TRS80.ROM", "a.lnk"}, {"a.lnk", "b.lnk"}, {"b.lnk", "real.rom"}};
     },
     0},
    {"folder_takes_no_new_file",
     [](fake_files& f) {
       f.add("TRS80.ROM", {old_rom, 0640});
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
    {"folder_takes_no_new_file_and_no_rom",
     [](fake_files& f) { f.folder_takes_new_files = false; }, 73},
    {"directory_named_like_the_rom",
     [](fake_files& f) {
       f.add("TRS80.ROM", {{}, 0755, false, false, true});
     },
     73},
    {"large_rom", [](fake_files& f) { f.add("TRS80.ROM", {large_rom}); }, 0},
    {"large_linked_rom",
     [](fake_files& f) {
       f.add("TRS80.ROM", {large_rom});
       f.names["big.rom"] = f.names["TRS80.ROM"];
     },
     73},
    {"name_of_the_new_file_taken",
     [](fake_files& f) {
       f.add("TRS80.ROM", {old_rom});
       f.add(".TRS80.ROM.1.0.new", {bytes{'m', 'i', 'n', 'e'}});
       f.add(".TRS80.ROM.1.0.old", {bytes{'m', 'i', 'n', 'e'}});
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

// How each platform renames: over an existing file, or (DOS) not.
const std::vector<std::pair<std::string, bool>> rename_kinds{
    {"rename_replaces", true}, {"rename_cannot_replace", false}};

fake_files make_folder(const folder_state& state, bool renames_replace) {
  fake_files files;
  files.input_content = two_blocks;
  files.renames_replace = renames_replace;
  state.make(files);
  return files;
}

// The rule every run keeps, whatever it met.
void expect_rom_kept_or_replaced_whole(const folder_view& before,
                                       const fake_files& after,
                                       const run_result& result,
                                       bool stop_asked) {
  EXPECT_EQ(after.misuse, std::vector<std::string>{});
  EXPECT_FALSE(after.any_open());
  folder_view now = view_of(after);
  const std::string target = after.target_name();
  switch (result.status) {
    case 0: {
      EXPECT_EQ(result.report, report_of(run_outcome::built));
      ASSERT_TRUE(now.count(target)) << target << " is missing";
      EXPECT_EQ(now[target].content, two_blocks_image());
      folder_view expected = before;
      if (!before.count(target)) {
        now.erase(target);
      } else {
        const std::string file = before.at(target).first_name;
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
  EXPECT_EQ(now, before);
}

void PrintTo(const folder_state& state, std::ostream* out) {
  *out << state.name;
}

class replacing_the_rom
    : public ::testing::TestWithParam<
          std::tuple<folder_state, std::pair<std::string, bool>>> {};

TEST_P(replacing_the_rom, keeps_the_old_file_or_puts_the_whole_image) {
  const auto& [state, rename_kind] = GetParam();
  fake_files clean = make_folder(state, rename_kind.second);
  const folder_view before = view_of(clean);
  const run_result clean_run = run(clean);
  EXPECT_EQ(clean_run.status, state.status);
  expect_rom_kept_or_replaced_whole(before, clean, clean_run, false);

  std::size_t pairs = 0;
  for (std::size_t call = 1; call <= clean.calls; ++call) {
    for (const file_status status :
         {file_status::failed, file_status::refused, file_status::exists,
          file_status::not_supported, file_status::interrupted}) {
      fake_files files = make_folder(state, rename_kind.second);
      files.fail_at = call;
      files.fail_with = status;
      SCOPED_TRACE("call " + std::to_string(call) + " fails with status " +
                   std::to_string(static_cast<int>(status)));
      const run_result faulty = run(files);
      expect_rom_kept_or_replaced_whole(before, files, faulty,
                                        status == file_status::interrupted);
      ++pairs;
    }
    fake_files files = make_folder(state, rename_kind.second);
    files.stop_at = call;
    SCOPED_TRACE("stop asked from call " + std::to_string(call));
    const run_result stopped = run(files);
    expect_rom_kept_or_replaced_whole(before, files, stopped, true);
    ++pairs;
  }
  RecordProperty("faulty_runs", static_cast<int>(pairs));
}

INSTANTIATE_TEST_SUITE_P(every_state_and_fault, replacing_the_rom,
                         ::testing::Combine(::testing::ValuesIn(folder_states),
                                            ::testing::ValuesIn(rename_kinds)),
                         [](const auto& test) {
                           return std::get<0>(test.param).name + "_" +
                                  std::get<1>(test.param).first;
                         });

// The ways chosen, told by what a user can see afterwards.
TEST(replacing_the_rom, hard_links_and_owners_are_kept_by_writing_in_place) {
  for (const std::string state : {"hard_linked_rom", "rom_of_another_owner",
                                  "folder_takes_no_new_file"}) {
    for (const auto& folder : folder_states) {
      if (folder.name != state) continue;
      fake_files files = make_folder(folder, true);
      const auto file = files.names["TRS80.ROM"];
      EXPECT_EQ(run(files).status, 0) << state;
      EXPECT_EQ(files.names["TRS80.ROM"], file) << state << ": a new file";
      EXPECT_EQ(file->content, two_blocks_image()) << state;
    }
  }
}

TEST(replacing_the_rom, a_single_name_is_replaced_by_a_new_file) {
  fake_files files = make_folder(folder_states[1], true);
  const auto old_file = files.names["TRS80.ROM"];
  EXPECT_EQ(run(files).status, 0);
  EXPECT_NE(files.names["TRS80.ROM"], old_file);
  EXPECT_EQ(old_file->content, old_rom) << "an open reader keeps its bytes";
}

TEST(run_rom_program, input_is_not_read_once_the_rom_is_refused) {
  fake_files files = make_folder(folder_states[2], true);
  EXPECT_EQ(run(files).status, 73);
  EXPECT_FALSE(files.input_read);
}

// The note goes to its own sink after the report, and only for a built
// image.
TEST(run_rom_program, notes_an_image_that_holds_no_byte_of_the_input) {
  for (const bool readable : {true, false}) {
    fake_files files = make_folder(folder_states[1], true);
    files.input_content = testing::load_block(0x5200, testing::pattern(8, 1));
    if (!readable) files.fail_at = 4;  // the first read of the input
    rom_image image;
    std::vector<std::uint8_t> buffer(64);
    old_rom_room old_contents;
    testing::memory_sink report, notes;
    const int status = run_rom_program(
        files, {image, buffer.data(), buffer.size(), old_contents}, report,
        "\n", &notes);
    EXPECT_EQ(status, readable ? 0 : 74);
    EXPECT_EQ(notes.text(), readable
                                ? "vanto: note: no byte of MODELA.III fell in "
                                  "0000H-37FFH; 1 load block (5200H-5207H) was "
                                  "dropped\n"
                                : "");
  }
}

TEST(run_rom_program, undeliverable_report_fails_but_keeps_the_new_rom) {
  fake_files files = make_folder(folder_states[1], true);
  EXPECT_EQ(run(files, 10).status, 74);
  EXPECT_EQ(files.names["TRS80.ROM"]->content, two_blocks_image());
}

}  // namespace
}  // namespace vanto
