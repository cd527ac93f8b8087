// Fuzz target for the load-module decoder. It checks what must hold for any
// input at all, without restating the decoder:
//  - the image and outcome are those of a second decoder kept beside this
//    target, a plain transcription of the record rules, for the input fed
//    whole and for every split of it tried here;
//  - no crash, no undefined behaviour, no write outside the image (the image
//    is a heap block of exactly rom_image_size bytes, so AddressSanitizer
//    sees a write past it);
//  - decoding the same bytes twice gives the same image and outcome;
//  - any split of the input into pieces, down to single bytes, gives the
//    same image and outcome as one whole piece (the input chooses where);
//  - where an unknown record type stopped the reading, the bytes after the
//    ones the decoder used change nothing;
//  - an input that fails part way is never taken for a clean end: the
//    outcome is a read error, and the image is what the bytes before the
//    failure give.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "load_module.h"
#include "reference_decoder.h"
#include "rom_image.h"

namespace {

using vanto::load_outcome;
using vanto::rom_image;
using bytes = std::vector<std::uint8_t>;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "load_module_fuzz: %s\n", what);
  std::abort();
}

struct decoded {
  load_outcome outcome = load_outcome::end_of_input;
  std::unique_ptr<rom_image> image = std::make_unique<rom_image>();
  std::size_t used = 0;  // bytes the decoder took
};

// Feeds the input in pieces whose sizes `piece_size` chooses.
template <typename PieceSize>
decoded decode_in_pieces(const bytes& input, PieceSize piece_size) {
  decoded result;
  vanto::load_decoder decoder(*result.image);
  std::size_t position = 0;
  while (position < input.size() && !decoder.stopped()) {
    const std::size_t piece =
        std::min(input.size() - position, piece_size(position));
    result.used += decoder.feed(input.data() + position, piece);
    position += piece;
  }
  result.outcome = decoder.outcome();
  return result;
}

decoded decode(const bytes& input) {
  return decode_in_pieces(input, [&](std::size_t) { return input.size(); });
}

void require_same(const decoded& a, const decoded& b, const char* what) {
  require(a.outcome == b.outcome, what);
  require(*a.image == *b.image, what);
}

decoded decode_by_the_rules(const bytes& input) {
  decoded result;
  result.outcome = vanto::fuzzing::decode_by_the_rules(
      input.data(), input.size(), *result.image);
  return result;
}

void check_splits(const bytes& input, const decoded& by_the_rules) {
  require_same(
      by_the_rules,
      decode_in_pieces(input, [](std::size_t) { return std::size_t{1}; }),
      "single-byte pieces differ from the rules");
  // Piece sizes from 1 to 16, chosen by the input's own bytes.
  require_same(by_the_rules,
               decode_in_pieces(input,
                                [&](std::size_t position) {
                                  return std::size_t{1} +
                                         (input[position] * 7u + position) % 16;
                                }),
               "pieces the input chose differ from the rules");
  // Two pieces, split where the input's first byte says: a record that
  // lies whole in one piece goes by the fast path, its neighbours not.
  const std::size_t split = input.empty() ? 0 : input[0] % input.size();
  require_same(by_the_rules,
               decode_in_pieces(input,
                                [&](std::size_t position) {
                                  return position == 0 && split > 0
                                             ? split
                                             : input.size();
                                }),
               "two pieces differ from the rules");
}

void check_stop_is_final(const bytes& input, const decoded& whole) {
  if (whole.outcome != load_outcome::unknown_record) return;
  require(whole.used >= 2 && whole.used <= input.size(),
          "stopped outside the input");
  bytes changed(input);
  for (std::size_t i = whole.used; i < changed.size(); ++i)
    changed[i] = static_cast<std::uint8_t>(~changed[i]);
  changed.push_back(0x01);  // and a longer tail
  require_same(whole, decode(changed), "tail changed the result");
}

// An input that gives the first `fail_at` bytes, then reports an error.
class failing_source final : public vanto::byte_source {
 public:
  failing_source(const bytes& input, std::size_t fail_at)
      : input_(input), fail_at_(fail_at) {}
  vanto::read_result read(std::uint8_t* into, std::size_t capacity) override {
    std::size_t count = 0;
    for (; count < capacity && position_ < fail_at_; ++count)
      into[count] = input_[position_++];
    return {count, count < capacity};
  }

 private:
  const bytes& input_;
  std::size_t fail_at_;
  std::size_t position_ = 0;
};

void check_read_error(const bytes& input) {
  const std::size_t fail_at = input.size() / 2;
  failing_source source(input, fail_at);
  rom_image image{};
  std::uint8_t buffer[37];
  const load_outcome outcome =
      vanto::load_records(source, image, buffer, sizeof buffer);
  const bytes before(input.begin(),
                     input.begin() + static_cast<std::ptrdiff_t>(fail_at));
  const decoded before_failure = decode(before);
  if (outcome == load_outcome::read_error) {
    require(image == *before_failure.image,
            "image differs from the bytes before the failure");
  } else {
    // Only an unknown record may end the reading before the failure does.
    require(outcome == load_outcome::unknown_record &&
                before_failure.outcome == load_outcome::unknown_record,
            "a read error was taken for success");
    require(image == *before_failure.image, "image differs before a stop");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const bytes input(data, data + size);
  const decoded whole = decode(input);
  require_same(whole, decode(input), "a second run differs");
  const decoded by_the_rules = decode_by_the_rules(input);
  require_same(by_the_rules, whole, "one piece differs from the rules");
  check_splits(input, by_the_rules);
  check_stop_is_final(input, whole);
  check_read_error(input);
  return 0;
}
