// Fuzz target for the load-module reader. It checks what must hold for any
// input at all, without restating the decoder:
//  - no crash, no undefined behaviour, no write outside the image (the image
//    is a heap block of exactly rom_image_size bytes, so AddressSanitizer
//    sees a write past it);
//  - decoding the same bytes twice gives the same image and outcome;
//  - where an unknown record type stopped the reading, the bytes after the
//    stream's position change nothing;
//  - a stream that fails part way is never taken for a clean end: when the
//    stream signalled an error the outcome is a read error, and the image is
//    what the bytes before the failure give.
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "load_module.h"
#include "rom_image.h"

namespace {

using vanto::load_outcome;
using vanto::rom_image;

struct decoded {
  load_outcome outcome;
  std::unique_ptr<rom_image> image;
  long stop_position;
};

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "load_module_fuzz: %s\n", what);
  std::abort();
}

struct file_closer {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using unique_file = std::unique_ptr<std::FILE, file_closer>;

decoded decode_from(std::FILE* stream) {
  decoded result{load_outcome::end_of_input, std::make_unique<rom_image>(), 0};
  result.outcome = vanto::load_records(stream, *result.image);
  result.stop_position = std::ftell(stream);
  return result;
}

decoded decode(const std::vector<std::uint8_t>& input) {
  // fmemopen wants a buffer even for an empty input.
  std::uint8_t none = 0;
  std::vector<std::uint8_t> copy(input);
  unique_file stream(copy.empty() ? fmemopen(&none, 1, "rb")
                                  : fmemopen(copy.data(), copy.size(), "rb"));
  require(stream != nullptr, "fmemopen failed");
  if (copy.empty()) require(std::fgetc(stream.get()) == 0, "empty stream");
  return decode_from(stream.get());
}

// A stream that gives the first `fail_at` bytes and then reports an error.
struct failing_source {
  const std::vector<std::uint8_t>* input;
  std::size_t fail_at;
  std::size_t position = 0;
  bool signalled = false;
};

ssize_t read_then_fail(void* cookie, char* buffer, std::size_t size) {
  auto* source = static_cast<failing_source*>(cookie);
  if (source->position >= source->fail_at) {
    source->signalled = true;
    return -1;
  }
  std::size_t count = 0;
  for (; count < size && source->position < source->fail_at; ++count)
    buffer[count] = static_cast<char>((*source->input)[source->position++]);
  return static_cast<ssize_t>(count);
}

void check_repeatable(const std::vector<std::uint8_t>& input,
                      const decoded& first) {
  const decoded again = decode(input);
  require(again.outcome == first.outcome, "outcome differs on a second run");
  require(*again.image == *first.image, "image differs on a second run");
}

void check_stop_is_final(const std::vector<std::uint8_t>& input,
                         const decoded& first) {
  if (first.outcome != load_outcome::unknown_record) return;
  require(first.stop_position >= 2 &&
              static_cast<std::size_t>(first.stop_position) <= input.size(),
          "stream position outside the input");
  std::vector<std::uint8_t> changed(input);
  for (auto i = static_cast<std::size_t>(first.stop_position);
       i < changed.size(); ++i)
    changed[i] = static_cast<std::uint8_t>(~changed[i]);
  changed.push_back(0x01);  // and a longer tail
  const decoded other = decode(changed);
  require(other.outcome == first.outcome, "tail changed the outcome");
  require(*other.image == *first.image, "tail changed the image");
}

void check_read_error(const std::vector<std::uint8_t>& input) {
  failing_source source{&input, input.size() / 2};
  cookie_io_functions_t functions{};
  functions.read = read_then_fail;
  unique_file stream(fopencookie(&source, "r", functions));
  require(stream != nullptr, "fopencookie failed");
  const decoded failed = decode_from(stream.get());
  const decoded before_failure = decode(std::vector<std::uint8_t>(
      input.begin(),
      input.begin() + static_cast<std::ptrdiff_t>(source.fail_at)));
  if (source.signalled) {
    require(failed.outcome == load_outcome::read_error,
            "a read error was taken for success");
    require(*failed.image == *before_failure.image,
            "image differs from the bytes before the failure");
  } else {
    require(failed.outcome == before_failure.outcome,
            "outcome differs although the stream never failed");
    require(*failed.image == *before_failure.image,
            "image differs although the stream never failed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::vector<std::uint8_t> input(data, data + size);
  const decoded first = decode(input);
  require(first.outcome != load_outcome::read_error,
          "read error from a memory stream");
  check_repeatable(input, first);
  check_stop_is_final(input, first);
  check_read_error(input);
  return 0;
}
