// Zip archives, read over a byte view of the whole file. The end record,
// found from the file's end, gives the central directory; each entry
// there names a member and where its local header lies, and the local
// header must agree with it (signature, method, name, and the sizes and
// CRC-32 unless a data descriptor carries them). Members are stored or
// deflated; inflating is left to the caller, and the bytes it gets back
// are checked here against the size and CRC-32 the directory records.
// Spanned or split archives and ZIP64 are told apart and refused, as are
// encrypted members, and entries whose bytes overlap (a member named twice,
// the trick of zip bombs, which would make the work on an archive grow with
// its entries rather than its bytes). A self-extractor's program before the
// archive is stepped over, its offsets counted from the file's start or
// from the archive's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_stream.h"
#include "disk_image.h"

namespace vanto {

enum class zip_status : std::uint8_t {
  ok,
  not_zip,         // no end record at the file's end
  split,           // the archive spans several files (disks)
  zip64,           // sizes, offsets or counts only ZIP64 records hold
  damaged,         // the directory disagrees with itself, the local
                   // headers or the file's length
  encrypted,       // the member is encrypted
  unknown_method,  // compressed otherwise than stored or deflated
  too_large,       // the member is larger than largest_zip_member
  nested_zip,      // the member is itself a zip archive
  crc_mismatch,    // what inflated differs from the recorded CRC-32
  size_mismatch,   // or from the recorded size
  overlapping,     // two entries' local headers or data share bytes
};

// What a member inflates to at most: as large as the largest disk image
// read. A member that claims more is refused before any byte is inflated,
// and one that inflates to more than it claims is stopped there.
inline constexpr std::size_t largest_zip_member = largest_disk_image;

// A zip archive holds at most this many entries without ZIP64.
inline constexpr std::size_t zip_entry_limit = 0xFFFF;

enum class zip_method : std::uint8_t { stored, deflated, other };

struct zip_member {
  std::string_view name;  // as the archive spells it
  zip_method method = zip_method::other;
  bool encrypted = false;
  bool folder = false;  // a name ending in "/": no file
  std::uint32_t crc32 = 0;
  std::size_t packed_size = 0;         // as stored in the archive
  std::size_t size = 0;                // once inflated
  const std::uint8_t* data = nullptr;  // packed_size bytes
};

// True when `bytes` begin with the signature of a local header, of an
// empty archive's end record, of a split archive's first part, or the
// "PK00" that some tools put before an archive they meant to split: what a
// zip file begins with. Evidence enough to read the whole file as one,
// not that it is one (open() decides).
bool starts_like_zip(const std::uint8_t* bytes, std::size_t size);

class zip_archive {
 public:
  // `bytes` must outlive this object.
  zip_archive(const std::uint8_t* bytes, std::size_t size)
      : bytes_(bytes), size_(size) {}

  // Reads and checks the end record, the whole central directory and
  // every local header. Nothing else may be asked before this succeeds.
  zip_status open();

  // Entries in the directory's order, folders too.
  std::size_t entry_count() const { return entry_count_; }
  // The entry `index` (below entry_count()).
  zip_member entry(std::size_t index) const;
  // Whether the member can be inflated and used: ok, or why not.
  static zip_status usable(const zip_member& member);
  // Checks what `member` inflated to; a stored member is checked so too,
  // before any byte of it is used.
  static zip_status check(const zip_member& member,
                          const std::uint8_t* inflated, std::size_t size);

 private:
  zip_status read_directory(std::size_t offset, std::size_t size,
                            std::size_t count);
  zip_status check_local_header(std::size_t central,
                                std::size_t directory) const;
  std::size_t local_offset(std::size_t central) const;
  std::size_t span_end(std::size_t central) const;
  bool entries_overlap();

  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t prefix_ = 0;  // a self-extractor's bytes its offsets omit
  std::size_t entry_count_ = 0;
  // Where each entry of the central directory starts.
  std::array<std::uint32_t, zip_entry_limit> entries_{};
};

// The length of the first whole raw deflate stream in `data`, or 0 when
// there is none: what unzip reads of a member's bytes, which may go on
// with padding or a second stream that it leaves alone.
std::size_t deflate_stream_length(const std::uint8_t* data, std::size_t size);

// The sentence for `status`, without a capital or a full stop, about the
// archive or, where `member` is not empty, the member: "ROMS/MODELA.III in
// the archive is encrypted, which the page does not read".
bool write_zip_problem(byte_sink& sink, zip_status status,
                       std::string_view member);

}  // namespace vanto
