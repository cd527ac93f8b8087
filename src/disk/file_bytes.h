// A file's bytes read by offset: the whole file in memory, or the ranges of
// it that the platform fetches as a reader asks for them (range_store.h),
// so that a reader of an offset-readable form never needs the file whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vanto {

class file_bytes {
 public:
  virtual std::size_t size() const = 0;
  // The `length` bytes at `offset`, or null when they lie past the file's
  // end or are not at hand.
  virtual const std::uint8_t* at(std::size_t offset, std::size_t length) = 0;
  // True once a read asked for bytes that were not at hand: what was made
  // of the file since is void, and is made again once they are.
  bool waiting() const { return waiting_; }

 protected:
  ~file_bytes() = default;
  bool waiting_ = false;
};

class whole_file final : public file_bytes {
 public:
  whole_file() = default;
  whole_file(const std::uint8_t* bytes, std::size_t size)
      : bytes_(bytes), size_(size) {}
  std::size_t size() const override { return size_; }
  const std::uint8_t* at(std::size_t offset, std::size_t length) override {
    if (offset > size_ || size_ - offset < length) return nullptr;
    return bytes_ + offset;
  }

 private:
  const std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace vanto
