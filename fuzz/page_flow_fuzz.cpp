// Fuzz target for the page's whole reading: the bytes are a chosen file,
// read in pieces as the page reads it, each member inflated as the
// browsers inflate stored blocks (and refused otherwise, as a stream that
// is none), and every item of a list picked in turn. It holds, for any
// bytes at all:
//  - no crash, no undefined behaviour, no read outside the file;
//  - the reading always settles: never left reading, nor inflating once
//    its inflating is answered, nor wanting ranges of the file (each
//    inside it) once they are served, within a bounded number of requests;
//  - an image is on offer exactly when one was built, and every state has
//    its status; a refusal its sentence, a list its heading;
//  - the same file read in pieces of another size ends the same, and so
//    does an SCP file whose every track is read by offset.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "fuzz_support.h"
#include "page_flow.h"

namespace {

using vanto::fuzzing::require;

class reserved_room final : public vanto::page_room {
 public:
  static constexpr std::size_t capacity = 40 << 20;
  std::uint8_t* at(std::size_t offset, std::size_t size) override {
    if (offset > capacity || capacity - offset < size) return nullptr;
    if (refuse_store && size == vanto::range_store::room_size) {
      refuse_store = false;
      return nullptr;
    }
    return bytes_.get() + offset;
  }
  // Refuses the next request for a range store's room: an SCP file then
  // passes through the buffer alone, and every track of it is read by
  // offset.
  bool refuse_store = false;

 private:
  std::unique_ptr<std::uint8_t[]> bytes_{new std::uint8_t[capacity]};
};

class text_sink final : public vanto::byte_sink {
 public:
  bool write(const std::uint8_t* data, std::size_t size) override {
    text.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::string text;
};

// Stored blocks alone, as the tests' page does; anything else fails.
std::pair<std::size_t, bool> inflate(const vanto::inflate_request& request) {
  std::size_t in = 0, out = 0;
  for (bool last = false; !last;) {
    if (request.size - in < 5) return {out, true};
    const std::uint8_t* block = request.from + in;
    last = (block[0] & 1) != 0;
    const std::size_t length = block[1] | std::size_t{block[2]} << 8;
    const std::size_t check = block[3] | std::size_t{block[4]} << 8;
    if ((block[0] & 6) != 0 || (length ^ 0xFFFF) != check) return {out, true};
    in += 5;
    if (request.size - in < length) return {out, true};
    const std::size_t room = std::min(length, request.limit - out);
    std::memcpy(request.to + out, request.from + in, room);
    out += room;
    in += length;
    if (room < length) return {request.limit + 1, false};
  }
  return {out, in != request.size};
}

// Inflates what is asked and serves the ranges of the file wanted, each
// inside the file and where the flow's room holds it.
void settle(vanto::page_flow& flow, const std::uint8_t* data,
            std::size_t size) {
  for (int asked = 0; flow.state() == vanto::page_state::inflate; ++asked) {
    require(asked < 300, "inflating never ends");
    const auto [count, failed] = inflate(flow.inflate());
    flow.inflated(count, failed);
  }
  for (int asked = 0; flow.wanted().size > 0; ++asked) {
    require(asked < 2000, "reading by offset never ends");
    const vanto::file_range wanted = flow.wanted();
    require(wanted.offset <= size && size - wanted.offset >= wanted.size,
            "a range past the file's end");
    std::memcpy(wanted.to, data + wanted.offset, wanted.size);
    flow.ranges_read(false);
  }
  require(flow.state() != vanto::page_state::reading, "left reading");
}

std::string shown(vanto::page_flow& flow) {
  text_sink status, problem, heading, source, note, map;
  require(flow.write_status(status) && !status.text.empty(),
          "a state without its status");
  require(flow.write_problem(problem) && flow.write_list_heading(heading) &&
              flow.write_source(source) && flow.write_note(note) &&
              flow.write_map(map),
          "a text not written");
  const bool built = flow.state() == vanto::page_state::built ||
                     flow.state() == vanto::page_state::noted;
  require(built == (flow.offered() != nullptr), "an offer without an image");
  require((flow.state() == vanto::page_state::refused) == !problem.text.empty(),
          "a refusal without its sentence");
  require((flow.state() == vanto::page_state::listed) == !heading.text.empty(),
          "a list without its heading");
  return std::string(vanto::page_state_name(flow.state())) + status.text;
}

std::string read_file(vanto::page_flow& flow, const std::uint8_t* data,
                      std::size_t size, std::size_t piece) {
  flow.start("FUZZ.DSK", size, 1);
  for (std::size_t at = 0; at < size;) {
    const std::size_t count = std::min({piece, flow.piece_limit(), size - at});
    std::memcpy(flow.piece_room(), data + at, count);
    at += count;
    if (flow.take(count)) break;
  }
  flow.read_end(false);
  settle(flow, data, size);
  std::string all = shown(flow);
  const std::size_t items = std::min<std::size_t>(flow.item_count(), 8);
  for (std::size_t i = 0; i < items; ++i) {
    text_sink name, about;
    require(flow.write_item_name(name, i) && flow.write_item_about(about, i),
            "an item not written");
    flow.pick(i);
    settle(flow, data, size);
    all += shown(flow);
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const vanto::fuzzing::exact_copy file(data, size);
  static reserved_room room;
  static std::uint8_t buffer[64 * 1024];
  static const auto flow = std::make_unique<vanto::page_flow>(
      vanto::page_memory{room, buffer, sizeof buffer});
  const std::string whole = read_file(*flow, file.data(), size, 1 << 20);
  const std::string pieces = read_file(*flow, file.data(), size, 7);
  require(whole == pieces, "pieces of another size end otherwise");
  room.refuse_store = true;
  const std::string by_offset = read_file(*flow, file.data(), size, 1 << 20);
  room.refuse_store = false;
  require(whole == by_offset, "a file read by offset ends otherwise");
  return 0;
}
