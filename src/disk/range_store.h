// The ranges of a file that the platform fetched for a reader, held in a
// room of fixed size whatever the file's: a read of bytes not held asks for
// the slot's worth of the file from there (the platform writes it where
// wanted() says, then calls arrived()), and the reader's work is done again
// once they are held. The slot used longest ago makes way, so that what
// the current read needs (a track's header and one of its revolutions) is
// never the slot let go. The file's first bytes, which every read consults,
// are kept apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_bytes.h"

namespace vanto {

// Bytes of the file the platform is asked for: `size` bytes from `offset`,
// written at `to`; none when size is 0.
struct file_range {
  std::size_t offset = 0;
  std::size_t size = 0;
  std::uint8_t* to = nullptr;
};

class range_store final : public file_bytes {
 public:
  static constexpr std::size_t slot_size = 512 * 1024;
  static constexpr std::size_t slot_count = 8;
  static constexpr std::size_t room_size = slot_size * slot_count;
  static constexpr std::size_t head_capacity = 1024;

  // `room`: room_size bytes, whose first `held` hold the file's first
  // already (a pass through the file left them there); `head`: the file's
  // first `head_size` bytes (at most head_capacity).
  void open(std::uint8_t* room, std::size_t held, std::size_t file_size,
            const std::uint8_t* head, std::size_t head_size);

  std::size_t size() const override { return size_; }
  const std::uint8_t* at(std::size_t offset, std::size_t length) override;

  const file_range& wanted() const { return wanted_; }
  void arrived();

 private:
  struct slot {
    std::size_t offset = 0;
    std::size_t size = 0;
    std::size_t used = 0;  // when last read; 0: it holds nothing
  };

  void ask(std::size_t offset);

  std::uint8_t* room_ = nullptr;
  std::size_t size_ = 0;
  std::uint8_t head_[head_capacity] = {};
  std::size_t head_size_ = 0;
  slot slots_[slot_count] = {};
  std::size_t clock_ = 0;
  std::size_t wanted_slot_ = 0;
  file_range wanted_;
};

}  // namespace vanto
