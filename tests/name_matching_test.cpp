/*
 * Checks name lookup that ignores the case of ASCII letters. A table of pairs tests the comparison
 * of two names, and a parameterised suite then tests the search: the entries of each lookup_case
 * fill a fake folder listing, and the path match_dos_name picks must equal found. A search without
 * a match is expected to hand back the wanted path.
 */
#include "name_matching.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_folder_listing.h"

namespace vanto {
namespace {

TEST(same_name_ignoring_case, folds_ascii_letters_only) {
  struct entry {
    std::string first, second;
    bool same;
  };
  // The length counts too: a trailing blank makes a difference, and MODELA.II does not match
  // MODELA.III although it is a prefix of it.
  const std::vector<entry> table{
      {"MODELA.III", "MODELA.III", true},
      {"MODELA.III", "modela.iii", true},
      {"TRS80.ROM", "Trs80.Rom", true},
      {"TRS80.ROM", "TRS80.ROM ", false},
      {"TRS80.ROM", "TRS80_ROM", false},
      {"MODELA.III", "MODELA.II", false},
      {"[", "{", false},  // 0x5B and 0x7B differ by the case bit only
      {"\xC3\x89", "\xC3\xA9", false},  // É and é are not ASCII
  };
  for (const auto& e : table)
    EXPECT_EQ(same_name_ignoring_case(e.first, e.second), e.same)
        << e.first << " / " << e.second;
}

struct lookup_case {
  std::string name;
  std::vector<std::string> entries;
  std::string wanted;
  std::string found;
};

void PrintTo(const lookup_case& test, std::ostream* out) { *out << test.name; }

class match_dos_name_cases : public ::testing::TestWithParam<lookup_case> {};

TEST_P(match_dos_name_cases, finds_the_entry_dos_would_open) {
  // The set sorts the paths and drops duplicates, so the order written in a case has no effect. In
  // first_in_byte_order, MODELA.iii comes first because O (0x4F) sorts before o (0x6F).
  std::set<std::filesystem::path> entries;
  for (const auto& e : GetParam().entries) entries.insert(e);
  testing::fake_folder_listing folder(entries);
  EXPECT_EQ(match_dos_name(folder, GetParam().wanted),
            std::filesystem::path(GetParam().found));
}

INSTANTIATE_TEST_SUITE_P(
    lookups, match_dos_name_cases,
    ::testing::Values(
        lookup_case{"exact",
                    {"d/MODELA.III", "d/modela.iii"},
                    "d/MODELA.III",
                    "d/MODELA.III"},
        lookup_case{
            "lower_case", {"d/modela.iii"}, "d/MODELA.III", "d/modela.iii"},
        lookup_case{"first_in_byte_order",
                    {"d/modela.iii", "d/Modela.III", "d/MODELA.iii"},
                    "d/MODELA.III",
                    "d/MODELA.iii"},
        lookup_case{"other_directory_does_not_count",
                    {"e/modela.iii"},
                    "d/MODELA.III",
                    "d/MODELA.III"},
        lookup_case{"none_keeps_the_name",
                    {"d/TRS80.ROM"},
                    "d/MODELA.III",
                    "d/MODELA.III"},
        lookup_case{"bare_name", {"Trs80.Rom"}, "TRS80.ROM", "Trs80.Rom"}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace vanto
