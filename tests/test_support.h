// Shared helpers for the tests: load-module records, sources and sinks of
// bytes in memory that fail where asked, and scratch directories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "byte_stream.h"

namespace vanto::testing {

using bytes = std::vector<std::uint8_t>;

// A record of the given type with a length byte and payload as given.
bytes record(std::uint8_t type, std::uint8_t length, const bytes& payload);
// A load block at `address` carrying `data` (1 to 256 bytes).
bytes load_block(std::uint16_t address, const bytes& data);
// A distinct, recognisable run of `count` bytes.
bytes pattern(std::size_t count, std::uint8_t seed);
bytes concat(std::initializer_list<bytes> parts);

// Gives `content` in reads of at most `piece` bytes. With `fails_at`, the
// read that reaches that position gives the bytes before it and reports a
// failure, and so does every read after it.
class memory_source final : public byte_source {
 public:
  explicit memory_source(
      bytes content, std::optional<std::size_t> fails_at = {},
      std::size_t piece = std::numeric_limits<std::size_t>::max());
  read_result read(std::uint8_t* into, std::size_t capacity) override;
  std::size_t reads() const { return reads_; }

 private:
  bytes content_;
  std::optional<std::size_t> fails_at_;
  std::size_t piece_;
  std::size_t position_ = 0;
  std::size_t reads_ = 0;
};

// Takes up to `room` bytes; a write that does not fit takes what fits and
// fails.
class memory_sink final : public byte_sink {
 public:
  explicit memory_sink(
      std::size_t room = std::numeric_limits<std::size_t>::max())
      : room_(room) {}
  bool write(const std::uint8_t* data, std::size_t size) override;
  const bytes& taken() const { return taken_; }
  std::string text() const { return std::string(taken_.begin(), taken_.end()); }

 private:
  std::size_t room_;
  bytes taken_;
};

bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const bytes& content);

// The text named `name` in tests/data/reports.txt, each line end as "\n";
// a name the file does not hold, or no file, throws.
std::string printed_text(const std::string& name);
// The text `name` with each "{slot}" in it replaced by what `slots` gives
// it: filled_text("note_nothing_read", {{"input", "MODELA.III"}}).
std::string filled_text(
    const std::string& name,
    std::initializer_list<std::pair<std::string, std::string>> slots);
// The report of a run whose outcome is named `outcome` there ("built",
// "input_not_found"...): the banner, the outcome's message, a line end.
std::string report_text(const std::string& outcome);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes. Its name is unique among the
// processes that run tests at once.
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
