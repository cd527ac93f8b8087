// Shared helpers for the tests: load-module records, streams that hold or
// fail on chosen bytes, and scratch directories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vanto::testing {

using bytes = std::vector<std::uint8_t>;

// A record of the given type with a length byte and payload as given.
bytes record(std::uint8_t type, std::uint8_t length, const bytes& payload);
// A load block at `address` carrying `data` (1 to 256 bytes).
bytes load_block(std::uint16_t address, const bytes& data);
// A distinct, recognisable run of `count` bytes.
bytes pattern(std::size_t count, std::uint8_t seed);
bytes concat(std::initializer_list<bytes> parts);

struct file_closer {
  void operator()(std::FILE* stream) const {
    if (stream != nullptr) std::fclose(stream);
  }
};
using unique_file = std::unique_ptr<std::FILE, file_closer>;

// A readable stream holding exactly `content`.
unique_file memory_stream(const bytes& content);

// Whether the streams below can be made here (they need glibc's
// fopencookie).
bool fault_streams_available();
// A readable stream that gives `content` and then reports a read error
// instead of the end of the file.
unique_file stream_failing_after(const bytes& content);

bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const bytes& content);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class scratch_directory {
 public:
  scratch_directory();
  ~scratch_directory();
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace vanto::testing
