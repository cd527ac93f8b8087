// Throughput of the load-module reader on inputs held in memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "load_module.h"
#include "rom_image.h"

namespace {

using bytes = std::vector<std::uint8_t>;

constexpr std::size_t mebibyte = 1024 * 1024;

void append_block(bytes& out, std::uint16_t address, std::size_t count) {
  // The length byte counts the address too; 256 data bytes make it 2.
  out.push_back(0x01);
  out.push_back(static_cast<std::uint8_t>((count + 2) & 0xFF));
  out.push_back(static_cast<std::uint8_t>(address & 0xFF));
  out.push_back(static_cast<std::uint8_t>(address >> 8));
  for (std::size_t i = 0; i < count; ++i)
    out.push_back(static_cast<std::uint8_t>(address + i));
}

// 256-byte blocks sweeping the image, until `size` bytes are reached.
bytes full_blocks(std::size_t size) {
  bytes out;
  for (std::size_t block = 0; out.size() < size; ++block)
    append_block(out, static_cast<std::uint16_t>((block % 56) * 256), 256);
  return out;
}

// Empty module headers: the shortest record there is.
bytes two_byte_records(std::size_t size) {
  bytes out;
  while (out.size() < size) {
    out.push_back(0x05);
    out.push_back(0x00);
  }
  return out;
}

// Blocks of every length, some beyond the image, between transfer and
// header records of every length.
bytes mixed_records(std::size_t size) {
  bytes out;
  for (std::size_t n = 0; out.size() < size; ++n) {
    const std::size_t count = n % 256 + 1;
    append_block(out, static_cast<std::uint16_t>(n * 97), count);
    out.push_back(n % 2 == 0 ? 0x02 : 0x05);
    const auto skipped = static_cast<std::uint8_t>(n % 7);
    out.push_back(skipped);
    out.insert(out.end(), skipped, 0x00);
  }
  return out;
}

// Hands out the input in 64 KiB reads, as the program reads its file.
class memory_input final : public vanto::byte_source {
 public:
  explicit memory_input(const bytes& input) : input_(input) {}
  vanto::read_result read(std::uint8_t* into, std::size_t capacity) override {
    const std::size_t count = std::min(capacity, input_.size() - position_);
    std::memcpy(into, input_.data() + position_, count);
    position_ += count;
    return {count, false};
  }

 private:
  const bytes& input_;
  std::size_t position_ = 0;
};

void decode(benchmark::State& state, const bytes& input) {
  vanto::rom_image image{};
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (auto _ : state) {
    memory_input stream(input);
    benchmark::DoNotOptimize(
        vanto::load_records(stream, image, buffer.data(), buffer.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
}

void rom_sized_256_byte_blocks(benchmark::State& state) {
  static const bytes input = full_blocks(vanto::rom_image_size);
  decode(state, input);
}

void blocks_of_256_bytes_64_mib(benchmark::State& state) {
  static const bytes input = full_blocks(64 * mebibyte);
  decode(state, input);
}

void two_byte_records_64_mib(benchmark::State& state) {
  static const bytes input = two_byte_records(64 * mebibyte);
  decode(state, input);
}

void mixed_records_64_mib(benchmark::State& state) {
  static const bytes input = mixed_records(64 * mebibyte);
  decode(state, input);
}

}  // namespace

BENCHMARK(rom_sized_256_byte_blocks);
BENCHMARK(blocks_of_256_bytes_64_mib)->Unit(benchmark::kMillisecond);
BENCHMARK(two_byte_records_64_mib)->Unit(benchmark::kMillisecond);
BENCHMARK(mixed_records_64_mib)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
