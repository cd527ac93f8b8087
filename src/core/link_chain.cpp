#include "link_chain.h"

namespace vanto {

namespace {

template <typename Char>
std::size_t length_of(const Char* text) {
  std::size_t length = 0;
  while (text[length] != Char(0)) ++length;
  return length;
}

template <typename Char>
bool has_drive(const Char* text, std::size_t length, const path_rules& rules) {
  return rules.drive_letters && length >= 2 && text[1] == Char(':');
}

// How much of `path` a link's text goes after: none for a text that names
// its own drive (or, without drives, begins at the root), the drive for one
// that begins at the root of the link's drive, else the link's folder (all
// up to its last separator, or its drive).
template <typename Char>
std::size_t kept_before_link(const Char* path, std::size_t length,
                             const Char* text, std::size_t text_length,
                             const path_rules& rules) {
  if (has_drive(text, text_length, rules)) return 0;
  const std::size_t drive = has_drive(path, length, rules) ? 2 : 0;
  if (text_length > 0 && is_separator(text[0], rules)) return drive;
  std::size_t folder = length;
  while (folder > drive && !is_separator(path[folder - 1], rules)) --folder;
  return folder;
}

}  // namespace

template <typename Char>
link_chain_end follow_link_chain(link_looks<Char>& looks, Char* path,
                                 std::size_t capacity, Char* text,
                                 std::size_t text_capacity,
                                 const path_rules& rules) {
  std::size_t length = length_of(path);
  for (unsigned links = 0;; ++links) {
    std::size_t text_length = 0;
    switch (looks.look(path, text, text_capacity, text_length)) {
      case link_look::entry:
        return link_chain_end::entry;
      case link_look::absent:
        return link_chain_end::absent;
      case link_look::failed:
        return link_chain_end::failed;
      case link_look::link:
        break;
    }
    const link_owner_facts owner = looks.owner_facts();
    if (owner.in_shared_sticky_folder && !owner.followers_own &&
        !owner.folder_owners)
      return link_chain_end::refused;
    if (links == max_links_followed) return link_chain_end::loop;
    const std::size_t kept =
        kept_before_link(path, length, text, text_length, rules);
    if (kept + text_length >= capacity) return link_chain_end::too_long;
    for (std::size_t at = 0; at < text_length; ++at) path[kept + at] = text[at];
    length = kept + text_length;
    path[length] = Char(0);
  }
}

template link_chain_end follow_link_chain(link_looks<char>&, char*, std::size_t,
                                          char*, std::size_t,
                                          const path_rules&);
#if __STDC_HOSTED__
template link_chain_end follow_link_chain(link_looks<wchar_t>&, wchar_t*,
                                          std::size_t, wchar_t*, std::size_t,
                                          const path_rules&);
#endif

}  // namespace vanto
