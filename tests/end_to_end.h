// What the end-to-end tests share: starting the built program in a scratch
// folder and collecting what it printed (end_to_end_run_posix.cpp,
// end_to_end_run_windows.cpp), the texts it prints, the sample input and
// the image it gives, and the fixture that puts a copy of the program in a
// folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/types.h>
#endif

#include "test_support.h"

namespace vanto::end_to_end_testing {

namespace fs = std::filesystem;
using vanto::testing::bytes;

// What the program prints: text whose line ends the platform writes as its
// own, CR LF on Windows.
std::string as_printed(const std::string& text);

extern const std::string success_report;
extern const std::string locate_report;
extern const std::string create_report;
extern const std::string write_report;
extern const std::string read_report;

struct run_result {
  int status = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
};

#if defined(_WIN32)

// Starts `program` with `arguments` (argv[0] included) in `directory`, and
// collects its standard output and standard error through files in
// `scratch`, the test's own folder. An empty `program` leaves the search to
// Windows: the command line's first word is then looked up on PATH.
run_result run(const fs::path& program,
               const std::vector<std::wstring>& arguments,
               const fs::path& directory, const fs::path& scratch);

#else

struct run_options {
  const char* output_file = nullptr;  // standard output goes there instead
  rlim_t file_size_limit = RLIM_INFINITY;
  bool as_nobody = false;   // drop root to the user nobody first
  gid_t also_in_group = 0;  // as nobody, a member of this group too (0: none)
};

constexpr uid_t nobody = 65534;

// Starts `program` with exactly `arguments` (argv[0] included) in
// `directory` and collects its standard output and standard error.
run_result run(const fs::path& program,
               const std::vector<std::string>& arguments,
               const fs::path& directory, const run_options& options = {});

#endif

// A process number that no process has (one that ran and ended), and this
// test's own.
unsigned long ended_process();
unsigned long this_process();

// Three load blocks, one of which crosses the end of the image and one of
// which overwrites part of another.
extern const bytes sample_input;
bytes expected_sample_rom();
// An earlier TRS80.ROM, of the image's length.
extern const bytes old_rom;

class end_to_end : public ::testing::Test {
 public:
  void SetUp() override;

  fs::path program_dir() const { return scratch / "emu"; }
  fs::path program() const;
  fs::path in_program_dir(const std::string& name) const {
    return program_dir() / name;
  }
#if defined(_WIN32)
  run_result run_by_full_path(const std::vector<std::string>& extra = {});
#else
  run_result run_by_full_path(const std::vector<std::string>& extra = {},
                              const run_options& options = {});
#endif
  // The names in the program's folder, apart from the program.
  std::set<std::string> names_beside_program() const {
    return names_in(program_dir());
  }
  std::set<std::string> names_in(const fs::path& folder) const;

  vanto::testing::scratch_directory scratch;
};

// The name of a table's row, for the test's own name.
template <typename Row>
std::string row_name(const ::testing::TestParamInfo<Row>& row) {
  return row.param.name;
}

}  // namespace vanto::end_to_end_testing
