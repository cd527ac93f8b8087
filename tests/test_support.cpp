#include "test_support.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#if defined(__GLIBC__)
#include <sys/types.h>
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
  if (data.empty() || data.size() > 256)
    throw std::invalid_argument("a load block carries 1 to 256 bytes");
  // The length byte counts the two address bytes, modulo 256.
  const auto length = static_cast<std::uint8_t>((data.size() + 2) & 0xFF);
  bytes payload{static_cast<std::uint8_t>(address & 0xFF),
                static_cast<std::uint8_t>(address >> 8)};
  payload.insert(payload.end(), data.begin(), data.end());
  return record(1, length, payload);
}

bytes pattern(std::size_t count, std::uint8_t seed) {
  bytes out(count);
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

unique_file memory_stream(const bytes& content) {
  unique_file stream(std::tmpfile());
  if (!stream) throw std::runtime_error("tmpfile failed");
  if ((!content.empty() && std::fwrite(content.data(), 1, content.size(),
                                       stream.get()) != content.size()) ||
      std::fflush(stream.get()) != 0)
    throw std::runtime_error("writing the temporary stream failed");
  std::rewind(stream.get());
  return stream;
}

#if defined(__GLIBC__)

namespace {

struct failing_source {
  bytes content;
  std::size_t position = 0;
};

ssize_t read_then_fail(void* cookie, char* buffer, std::size_t size) {
  auto* source = static_cast<failing_source*>(cookie);
  if (source->position == source->content.size()) return -1;
  const std::size_t count =
      std::min(size, source->content.size() - source->position);
  std::copy_n(
      source->content.begin() + static_cast<std::ptrdiff_t>(source->position),
      count, buffer);
  source->position += count;
  return static_cast<ssize_t>(count);
}

int close_source(void* cookie) {
  delete static_cast<failing_source*>(cookie);
  return 0;
}

}  // namespace

bool fault_streams_available() { return true; }

unique_file stream_failing_after(const bytes& content) {
  cookie_io_functions_t functions{};
  functions.read = read_then_fail;
  functions.close = close_source;
  auto* source = new failing_source{content};
  unique_file stream(fopencookie(source, "r", functions));
  if (!stream) {
    delete source;
    throw std::runtime_error("fopencookie failed");
  }
  return stream;
}

#else

bool fault_streams_available() { return false; }
unique_file stream_failing_after(const bytes&) { return nullptr; }

#endif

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

scratch_directory::scratch_directory() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("vanto-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = std::filesystem::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch directory");
}

scratch_directory::~scratch_directory() {
  std::error_code ignored;  // a test's leftovers must not fail the next
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vanto::testing
