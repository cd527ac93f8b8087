#include "link_chain.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace vanto {
namespace {

// Names that are links, with their texts; every other name in `entries`
// is an entry, and any other name is absent. A name in `unreadable` fails.
class fake_looks final : public link_looks<char> {
 public:
  fake_looks(std::map<std::string, std::string> links,
             std::set<std::string> entries, std::string unreadable = {})
      : links_(std::move(links)),
        entries_(std::move(entries)),
        unreadable_(std::move(unreadable)) {}
  // The order of the checks decides: the unreadable name fails before the maps are asked, and a
  // name in both `links_` and `entries_` counts as a link.
  link_look look(const char* path, char* text, std::size_t capacity,
                 std::size_t& length) override {
    ++looks;
    if (path == unreadable_) return link_look::failed;
    const auto link = links_.find(path);
    if (link == links_.end())
      return entries_.count(path) ? link_look::entry : link_look::absent;
    // A text of exactly `capacity` characters still fits, since no terminator is written and the
    // size goes back through `length`. A longer one fails rather than being cut, as a cut text
    // would name a different path.
    if (link->second.size() > capacity) return link_look::failed;
    length = link->second.copy(text, capacity);
    return link_look::link;
  }
  int looks = 0;

 private:
  std::map<std::string, std::string> links_;
  std::set<std::string> entries_;
  std::string unreadable_;
};

// Rows fill these fields by position, so their order matters. `rules` stands last with a default,
// so that just the Windows rows need to give it.
struct chain_case {
  std::string name;
  std::map<std::string, std::string> links;
  std::set<std::string> entries;
  std::string first;
  link_chain_end end;
  std::string last;  // the path left, where the chain has an end
  const path_rules* rules = &posix_path_rules;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `chain_case`; a failure then prints the row's name instead of raw bytes.
void PrintTo(const chain_case& row, std::ostream* out) { *out << row.name; }

// A chain of `count` links in one folder, l0 to l<count-1>, to real.rom.
std::map<std::string, std::string> chain_of(int count) {
  std::map<std::string, std::string> links;
  std::string next = "real.rom";
  // Built from the far end, because each link needs the name it leads to. A count of 2 stores d/l1
  // with the text real.rom, then d/l0 with the text l1.
  for (int at = count - 1; at >= 0; --at) {
    std::string name = "l";
    name += std::to_string(at);
    links["d/" + name] = next;
    next = name;
  }
  return links;
}

class following_links : public ::testing::TestWithParam<chain_case> {};

TEST_P(following_links, ends_where_a_write_would) {
  const chain_case& row = GetParam();
  // Every row shares this unreadable path, but just `a_failed_look` gets there: its text "broken"
  // is joined to the folder "d/".
  fake_looks looks(row.links, row.entries, "d/broken");
  char path[64] = {};
  char text[64];
  // `std::string::copy` writes no terminator. The zeroed array and the byte held back supply it; a
  // `first` of more than 63 characters would be cut without notice.
  row.first.copy(path, sizeof path - 1);
  EXPECT_EQ(follow_link_chain<char>(looks, path, sizeof path, text, sizeof text,
                                    *row.rules),
            row.end);
  // After a loop, a failure or a path that is too long, the content of `path` is not checked, so
  // those rows leave `last` empty.
  if (row.end == link_chain_end::entry || row.end == link_chain_end::absent) {
    EXPECT_EQ(std::string(path), row.last);
  }
}

// Row names become test names, so they must be unique and use just letters, digits and
// underscores. The limits are tested from both sides where it matters: 40 links reach the entry
// and 41 are a loop. In `a_path_past_the_buffer`, "d/" and 62 characters make 64, one too many for
// a 64-byte buffer that also holds the terminator, while the text alone fits its own buffer; the
// end is therefore `too_long` and not `failed`.
INSTANTIATE_TEST_SUITE_P(
    chains, following_links,
    ::testing::Values(
        chain_case{"no_link",
                   {},
                   {"d/TRS80.ROM"},
                   "d/TRS80.ROM",
                   link_chain_end::entry,
                   "d/TRS80.ROM"},
        chain_case{"absent",
                   {},
                   {},
                   "d/TRS80.ROM",
                   link_chain_end::absent,
                   "d/TRS80.ROM"},
        chain_case{"dangling_link_names_where_the_file_goes",
                   {{"d/TRS80.ROM", "new.rom"}},
                   {},
                   "d/TRS80.ROM",
                   link_chain_end::absent,
                   "d/new.rom"},
        // Each text is read from its own link's folder, not the first's.
        chain_case{
            "each_link_from_its_own_folder",
            {{"d/TRS80.ROM", "../s/b.lnk"}, {"d/../s/b.lnk", "real.rom"}},
            {"d/../s/real.rom"},
            "d/TRS80.ROM",
            link_chain_end::entry,
            "d/../s/real.rom"},
        chain_case{"absolute_text_replaces_the_path",
                   {{"d/TRS80.ROM", "/store/real.rom"}},
                   {"/store/real.rom"},
                   "d/TRS80.ROM",
                   link_chain_end::entry,
                   "/store/real.rom"},
        chain_case{"bare_name_in_the_current_folder",
                   {{"TRS80.ROM", "real.rom"}},
                   {"real.rom"},
                   "TRS80.ROM",
                   link_chain_end::entry,
                   "real.rom"},
        chain_case{"forty_links_are_followed",
                   chain_of(40),
                   {"d/real.rom"},
                   "d/l0",
                   link_chain_end::entry,
                   "d/real.rom"},
        chain_case{"forty_one_are_a_loop",
                   chain_of(41),
                   {"d/real.rom"},
                   "d/l0",
                   link_chain_end::loop,
                   ""},
        chain_case{"a_link_to_itself_is_a_loop",
                   {{"d/TRS80.ROM", "TRS80.ROM"}},
                   {},
                   "d/TRS80.ROM",
                   link_chain_end::loop,
                   ""},
        chain_case{"a_failed_look",
                   {{"d/TRS80.ROM", "broken"}},
                   {},
                   "d/TRS80.ROM",
                   link_chain_end::failed,
                   ""},
        chain_case{"a_path_past_the_buffer",
                   {{"d/TRS80.ROM", std::string(62, 'x')}},
                   {},
                   "d/TRS80.ROM",
                   link_chain_end::too_long,
                   ""},
        // Windows: a text with a drive stands alone, one from the root
        // keeps the link's drive, and "\" separates too.
        chain_case{"windows_root_keeps_the_drive",
                   {{"C:\\emu\\TRS80.ROM", "\\roms\\real.rom"}},
                   {"C:\\roms\\real.rom"},
                   "C:\\emu\\TRS80.ROM",
                   link_chain_end::entry,
                   "C:\\roms\\real.rom",
                   &windows_path_rules},
        chain_case{"windows_drive_stands_alone",
                   {{"C:\\emu\\TRS80.ROM", "D:\\real.rom"}},
                   {"D:\\real.rom"},
                   "C:\\emu\\TRS80.ROM",
                   link_chain_end::entry,
                   "D:\\real.rom",
                   &windows_path_rules},
        chain_case{"windows_relative_from_the_links_folder",
                   {{"C:\\emu\\TRS80.ROM", "..\\roms\\real.rom"}},
                   {"C:\\emu\\..\\roms\\real.rom"},
                   "C:\\emu\\TRS80.ROM",
                   link_chain_end::entry,
                   "C:\\emu\\..\\roms\\real.rom",
                   &windows_path_rules}),
    [](const auto& row) { return row.param.name; });

// A link in a sticky folder open to all is followed only when its folder's
// owner or the follower owns it; elsewhere any link is.
TEST(follow_link_chain, keeps_the_rule_of_links_in_shared_sticky_folders) {
  class owned_looks final : public link_looks<char> {
   public:
    explicit owned_looks(link_owner_facts facts) : facts_(facts) {}
    link_look look(const char* path, char* text, std::size_t capacity,
                   std::size_t& length) override {
      if (std::string(path) != "tmp/TRS80.ROM") return link_look::entry;
      length = std::string("../home/rom").copy(text, capacity);
      return link_look::link;
    }
    link_owner_facts owner_facts() override { return facts_; }

   private:
    link_owner_facts facts_;
  };
  const struct {
    const char* name;
    link_owner_facts facts;
    link_chain_end end;
  } rows[] = {
      {"another_users_in_a_shared_sticky_folder",
       {true, false, false},
       link_chain_end::refused},
      {"the_followers_own", {true, true, false}, link_chain_end::entry},
      {"the_folder_owners", {true, false, true}, link_chain_end::entry},
      {"another_users_elsewhere", {false, false, false}, link_chain_end::entry},
  };
  for (const auto& row : rows) {
    owned_looks looks(row.facts);
    char path[64] = "tmp/TRS80.ROM";
    char text[64];
    EXPECT_EQ(follow_link_chain<char>(looks, path, sizeof path, text,
                                      sizeof text, posix_path_rules),
              row.end)
        << row.name;
  }
}

}  // namespace
}  // namespace vanto
