/*
 * Serves reads of a large file from memory. at() looks first in the copied head, then in the
 * slots; a miss empties one slot and records a request in wanted_. Until arrived() files that
 * slot, reads beyond the head return null, so one request is outstanding at a time.
 */
#include "range_store.h"

namespace vanto {

void range_store::open(std::uint8_t* room, std::size_t held,
                       std::size_t file_size, const std::uint8_t* head,
                       std::size_t head_size) {
  room_ = room;
  size_ = file_size;
  head_size_ = head_size < head_capacity ? head_size : head_capacity;
  for (std::size_t i = 0; i < head_size_; ++i) head_[i] = head[i];
  clock_ = 1;
  for (std::size_t i = 0; i < slot_count; ++i) {
    const std::size_t from = i * slot_size;
    // With 700 KiB held, slot 0 gets 512 KiB, slot 1 188 KiB, and the others stay empty with used
    // at 0.
    const std::size_t rest = held > from ? held - from : 0;
    slots_[i] = {from, rest < slot_size ? rest : slot_size,
                 rest > 0 ? clock_ : 0};
  }
  wanted_ = {};
  waiting_ = false;
}

const std::uint8_t* range_store::at(std::size_t offset, std::size_t length) {
  // Subtracting only after the first test keeps the sum two lines down from overflowing.
  if (offset > size_ || size_ - offset < length) return nullptr;
  if (offset + length <= head_size_) return head_ + offset;
  if (waiting_) return nullptr;
  ++clock_;
  for (std::size_t i = 0; i < slot_count; ++i) {
    slot& held = slots_[i];
    if (held.used != 0 && offset >= held.offset &&
        offset - held.offset <= held.size &&
        held.size - (offset - held.offset) >= length) {
      held.used = clock_;
      return room_ + i * slot_size + (offset - held.offset);
    }
  }
  // More than a slot holds is never at hand: the reader reads it as
  // missing.
  if (length > slot_size) return nullptr;
  // The slot will start at this very offset, so the same read fits once it arrives.
  ask(offset);
  return nullptr;
}

void range_store::ask(std::size_t offset) {
  std::size_t oldest = 0;
  // Empty slots have used at 0, below any clock value, so they go first.
  for (std::size_t i = 1; i < slot_count; ++i)
    if (slots_[i].used < slots_[oldest].used) oldest = i;
  slots_[oldest] = {};
  const std::size_t rest = size_ - offset;
  wanted_slot_ = oldest;
  wanted_ = {offset, rest < slot_size ? rest : slot_size,
             room_ + oldest * slot_size};
  waiting_ = true;
}

void range_store::arrived() {
  if (!waiting_) return;
  slots_[wanted_slot_] = {wanted_.offset, wanted_.size, ++clock_};
  wanted_ = {};
  waiting_ = false;
}

}  // namespace vanto
