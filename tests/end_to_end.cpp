/*
 * Builds the reports, input block stream and expected image that the tests compare runs against,
 * and gives the fixture its program copy. The expected image is put together by hand, apart from
 * the program under test. Runs start in the scratch folder, one level above the copy, so files
 * found beside the program are not found through the current directory.
 */
#include "end_to_end.h"

namespace vanto::end_to_end_testing {

using vanto::testing::concat;
using vanto::testing::load_block;
using vanto::testing::pattern;
using vanto::testing::report_text;

std::string as_printed(const std::string& text) {
#if defined(_WIN32)
  std::string out;
  for (const char c : text)
    out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
#else
  return text;
#endif
}

const std::string success_report = as_printed(report_text("built"));
const std::string locate_report = as_printed(report_text("input_not_found"));
const std::string create_report = as_printed(report_text("output_not_created"));
const std::string write_report = as_printed(report_text("output_unwritable"));
const std::string read_report = as_printed(report_text("input_unreadable"));

const bytes sample_input = concat({
    load_block(0x0000, pattern(256, 0x10)),
    load_block(0x37FC, pattern(8, 0x20)),  // crosses the end of the image
    load_block(0x0080, pattern(4, 0x30)),  // overwrites part of the first
});

bytes expected_sample_rom() {
  bytes rom(14336, 0);
  const bytes first = pattern(256, 0x10);
  std::copy(first.begin(), first.end(), rom.begin());
  const bytes tail = pattern(8, 0x20);
  // Only four of the eight bytes fit: 0x37FC + 4 = 0x3800 = 14336, the image's length.
  std::copy(tail.begin(), tail.begin() + 4, rom.begin() + 0x37FC);
  const bytes patch = pattern(4, 0x30);
  std::copy(patch.begin(), patch.end(), rom.begin() + 0x80);
  const bytes fixed{0xAF, 0x32, 0x5B, 0x40};
  // Copied last, as offsets 1 to 4 lie inside the first block and must override its bytes.
  std::copy(fixed.begin(), fixed.end(), rom.begin() + 1);
  return rom;
}

const bytes old_rom = pattern(14336, 0x77);

void end_to_end::SetUp() {
  fs::create_directory(program_dir());
  // Throws if the copy already exists, so a test that calls SetUp again removes the folder first.
  fs::copy_file(VANTO_PROGRAM, program());
}

fs::path end_to_end::program() const {
  return program_dir() / fs::path(VANTO_PROGRAM).filename();
}

#if defined(_WIN32)
run_result end_to_end::run_by_full_path(const std::vector<std::string>& extra) {
  std::vector<std::wstring> arguments{program().wstring()};
  for (const auto& argument : extra)
    arguments.push_back(fs::path(argument).wstring());
  return run(program(), arguments, scratch.path(), scratch.path());
}
#else
run_result end_to_end::run_by_full_path(const std::vector<std::string>& extra,
                                        const run_options& options) {
  std::vector<std::string> arguments{program().string()};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return run(program(), arguments, scratch.path(), options);
}
#endif

std::set<std::string> end_to_end::names_in(const fs::path& folder) const {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path() != program())
      names.insert(entry.path().filename().string());
  return names;
}

}  // namespace vanto::end_to_end_testing
