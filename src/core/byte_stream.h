// The two directions bytes move in: from the input file, and to the output
// file or the report. Each platform supplies its own; the rules see only
// these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vanto {

struct read_result {
  std::size_t count;  // bytes that came; 0 without failure is the end
  bool failed;        // the medium reported an error, not the end
};

class byte_source {
 public:
  // Reads up to `capacity` bytes into `into`.
  virtual read_result read(std::uint8_t* into, std::size_t capacity) = 0;

 protected:
  ~byte_source() = default;
};

class byte_sink {
 public:
  // True only when all `size` bytes were taken.
  virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
  // Once all is written: true only when it reached its reader (a stream
  // that buffers writes it out and closes).
  virtual bool finish() { return true; }

 protected:
  ~byte_sink() = default;
};

// Writes the bytes of `text`: true only when `sink` took them all.
inline bool write_text(byte_sink& sink, std::string_view text) {
  return sink.write(reinterpret_cast<const std::uint8_t*>(text.data()),
                    text.size());
}

}  // namespace vanto
