// The WebAssembly module of the page: the exports through which the page's
// script drives the core's page_flow, and the memory it is handed. One
// instance for the page's life; the chosen file goes into its memory once,
// or an SCP file the ranges of it that the flow asks for.
// The flow decides and words everything; the script moves bytes, inflates
// a zip member when asked (the browser's DecompressionStream) and shows
// the texts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include "page_flow.h"
#include "text_room.h"

namespace {

constexpr std::size_t buffer_capacity = 64 * 1024;
// The longest text an export writes: a status or a note that names a zip
// member, whose name may be 65,535 bytes long.
constexpr std::size_t text_capacity = 128 * 1024;

// The memory past the module's own: it only grows, and serves every choice
// in turn.
class wasm_room final : public vanto::page_room {
 public:
  std::uint8_t* at(std::size_t offset, std::size_t size) override {
    constexpr std::size_t page = 64 * 1024;
    if (base_ == nullptr)
      base_ =
          reinterpret_cast<std::uint8_t*>(__builtin_wasm_memory_size(0) * page);
    const std::size_t wanted = offset + size;
    if (wanted > capacity_) {
      const std::size_t more = (wanted - capacity_ + page - 1) / page;
      if (__builtin_wasm_memory_grow(0, more) == ~std::size_t{0})
        return nullptr;
      capacity_ += more * page;
    }
    return base_ + offset;
  }

 private:
  std::uint8_t* base_ = nullptr;
  std::size_t capacity_ = 0;
};

struct module_state {
  wasm_room room;
  std::array<std::uint8_t, buffer_capacity> buffer;
  vanto::page_flow flow{{room, buffer.data(), buffer.size()}};
  vanto::fixed_text<text_capacity> out;  // the text an export last wrote
};

// Writes each page of the state's memory once, as the module starts: the
// system gives the module a page of its memory at the page's first write,
// and the state holds large rooms (a disk's expansion, the index) that a
// first choice would otherwise wait for, a page at a time.
void write_each_page(std::uint8_t* memory, std::size_t size) {
  constexpr std::size_t page = 4096;
  volatile std::uint8_t* written = memory;
  for (std::size_t at = 0; at < size; at += page) written[at] = 0;
}

module_state& state() {
  alignas(module_state) static std::uint8_t storage[sizeof(module_state)];
  static module_state* instance = nullptr;
  if (instance == nullptr) {
    write_each_page(storage, sizeof storage);
    instance = new (storage) module_state;
  }
  return *instance;
}

vanto::page_flow& flow() { return state().flow; }

// Writes a text with `write` and gives its length; vanto_text says where.
template <typename Write>
std::size_t say(Write write) {
  auto& out = state().out;
  out.clear();
  write(out);
  return out.size();
}

}  // namespace

#define VANTO_EXPORT(name) extern "C" [[clang::export_name(#name)]]

// Where the script writes the chosen file's name (UTF-8), before
// vanto_start.
VANTO_EXPORT(vanto_name_room) std::uint8_t* vanto_name_room() {
  return state().buffer.data();
}
VANTO_EXPORT(vanto_name_capacity) std::size_t vanto_name_capacity() {
  return vanto::page_name_capacity;
}

// Starts over for a file of `file_size` bytes whose name is the first
// `name_size` bytes of the name room; `dropped` files came with it.
VANTO_EXPORT(vanto_start)
void vanto_start(std::size_t name_size, std::size_t file_size,
                 std::size_t dropped) {
  std::array<char, vanto::page_name_capacity> name{};
  if (name_size > name.size()) name_size = name.size();
  for (std::size_t i = 0; i < name_size; ++i)
    name[i] = static_cast<char>(state().buffer[i]);
  flow().start({name.data(), name_size}, file_size, dropped);
}

VANTO_EXPORT(vanto_piece_room) std::uint8_t* vanto_piece_room() {
  return flow().piece_room();
}
VANTO_EXPORT(vanto_piece_limit) std::size_t vanto_piece_limit() {
  return flow().piece_limit();
}
VANTO_EXPORT(vanto_take) int vanto_take(std::size_t count) {
  return flow().take(count) ? 1 : 0;
}
VANTO_EXPORT(vanto_read_end) void vanto_read_end(int failed) {
  flow().read_end(failed != 0);
}

VANTO_EXPORT(vanto_inflate_from) const std::uint8_t* vanto_inflate_from() {
  return flow().inflate().from;
}
VANTO_EXPORT(vanto_inflate_size) std::size_t vanto_inflate_size() {
  return flow().inflate().size;
}
VANTO_EXPORT(vanto_inflate_to) std::uint8_t* vanto_inflate_to() {
  return flow().inflate().to;
}
VANTO_EXPORT(vanto_inflate_limit) std::size_t vanto_inflate_limit() {
  return flow().inflate().limit;
}
VANTO_EXPORT(vanto_inflated)
void vanto_inflated(std::size_t count, int failed) {
  flow().inflated(count, failed != 0);
}

// The bytes of the file wanted next: where they lie, how many (none when
// 0) and where they go, three 32-bit words; and the answer once they are
// written there.
static_assert(sizeof(vanto::file_range) == 3 * sizeof(std::uint32_t),
              "the page reads the range as three words");
VANTO_EXPORT(vanto_wanted) const vanto::file_range* vanto_wanted() {
  return &flow().wanted();
}
VANTO_EXPORT(vanto_ranges_read) void vanto_ranges_read(int failed) {
  flow().ranges_read(failed != 0);
}

VANTO_EXPORT(vanto_pick) void vanto_pick(std::size_t index) {
  flow().pick(index);
}

// --- What the page shows. Each text export writes its text where
// vanto_text says and returns its length; an empty one is not shown. ---

VANTO_EXPORT(vanto_text) const std::uint8_t* vanto_text() {
  return state().out.data();
}

#define VANTO_TEXT(name, writer)                                          \
  VANTO_EXPORT(name) std::size_t name() {                                 \
    return say([](vanto::byte_sink& out) { return flow().writer(out); }); \
  }

VANTO_EXPORT(vanto_state) std::size_t vanto_state() {
  return say([](vanto::byte_sink& out) {
    return vanto::write_text(out, vanto::page_state_name(flow().state()));
  });
}
VANTO_TEXT(vanto_source, write_source)
VANTO_TEXT(vanto_status, write_status)
VANTO_TEXT(vanto_problem, write_problem)
VANTO_TEXT(vanto_report, write_report)
VANTO_TEXT(vanto_note, write_note)
VANTO_TEXT(vanto_progress_label, write_progress_label)
VANTO_TEXT(vanto_list_heading, write_list_heading)
VANTO_TEXT(vanto_list_note, write_list_note)
VANTO_TEXT(vanto_map, write_map)
VANTO_TEXT(vanto_crc32, write_crc32)
VANTO_TEXT(vanto_sha1, write_sha1)

VANTO_EXPORT(vanto_progress) std::size_t vanto_progress(std::size_t read) {
  return say([read](vanto::byte_sink& out) {
    return flow().write_progress(out, read);
  });
}
VANTO_EXPORT(vanto_item_count) std::size_t vanto_item_count() {
  return flow().item_count();
}
VANTO_EXPORT(vanto_item_name) std::size_t vanto_item_name(std::size_t index) {
  return say([index](vanto::byte_sink& out) {
    return flow().write_item_name(out, index);
  });
}
VANTO_EXPORT(vanto_item_about) std::size_t vanto_item_about(std::size_t index) {
  return say([index](vanto::byte_sink& out) {
    return flow().write_item_about(out, index);
  });
}

// The image on offer, or 0 when none is.
VANTO_EXPORT(vanto_image) const std::uint8_t* vanto_image() {
  const vanto::rom_image* image = flow().offered();
  return image != nullptr ? image->data() : nullptr;
}
VANTO_EXPORT(vanto_image_size) std::size_t vanto_image_size() {
  return vanto::rom_image_size;
}
