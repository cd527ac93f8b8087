// tar archives (ustar, and GNU tar's form of it), read over a byte view of
// the whole file: 512-byte headers, each with its checksum, the member's
// data after it padded to a whole block, up to two zero blocks or the
// file's end. Regular files and folders are members; GNU long names name
// the member after them; pax extended headers and links are passed over.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_stream.h"

namespace vanto {

enum class tar_status : std::uint8_t {
  ok,
  not_tar,    // the first header is no ustar header with its checksum
  damaged,    // a header's checksum fails, or its data runs past the end
  too_large,  // a member larger than largest_tar_member
  nested,     // the member is itself an archive (zip, gzip or tar)
};

// As large as the largest disk image read.
inline constexpr std::size_t largest_tar_member = 16 * 1024 * 1024;

struct tar_member {
  std::array<char, 256> name_room{};  // the prefix, "/", the name
  std::size_t name_length = 0;
  bool folder = false;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::string_view name() const { return {name_room.data(), name_length}; }
};

// A ustar header first: its magic and a checksum that holds. Evidence
// enough to read the file as an archive, as open() then does.
bool starts_like_tar(const std::uint8_t* bytes, std::size_t size);

class tar_archive {
 public:
  // Members whose places are kept; a larger archive's others are counted.
  static constexpr std::size_t kept_members = 4096;

  // `bytes` must outlive this object.
  tar_archive(const std::uint8_t* bytes, std::size_t size)
      : bytes_(bytes), size_(size) {}

  // Reads every header. Nothing else may be asked before this succeeds.
  tar_status open();

  // Members (files and folders) in the archive's order, up to
  // kept_members; member_total() counts them all.
  std::size_t entry_count() const { return entry_count_; }
  std::size_t member_total() const { return member_total_; }
  tar_member entry(std::size_t index) const;

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t entry_count_ = 0;
  std::size_t member_total_ = 0;
  // Each kept member's header, and one more than the offset of the GNU
  // long name before it (0: none).
  std::array<std::uint32_t, kept_members> headers_{};
  std::array<std::uint32_t, kept_members> long_names_{};
};

// The sentence for `status`, without a capital or a full stop, about the
// archive or, where `member` is not empty, the member.
bool write_tar_problem(byte_sink& sink, tar_status status,
                       std::string_view member);

}  // namespace vanto
