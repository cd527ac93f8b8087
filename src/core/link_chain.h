// Following a chain of symbolic links to the entry that a write to the
// first name reaches, as the systems' own path lookup does: each link's
// text is read from the folder the link is in, and a chain of more links
// than the kernel follows counts as a loop. The platform looks at one name
// at a time; the chain is followed here, in the caller's buffers.
#pragma once

#include <cstddef>

#include "program_path.h"

namespace vanto {

// Linux's bound on the links in one lookup (MAXSYMLINKS); past it, a loop.
inline constexpr unsigned max_links_followed = 40;

enum class link_look : unsigned char {
  entry,   // a name that is no symbolic link: the chain ends at it
  absent,  // no entry of that name: the chain ends where a file would be
  link,    // a symbolic link, whose text was read
  failed,  // the look failed (the platform keeps its cause)
};

// Who owns a symbolic link just looked at, and where it lies: a link in a
// sticky folder that anyone may write in (as /tmp) is followed only when
// the folder's owner or the user following it owns it. That is the rule of
// Linux's protected_symlinks, kept here whatever the machine's setting: a
// link there of another user's could lead the run's writes anywhere.
struct link_owner_facts {
  bool in_shared_sticky_folder = false;
  bool followers_own = false;  // the running user owns the link
  bool folder_owners = false;  // the owner of its folder owns it
};

template <typename Char>
class link_looks {
 public:
  // Of the link that look() last found; where links have no owners
  // (Windows), a link outside any shared sticky folder.
  virtual link_owner_facts owner_facts() { return {}; }

  // Looks at `path` (zero-ended) without following it; for a link, puts its
  // text in `text` (room for `capacity` characters, no terminator needed)
  // and its length in `length`. A text that does not fit is a failed look.
  virtual link_look look(const Char* path, Char* text, std::size_t capacity,
                         std::size_t& length) = 0;

 protected:
  ~link_looks() = default;
};

enum class link_chain_end : unsigned char {
  entry,     // `path` names an entry that is no link
  absent,    // `path` names no entry: a new file goes there
  failed,    // a look failed
  loop,      // more links than max_links_followed
  too_long,  // a path that does not fit the buffer
  refused,   // a link in a shared sticky folder that neither its folder's
             // owner nor the follower owns
};

// Follows the links from the zero-ended path in `path` (room for
// `capacity` characters, terminator included), leaving there the path of
// the chain's end. `text` is the room for one link's text.
template <typename Char>
link_chain_end follow_link_chain(link_looks<Char>& looks, Char* path,
                                 std::size_t capacity, Char* text,
                                 std::size_t text_capacity,
                                 const path_rules& rules);

extern template link_chain_end follow_link_chain(link_looks<char>&, char*,
                                                 std::size_t, char*,
                                                 std::size_t,
                                                 const path_rules&);
#if __STDC_HOSTED__
extern template link_chain_end follow_link_chain(link_looks<wchar_t>&, wchar_t*,
                                                 std::size_t, wchar_t*,
                                                 std::size_t,
                                                 const path_rules&);
#endif

}  // namespace vanto
