// The journal of a rewrite in place: what it holds, how a journal found
// beside TRS80.ROM is judged, and how it is put back. Which journal is read,
// and when, is the replacement's policy (rom_replacement.cpp); this unit
// only proves what a journal says.
//
// A journal is the earlier file's bytes, then the image that the rewrite
// writes over them (rom_image_size bytes), then a trailer: the earlier
// file's length, the device and file ID of the file it was written for,
// the journal_checksum of everything before the sum, then the mark (8
// bytes each, least significant byte first). It is whole only with the
// length the trailer gives and that sum: a journal cut short by a kill, or
// left with the right length but other bytes by a power loss before it
// reached the medium, is told apart. The rewrite begins only once the
// journal is whole and on the medium, so one that is not whole left its
// file untouched.
//
// A whole journal pairs with TRS80.ROM only when TRS80.ROM is the file it
// names, and each of its bytes is the earlier file's or the image's at that
// offset, with a length that the rewrite's order allows: it writes the
// image over the earlier bytes, puts them on the medium, and sets the
// length last. Then the file is torn by that rewrite and the earlier file
// is put back, or is the whole image (the rewrite finished) and nothing is.
// Anything else is another file, or bytes written since (the user's own
// copy, an emulator's save): the journal is stale and never put back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "file_operations.h"
#include "rom_image.h"

namespace vanto {

// The sum a journal carries: FNV-1a over 8-byte words, least significant
// byte first, the last one filled up with zeros. Words, not bytes: summing
// a ROM costs a fraction of the run.
class journal_checksum {
 public:
  void add(const std::uint8_t* data, std::size_t size);
  std::uint64_t value() const;

 private:
  static constexpr std::uint64_t prime = 0x100000001B3ULL;
  void take(std::uint8_t byte);
  std::uint64_t sum_ = 0xCBF29CE484222325ULL;
  std::uint64_t word_ = 0;
  unsigned filled_ = 0;  // bytes of word_ taken so far
};

inline constexpr std::size_t journal_trailer_size = 5 * 8;
using journal_trailer = std::array<std::uint8_t, journal_trailer_size>;

// The trailer of a journal of `earlier_length` earlier bytes, written for
// the file `target` names; `sum` has taken the earlier bytes and the image,
// and takes the trailer's fields too.
journal_trailer journal_trailer_of(std::uint64_t earlier_length,
                                   const file_facts& target,
                                   journal_checksum& sum);

// The length of a journal of an earlier file of `earlier_length` bytes.
inline constexpr std::uint64_t journal_size_of(std::uint64_t earlier_length) {
  return earlier_length + rom_image_size + journal_trailer_size;
}

enum class journal_verdict : std::uint8_t {
  cut_short,   // not whole: its rewrite had not begun
  unreadable,  // a read or a look failed: nothing can be told
  finished,    // TRS80.ROM is the whole image: its rewrite finished
  torn,        // TRS80.ROM is as its rewrite left it: to be put back
  stale,       // written for another file, or for other bytes than it holds
};

// Judges the journal (open, `size` bytes long) against the open target,
// reading both through; `room` (at least rom_image_size bytes) is used for
// the reading. `earlier_length` is the length the journal gives.
journal_verdict judge_journal(file_operations& files, file_role journal,
                              std::uint64_t size, std::uint8_t* room,
                              std::size_t room_size,
                              std::size_t& earlier_length);

// Writes the journal's earlier bytes over the open target from its start,
// sets its length and puts it on the medium.
bool put_journal_back(file_operations& files, file_role journal,
                      std::size_t earlier_length, std::uint8_t* room,
                      std::size_t room_size);

}  // namespace vanto
