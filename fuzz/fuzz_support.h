// What the fuzz targets share: their check, the input as a heap block of
// exactly its size, and the walk over a disk's directory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ldos_directory.h"

namespace vanto::fuzzing {

// A broken rule stops the run, and libFuzzer keeps the input that broke it.
inline void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

// The input copied to the heap, in a block of exactly its size: libFuzzer's
// own may be larger, and AddressSanitizer then sees no read past the end.
class exact_copy {
 public:
  exact_copy(const std::uint8_t* data, std::size_t size)
      : bytes_(new std::uint8_t[size]), size_(size) {
    std::copy_n(data, size, bytes_.get());
  }
  std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_;
};

// Each file the directory lists, in the order of its entries.
template <class visit_file>
void for_each_file(const ldos_directory& directory, visit_file visit) {
  disk_file file;
  for (std::size_t entry = 0; entry < ldos_directory::entry_count; ++entry)
    if (directory.file_at(entry, file)) visit(file);
}

}  // namespace vanto::fuzzing
