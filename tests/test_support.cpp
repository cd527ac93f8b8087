/*
 * Builds load-module records, supplies in-memory streams that can fail at a chosen point, and
 * looks up expected program messages in a text file. A load block is framed by the general record
 * builder, and the message helpers all go through one lookup, which reads the whole file again on
 * each call. Helpers that get unusable input throw, while the stream doubles report failure
 * through their return values. Scratch directories tie their files to an object's lifetime.
 */
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vanto::testing {

bytes record(std::uint8_t type, std::uint8_t length, const bytes& payload) {
  bytes out;
  out.reserve(2 + payload.size());
  out.push_back(type);
  out.push_back(length);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

bytes load_block(std::uint16_t address, const bytes& data) {
  // Within these limits the length byte is unambiguous: 1 to 253 bytes give 3 to 255, and 254, 255
  // and 256 wrap to 0, 1 and 2. An empty block would also give 2, and 257 bytes would give 3
  // again.
  if (data.empty() || data.size() > 256)
    throw std::invalid_argument("a load block carries 1 to 256 bytes");
  // The length byte counts the two address bytes, modulo 256.
  const auto length = static_cast<std::uint8_t>((data.size() + 2) & 0xFF);
  // The address goes low byte first: 0x5200 becomes 00 52.
  bytes payload{static_cast<std::uint8_t>(address & 0xFF),
                static_cast<std::uint8_t>(address >> 8)};
  payload.insert(payload.end(), data.begin(), data.end());
  return record(1, length, payload);
}

bytes pattern(std::size_t count, std::uint8_t seed) {
  bytes out(count);
  // 7 * 256 is a multiple of 256, so without the i >> 8 term the run would repeat every 256 bytes;
  // with it, byte 256 is seed + 1.
  for (std::size_t i = 0; i < count; ++i)
    out[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
  return out;
}

bytes concat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const auto& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

memory_source::memory_source(bytes content, std::optional<std::size_t> fails_at,
                             std::size_t piece)
    : content_(std::move(content)), fails_at_(fails_at), piece_(piece) {}

read_result memory_source::read(std::uint8_t* into, std::size_t capacity) {
  ++reads_;
  const std::size_t end =
      std::min(content_.size(), fails_at_.value_or(content_.size()));
  // Clamping the position to the end keeps the unsigned subtraction from wrapping.
  const std::size_t count =
      std::min({capacity, piece_, end - std::min(end, position_)});
  std::copy_n(content_.begin() + static_cast<std::ptrdiff_t>(position_), count,
              into);
  position_ += count;
  // A read that exactly fills its buffer up to the failure point still succeeds, and the next one
  // reports the failure with 0 bytes. A failure point beyond the content is never reached.
  const bool failed = fails_at_ && position_ >= *fails_at_ && count < capacity;
  return {count, failed};
}

bool memory_sink::write(const std::uint8_t* data, std::size_t size) {
  const std::size_t count = std::min(size, room_);
  taken_.insert(taken_.end(), data, data + count);
  room_ -= count;
  return count == size;
}

bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  return bytes(std::istreambuf_iterator<char>(in),
               std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const bytes& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string printed_text(const std::string& name) {
  const bytes file = read_file(VANTO_REPORTS_FILE);
  const std::string text(file.begin(), file.end());
  // The newline put before the text lets the first line match like the others, and the trailing
  // space keeps a name from matching a longer one that starts with it.
  const std::string key = "\n" + name + " ";
  const std::size_t at = ("\n" + text).find(key);
  if (at == std::string::npos)
    throw std::runtime_error("no text " + name + " in " VANTO_REPORTS_FILE);
  // The match was found in text shifted by one character, hence the - 1: "banner" at 0 has an
  // 8-character key, so its text starts at 7.
  const std::size_t start = at + key.size() - 1;
  std::string line = text.substr(start, text.find('\n', start) - start);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::string printed;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line.compare(i, 2, "\\n") == 0) {
      printed += '\n';
      ++i;
    } else {
      printed += line[i];
    }
  }
  return printed;
}

std::string filled_text(
    const std::string& name,
    std::initializer_list<std::pair<std::string, std::string>> slots) {
  std::string text = printed_text(name);
  for (const auto& [slot, value] : slots) {
    const std::string mark = "{" + slot + "}";
    // The search resumes after the inserted value, so a value holding its own mark cannot loop
    // forever.
    for (std::size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + value.size()))
      text.replace(at, mark.size(), value);
  }
  // A brace brought in by a value also ends up here.
  if (text.find('{') != std::string::npos)
    throw std::runtime_error("a slot of " + name + " left unfilled: " + text);
  return text;
}

std::string report_text(const std::string& outcome) {
  return printed_text("banner") + printed_text(outcome) + "\n";
}

namespace {

unsigned long process_number() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

}  // namespace

scratch_directory::scratch_directory() {
  // The process number keeps test processes that run at once apart, and
  // the clock keeps apart the ones that reuse a number; the directory is
  // created exclusively, so a clash is only ever a retry.
  const auto base = std::filesystem::temp_directory_path();
  const auto ticks = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate =
        base / ("vanto-test-" + std::to_string(process_number()) + "-" +
                std::to_string(ticks) + "-" + std::to_string(attempt));
    // False means the name is taken, so the next attempt number is tried; other errors throw.
    if (std::filesystem::create_directory(candidate)) {
      path_ = std::filesystem::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch directory");
}

scratch_directory::~scratch_directory() {
  std::error_code ignored;  // a test's leftovers must not fail the next
  // Removing entries needs write permission on the directory, which a test may have taken away.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vanto::testing
