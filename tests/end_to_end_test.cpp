// Runs the built program in scratch directories, as a user would: the
// cases that every hosted system shares.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "end_to_end.h"

namespace vanto::end_to_end_testing {
namespace {

using vanto::testing::concat;
using vanto::testing::load_block;
using vanto::testing::pattern;
using vanto::testing::read_file;
using vanto::testing::write_file;

TEST_F(end_to_end, builds_the_rom_beside_the_program) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  // The image belongs in the program's folder; none may turn up in the scratch folder above it.
  EXPECT_FALSE(fs::exists(scratch / "TRS80.ROM"));
}

TEST_F(end_to_end, ignores_arguments) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  const run_result result = run_by_full_path({"--help", "-o", "x.rom"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  // The exact listing shows that "-o x.rom" created no file of that name. The expected set leaves
  // out the program itself.
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"MODELA.III", "TRS80.ROM"}));
}

TEST_F(end_to_end, empty_input_gives_the_blank_image) {
  write_file(in_program_dir("MODELA.III"), {});
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  // 14336 bytes is 3800H, the addresses 0000H-37FFH. Even with no input, the bytes at 1 to 4 are
  // set and the rest are zero.
  bytes blank(14336, 0);
  blank[1] = 0xAF, blank[2] = 0x32, blank[3] = 0x5B, blank[4] = 0x40;
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), blank);
}

TEST_F(end_to_end, missing_input_leaves_an_old_rom_alone) {
  write_file(in_program_dir("TRS80.ROM"), old_rom);
  // A usable input in the wrong folder: a program that searched there would succeed and replace
  // the old image, failing all three checks below.
  write_file(scratch / "MODELA.III", sample_input);  // not beside the program
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 66);
  EXPECT_EQ(result.output, locate_report);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), old_rom);
}

TEST_F(end_to_end, unopenable_inputs_are_not_located) {
#if defined(_WIN32)
  const std::vector<std::string> kinds{"directory"};  // links need privileges
#else
  const std::vector<std::string> kinds{"directory", "dangling link",
                                       "link loop"};
#endif
  for (const auto& kind : kinds) {
    const fs::path input = in_program_dir("MODELA.III");
    // The kinds share one folder, so the entry of the previous round has to go first. For a
    // symbolic link, remove_all deletes the link itself, and it accepts a name that is not there.
    fs::remove_all(input);
    if (kind == "directory") fs::create_directory(input);
    // The link's target does not exist, so the name is listed in the folder but cannot be opened.
    if (kind == "dangling link") fs::create_symlink("nowhere", input);
    // The link points to its own name, so following it never reaches a file.
    if (kind == "link loop") fs::create_symlink("MODELA.III", input);
    const run_result result = run_by_full_path();
    EXPECT_EQ(result.status, 66) << kind;
    EXPECT_EQ(result.output, locate_report) << kind;
    EXPECT_FALSE(fs::exists(in_program_dir("TRS80.ROM"))) << kind;
  }
}

TEST_F(end_to_end, blocked_output_is_reported) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  // A folder that holds the output's name cannot be replaced by a file. The run must report this
  // with status 73 and leave the folder in place.
  fs::create_directory(in_program_dir("TRS80.ROM"));
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 73);
  EXPECT_EQ(result.output, create_report);
  EXPECT_TRUE(fs::is_directory(in_program_dir("TRS80.ROM")));
}

// The new file of a killed run is removed by the next run, and names that
// only look alike are left alone. The number in a name proves nothing: a
// file named after a process that runs (this test's own), but held by no
// lock, is a leftover too, as the new file of a dead run whose number came
// back would be.
TEST_F(end_to_end, a_killed_runs_new_file_is_removed_and_no_other) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  write_file(in_program_dir("TRS80.ROM"), {'o', 'l', 'd'});
  const std::string dead = std::to_string(ended_process());
  const std::string live = std::to_string(this_process());
  const std::set<std::string> kept{".TRS80.ROM.x.0.new",
                                   "TRS80.ROM." + dead + ".0.new",
                                   ".TRS80.ROM." + dead + ".0.old"};
  for (const auto& name : kept) write_file(in_program_dir(name), {1});
  for (const auto& name :
       {".TRS80.ROM." + dead + ".0.new", ".TRS80.ROM." + dead + ".17.new",
        ".TRS80.ROM." + live + ".0.new"})
    write_file(in_program_dir(name), {2});
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), expected_sample_rom());
  std::set<std::string> expected = kept;
  expected.insert({"MODELA.III", "TRS80.ROM"});
  EXPECT_EQ(names_beside_program(), expected);
}

// A journal of the user's own that a killed run left while it wrote it
// (cut short: its rewrite had not begun) is read, found not whole, and
// removed, on every hosted system: the user is told of nothing. Beside a
// ROM with a second name, rewritten in place with a journal of its own.
TEST_F(end_to_end, the_users_own_journal_cut_short_is_removed) {
  write_file(in_program_dir("MODELA.III"), sample_input);
  write_file(in_program_dir("TRS80.ROM"), old_rom);
  fs::create_hard_link(in_program_dir("TRS80.ROM"),
                       in_program_dir("model3.rom"));
  const fs::path journal = in_program_dir(
      ".TRS80.ROM." + std::to_string(ended_process()) + ".0.journal");
  write_file(journal, {'c', 'u', 't'});
  fs::permissions(journal, fs::perms::owner_read | fs::perms::owner_write);
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors.find("journal"), std::string::npos) << result.errors;
  EXPECT_EQ(read_file(in_program_dir("model3.rom")), expected_sample_rom());
  EXPECT_EQ(names_beside_program(),
            (std::set<std::string>{"MODELA.III", "TRS80.ROM", "model3.rom"}));
}

TEST_F(end_to_end, names_match_regardless_of_case) {
  write_file(in_program_dir("modela.iii"), sample_input);
  write_file(in_program_dir("Trs80.Rom"), {'o', 'l', 'd'});
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(read_file(in_program_dir("Trs80.Rom")), expected_sample_rom());
  // The folder is listed directly because the spelling counts: the old name Trs80.Rom must stay
  // and no second TRS80.ROM may appear. On a file system that ignores case, opening the file by
  // name would not show the difference. This listing includes the program, so its name is in the
  // expected set.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(program_dir()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"modela.iii", "Trs80.Rom",
                                          program().filename().string()}));
}

// Arguments change nothing, but the user who gave them hears so, once.
TEST_F(end_to_end, arguments_are_noted_as_ignored) {
  // All of it lands in the image: no load note.
  write_file(in_program_dir("MODELA.III"), load_block(0x0000, pattern(9, 1)));
  // No argument gives no note; one argument and three, the last of them empty, give the same
  // single line.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {}, {"--help"}, {"-o", "x.rom", ""}}) {
    const run_result result = run_by_full_path(arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, success_report);
    EXPECT_EQ(result.errors,
              arguments.empty()
                  ? ""
                  : as_printed("vanto: note: vanto takes no arguments; "
                               "those given are ignored\n"))
        << arguments.size() << " arguments";
  }
}

// An image that holds no byte of the input, or lost some, is noted in one
// line on standard error; standard output, which scripts read, is as ever.
TEST_F(end_to_end, an_image_without_the_input_is_noted_on_standard_error) {
  const std::string empty_note =
      "vanto: note: no byte of MODELA.III fell in 0000H-37FFH; no load block "
      "came before the reading ended\n";
  // The ranges follow from the blocks. 256 bytes at 5200H end at 52FFH and 16 more at 5300H end at
  // 530FH, hence 5200H-530FH. The sample's four dropped bytes start at 3800H, the first address
  // past the image. The PNG signature and the empty file yield no load block, so they share one
  // note.
  struct {
    const char* name;
    bytes input;
    std::string note;
  } const cases[] = {
      {"the sample", sample_input,
       "vanto: note: 4 bytes (3800H-3803H) of 1 load block lay past 37FFH and "
       "were dropped\n"},
      {"blocks inside the image", load_block(0x0100, pattern(16, 1)), ""},
      {"a program at 5200H",
       concat({load_block(0x5200, pattern(256, 1)),
               load_block(0x5300, pattern(16, 2))}),
       "vanto: note: no byte of MODELA.III fell in 0000H-37FFH; 2 load blocks "
       "(5200H-530FH) were dropped\n"},
      {"a PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, empty_note},
      {"an empty file", {}, empty_note},
  };
  for (const auto& test : cases) {
    // Each case overwrites the input of the one before, while the image of the earlier run stays
    // in the folder.
    write_file(in_program_dir("MODELA.III"), test.input);
    const run_result result = run_by_full_path();
    EXPECT_EQ(result.status, 0) << test.name;
    EXPECT_EQ(result.output, success_report) << test.name;
    EXPECT_EQ(result.errors, as_printed(test.note)) << test.name;
  }
}

TEST_F(end_to_end, corpus_program_at_5200H_is_noted) {
  const fs::path file = fs::path(VANTO_CORPUS_DIR) / "pwd.cmd";
  // Committed with the tests: missing, it is a failure.
  ASSERT_TRUE(fs::exists(file)) << file;
  fs::copy_file(file, in_program_dir("MODELA.III"));
  const run_result result = run_by_full_path();
  // Dropping every load block is not an error: the status and the report match those of a full
  // success, and only standard error tells the difference.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, success_report);
  EXPECT_EQ(result.errors,
            as_printed("vanto: note: no byte of MODELA.III fell in "
                       "0000H-37FFH; 26 load blocks (5200H-67B1H) were "
                       "dropped\n"));
}

// The DOS tests compare with this image; it must be what the sample gives.
TEST_F(end_to_end, sample_gives_the_image_kept_with_the_tests) {
  const fs::path source = VANTO_SOURCE_DIR;
  fs::copy_file(source / "sample" / "MODELA.III", in_program_dir("MODELA.III"));
  const run_result result = run_by_full_path();
  EXPECT_EQ(result.status, 0);
  // The comparison is byte for byte, so any change to the sample or to the conversion requires the
  // kept image to be renewed as well.
  EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")),
            read_file(source / "tests" / "data" / "sample.rom"));
}

// The corpus of real-world and hand-made load modules, each with the image
// it must give.
TEST_F(end_to_end, corpus_files_give_their_expected_images) {
  const fs::path corpus = VANTO_CORPUS_DIR;
  // Stop here if the folder is missing, before the loop reads from it.
  ASSERT_TRUE(fs::is_directory(corpus / "expected")) << corpus;
  int checked = 0;
  // directory_iterator does not descend into subfolders, so edge is named on its own. The images
  // of both folders lie together in expected, so a stem used in both would share one image.
  for (const fs::path& folder : {corpus, corpus / "edge"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const auto extension = entry.path().extension().string();
      // Both spellings of the extension count; other entries, such as the subfolders, are passed
      // over.
      if (extension != ".cmd" && extension != ".CMD") continue;
      // The image is found by stem: pwd.cmd is compared with expected/pwd.rom.
      const fs::path expected =
          corpus / "expected" / entry.path().stem().concat(".rom");
      // Every file takes its turn as MODELA.III in the same folder, so the copy must be allowed to
      // overwrite the last one.
      fs::copy_file(entry.path(), in_program_dir("MODELA.III"),
                    fs::copy_options::overwrite_existing);
      const run_result result = run_by_full_path();
      EXPECT_EQ(result.status, 0) << entry.path();
      EXPECT_EQ(result.output, success_report) << entry.path();
      EXPECT_EQ(read_file(in_program_dir("TRS80.ROM")), read_file(expected))
          << entry.path();
      ++checked;
    }
  }
  // Without this, a corpus with no matching file would pass with nothing compared.
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace vanto::end_to_end_testing
