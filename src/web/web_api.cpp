// The WebAssembly module of the page: one instance for the page's life,
// fed the chosen file's bytes once, into its own memory. It decides what
// the file is (a load-module file, a disk image, a zip archive), reads it
// with the core, and writes every text the page shows; the page's script
// moves bytes, inflates a zip member when asked (the browser's
// DecompressionStream) and shows the texts.
//
// A choice goes: vanto_start, then the file's pieces (each written where
// vanto_piece_room says, at most vanto_piece_limit bytes, then
// vanto_take), then vanto_read_end. A pick from a list is vanto_pick.
// After each of these vanto_state says what to show; "inflate" asks for a
// member to be inflated, which vanto_inflated answers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include "checksums.h"
#include "disk_identity.h"
#include "disk_image.h"
#include "gzip_member.h"
#include "ldos_directory.h"
#include "load_module.h"
#include "report.h"
#include "rom_build.h"
#include "rom_image.h"
#include "tar_archive.h"
#include "text_room.h"
#include "zip_archive.h"

namespace vanto {

// Text for the page in the core's text_room (outside the unnamed
// namespace, where the export functions find them beside text_room): a number
// as the page writes it, "14,587", and a size, "1 byte", "14,587 bytes".
text_room& operator<<(text_room& out, std::size_t value) {
  return out << digits_of(value, 10, 1, ',').view();
}
text_room& put_bytes(text_room& out, std::size_t count) {
  return out << count << (count == 1 ? " byte" : " bytes");
}

namespace {

// A file larger than this is a load-module file read a piece at a time
// through the input buffer; one up to it is read whole into the room.
constexpr std::size_t largest_whole_file = largest_disk_image;
// The first bytes of a file that tell how to read it: a zip archive's
// signature, or the record type of a load module.
constexpr std::size_t telling_head = 4;
constexpr std::size_t input_capacity = 64 * 1024;
constexpr std::size_t name_capacity = 255;
// A zip archive's members offered in a list: an archive of a disk set holds
// a few, and one of thousands is no one's MODELA.III.
constexpr std::size_t listed_members = 100;

template <std::size_t capacity>
using page_text = fixed_text<capacity>;
using short_text = page_text<512>;

// Hands what is read off the disk to the decoder; what comes after a record
// that stopped it changes nothing.
class decoder_sink final : public byte_sink {
 public:
  explicit decoder_sink(load_decoder& decoder) : decoder_(decoder) {}
  bool write(const std::uint8_t* data, std::size_t size) override {
    if (!decoder_.stopped()) decoder_.feed(data, size);
    return true;
  }

 private:
  load_decoder& decoder_;
};

enum class file_form : std::uint8_t { undecided, load_module, whole, zip };

// What the page shows; the names are its body's data-state.
enum class page_state : std::uint8_t {
  reading,
  inflate,
  built,
  noted,
  failed,
  refused,
  listed
};
constexpr std::string_view state_names[] = {
    "reading", "inflate", "built", "noted", "failed", "refused", "listed"};

// One image being built: from the file, a member or a disk's file.
struct build {
  rom_image image{};
  image_coverage coverage;
  load_decoder decoder{image, &coverage};
  short_text report;
  short_text note;
  sha1_digest sha1{};
  std::uint32_t crc32 = 0;
};

struct web_disk {
  disk_image image;
  ldos_directory directory{image};
};

// What a zip member listed is, told by its contents.
enum class member_kind : std::uint8_t {
  untold,
  load_module,
  disk_image,
  zip,
  archive,  // a gzip file or a tar archive
  damaged,
  unusable,
  not_told,  // past what the list inflates to tell
};

// A part of what was read, for the chain the page shows: "LD4-631.zip,
// LD4-631.DSK (DMK, 40 cylinders, one side), MODELA/III (14,587 bytes)".
struct chain_part {
  page_text<name_capacity> name;
  page_text<64> detail;
};

constexpr std::size_t no_part = 3;

struct web_run {
  page_text<name_capacity> name;  // of the file chosen
  std::size_t file_size = 0;
  std::size_t dropped = 1;       // files dropped with it
  std::uint8_t* room = nullptr;  // the whole file, or null: in pieces
  std::size_t arrived = 0;
  std::size_t fed = 0;
  file_form form = file_form::undecided;
  page_state state = page_state::reading;

  alignas(build) std::uint8_t build_storage[sizeof(build)];
  build* image = nullptr;

  alignas(web_disk) std::uint8_t disk_storage[sizeof(web_disk)];
  web_disk* disk = nullptr;

  zip_archive zip{nullptr, 0};
  zip_archive inner{nullptr, 0};  // a member, tried as an archive
  // A gzip file, and a tar archive (the file, or what the gzip holds).
  gzip_member gzip{};
  bool inflating_gzip = false;
  tar_archive tar{nullptr, 0};
  bool members_in_tar = false;  // the members listed are the tar's
  std::array<std::uint16_t, listed_members> members{};
  std::array<member_kind, listed_members> kinds{};
  std::size_t member_count = 0;    // files of the archive listed
  std::size_t archive_files = 0;   // and in all
  std::size_t chosen = 0;          // the entry of the member in use
  std::size_t listing_budget = 0;  // bytes the list may still inflate
  std::uint8_t* member_room = nullptr;

  // The list on show: the archive's members, or a disk's files.
  bool listing_members = false;
  std::array<std::uint8_t, ldos_directory::entry_count> files{};
  std::size_t file_count = 0;

  // The inflating asked for: a listed member's head, or a whole member.
  bool inflating_head = false;
  std::size_t inflating = 0;  // listed index, or entry
  const std::uint8_t* inflate_from = nullptr;
  std::size_t inflate_size = 0;
  std::uint8_t* inflate_to = nullptr;
  std::size_t inflate_limit = 0;

  // The chain: the file, a member, a disk's file.
  chain_part parts[3];
  std::size_t part_count = 0;
  std::size_t disk_part = no_part;  // the disk's own part of the chain

  short_text problem;
  short_text disk_note;  // how the image numbers its tracks, or nothing
  // Written before it is read: not cleared for each choice.
  std::array<std::uint8_t, input_capacity> input;
  page_text<1024> out;  // the text an export last wrote
};

// The memory past the module's own: the file, and after it an inflated
// member. It only grows, and serves every choice in turn.
struct memory_room {
  std::uint8_t* base = nullptr;
  std::size_t capacity = 0;
};

memory_room& room() {
  static memory_room instance;
  return instance;
}

// Room for `size` bytes at `offset` into the memory room, or null.
std::uint8_t* room_at(std::size_t offset, std::size_t size) {
  constexpr std::size_t page = 64 * 1024;
  auto& memory = room();
  if (memory.base == nullptr)
    memory.base =
        reinterpret_cast<std::uint8_t*>(__builtin_wasm_memory_size(0) * page);
  const std::size_t wanted = offset + size;
  if (wanted > memory.capacity) {
    const std::size_t more = (wanted - memory.capacity + page - 1) / page;
    if (__builtin_wasm_memory_grow(0, more) == ~std::size_t{0}) return nullptr;
    memory.capacity += more * page;
  }
  return memory.base + offset;
}

web_run& run() {
  alignas(web_run) static std::uint8_t storage[sizeof(web_run)];
  static web_run* instance = nullptr;
  if (instance == nullptr) instance = new (storage) web_run;
  return *instance;
}

void start_run() {
  web_run& old = run();
  old.~web_run();
  new (&old) web_run;
}

build& new_build(web_run& r) {
  if (r.image != nullptr) r.image->~build();
  r.image = new (r.build_storage) build;
  return *r.image;
}

chain_part& add_part(web_run& r, std::string_view name) {
  chain_part& part = r.parts[r.part_count++];
  part.name.clear();
  part.detail.clear();
  part.name << name;
  return part;
}

std::string_view last_name(const web_run& r) {
  return r.parts[r.part_count - 1].name.view();
}

void refuse_disk(web_run& r, const disk_problem& problem) {
  r.problem.clear();
  write_disk_problem(r.problem, problem);
  r.state = page_state::refused;
}

void refuse_zip(web_run& r, zip_status status, std::string_view member) {
  r.problem.clear();
  write_zip_problem(r.problem, status, member);
  r.state = page_state::refused;
}

// The end of a build: the core's finish, then the sums of a built image.
void finish(web_run& r, bool read) {
  build& b = *r.image;
  const run_outcome outcome =
      read ? run_outcome::built : run_outcome::input_unreadable;
  if (outcome == run_outcome::built) {
    set_fixed_bytes(b.image);
    b.crc32 = crc32(b.image.data(), b.image.size());
    b.sha1 = sha1(b.image.data(), b.image.size());
  }
  const run_texts texts{b.report, "\n", &b.note, true, last_name(r)};
  const int status = finish_run(outcome, b.decoder.summary(), texts);
  r.state = status != exit_success ? page_state::failed
            : b.note.size() > 0 || (r.disk != nullptr && r.disk_note.size() > 0)
                ? page_state::noted
                : page_state::built;
}

void build_from_bytes(web_run& r, const std::uint8_t* bytes, std::size_t size) {
  build& b = new_build(r);
  b.decoder.feed(bytes, size);
  put_bytes(r.parts[r.part_count - 1].detail, size);
  finish(r, true);
}

void build_disk_file(web_run& r, std::size_t entry) {
  disk_file file;
  if (!r.disk->directory.file_at(entry, file)) {
    disk_problem missing;
    missing.status = disk_status::file_not_found;
    return refuse_disk(r, missing);
  }
  build& b = new_build(r);
  put_bytes(add_part(r, file.name.view()).detail, file.size);
  decoder_sink sink(b.decoder);
  const disk_problem problem = r.disk->directory.read(file, sink);
  if (!problem.ok()) return refuse_disk(r, problem);
  // The disk's notes again, with what the file's tracks could not give.
  r.disk_note.clear();
  write_disk_notes(r.disk_note, r.disk->image, r.disk->directory,
                   disk_problem{});
  finish(r, true);
}

// A file or member read whole: a disk image when its structure proves
// one, whose MODELA/III is built at once, and without it the disk's files
// are listed; a load module otherwise.
void open_whole(web_run& r, const std::uint8_t* bytes, std::size_t size) {
  r.disk = new (r.disk_storage) web_disk;
  disk_problem problem;
  if (!open_disk_file(bytes, size, r.disk->image, r.disk->directory, problem)) {
    r.disk = nullptr;
    return build_from_bytes(r, bytes, size);
  }
  r.disk_part = r.part_count - 1;
  write_disk_description(r.parts[r.disk_part].detail, r.disk->image);
  r.disk_note.clear();
  write_disk_notes(r.disk_note, r.disk->image, r.disk->directory, problem);
  if (!problem.ok()) return refuse_disk(r, problem);
  disk_file modela;
  if (r.disk->directory.find("MODELA/III", modela))
    return build_disk_file(r, modela.entry);
  r.listing_members = false;
  r.file_count = 0;
  disk_file file;
  for (std::size_t entry = 0; entry < ldos_directory::entry_count; ++entry)
    if (r.disk->directory.file_at(entry, file))
      r.files[r.file_count++] = static_cast<std::uint8_t>(entry);
  r.state = page_state::listed;
}

bool is_zip(web_run& r, const std::uint8_t* bytes, std::size_t size) {
  if (!starts_like_zip(bytes, size)) return false;
  new (&r.inner) zip_archive(bytes, size);
  return r.inner.open() == zip_status::ok;
}

bool is_gzip_or_tar(const std::uint8_t* bytes, std::size_t size) {
  return starts_like_gzip(bytes, size) || starts_like_tar(bytes, size);
}

void refuse_tar(web_run& r, tar_status status, std::string_view member) {
  r.problem.clear();
  write_tar_problem(r.problem, status, member);
  r.state = page_state::refused;
}

// What a member holds, inflated and checked: told apart as a file is.
void use_member(web_run& r, const std::uint8_t* bytes, std::size_t size) {
  if (is_zip(r, bytes, size))
    return refuse_zip(r, zip_status::nested_zip, last_name(r));
  if (is_gzip_or_tar(bytes, size))
    return refuse_tar(r, tar_status::nested, last_name(r));
  open_whole(r, bytes, size);
}

// What a listed member is, by its whole contents.
member_kind kind_of(web_run& r, const std::uint8_t* bytes, std::size_t size) {
  if (is_zip(r, bytes, size)) return member_kind::zip;
  if (is_gzip_or_tar(bytes, size)) return member_kind::archive;
  if (!may_be_disk_image(bytes, size, size)) return member_kind::load_module;
  disk_problem problem;
  web_disk* disk = new (r.disk_storage) web_disk;
  const bool image =
      open_disk_file(bytes, size, disk->image, disk->directory, problem);
  r.disk = nullptr;
  return image ? member_kind::disk_image : member_kind::load_module;
}

void ask_inflate(web_run& r, const zip_member& member, std::uint8_t* to,
                 std::size_t limit) {
  r.inflate_from = member.data;
  r.inflate_size = member.packed_size;
  r.inflate_to = to;
  r.inflate_limit = limit;
  r.state = page_state::inflate;
}

// Asks for `member` to be inflated into the member room, with one byte
// more than it claims, to tell one that inflates to more.
bool inflate_member(web_run& r, const zip_member& member) {
  r.member_room = room_at(r.file_size, member.size + 1);
  if (r.member_room == nullptr) return false;
  ask_inflate(r, member, r.member_room, member.size);
  return true;
}

void take_member(web_run& r, std::size_t entry) {
  const zip_member member = r.zip.entry(entry);
  r.part_count = 1;
  r.disk_part = no_part;
  r.disk = nullptr;
  add_part(r, member.name);
  const zip_status usable = zip_archive::usable(member);
  if (usable != zip_status::ok) return refuse_zip(r, usable, member.name);
  if (member.method == zip_method::stored)
    return use_member(r, member.data, member.size);
  r.chosen = entry;
  r.inflating_head = false;
  if (!inflate_member(r, member))
    refuse_zip(r, zip_status::too_large, member.name);
}

// Tells the next listed member that must be inflated to be told apart;
// with none left, the list is on show. The list inflates no more than
// one member's worth in all: a larger archive's members are told when
// chosen.
void next_head(web_run& r, std::size_t from) {
  for (std::size_t i = from; i < r.member_count; ++i) {
    if (r.kinds[i] != member_kind::untold) continue;
    const zip_member member = r.zip.entry(r.members[i]);
    if (member.size > r.listing_budget) {
      r.kinds[i] = member_kind::not_told;
      continue;
    }
    r.listing_budget -= member.size;
    r.inflating_head = true;
    r.inflating = i;
    if (inflate_member(r, member)) return;
    r.kinds[i] = member_kind::not_told;
  }
  r.listing_members = true;
  r.state = page_state::listed;
}

void open_zip(web_run& r) {
  new (&r.zip) zip_archive(r.room, r.file_size);
  const zip_status status = r.zip.open();
  // A file that begins as an archive does but has no end record is what
  // any other file is: a load module.
  if (status == zip_status::not_zip)
    return build_from_bytes(r, r.room, r.file_size);
  if (status != zip_status::ok) return refuse_zip(r, status, {});
  r.member_count = 0;
  std::size_t files = 0;
  for (std::size_t entry = 0; entry < r.zip.entry_count(); ++entry) {
    const zip_member member = r.zip.entry(entry);
    if (member.folder) continue;
    ++files;
    if (r.member_count == listed_members) continue;
    const std::size_t i = r.member_count++;
    r.members[i] = static_cast<std::uint16_t>(entry);
    r.kinds[i] = member_kind::untold;
    if (zip_archive::usable(member) != zip_status::ok) {
      r.kinds[i] = member_kind::unusable;
    } else if (member.method == zip_method::stored) {
      r.kinds[i] =
          zip_archive::check(member, member.data, member.size) == zip_status::ok
              ? kind_of(r, member.data, member.size)
              : member_kind::damaged;
    }
  }
  r.archive_files = files;
  if (files == 1) return take_member(r, r.members[0]);
  r.listing_budget = largest_zip_member;
  next_head(r, 0);
}

// --- gzip and tar: a gzip file's one member inflated by the browser as a
// zip member is, a tar archive's members listed and chosen as a zip's. ---

void take_tar_member(web_run& r, std::size_t entry) {
  const tar_member member = r.tar.entry(entry);
  r.part_count = 1;
  r.disk_part = no_part;
  r.disk = nullptr;
  add_part(r, member.name());
  use_member(r, member.data, member.size);
}

void open_tar(web_run& r, const std::uint8_t* bytes, std::size_t size) {
  new (&r.tar) tar_archive(bytes, size);
  const tar_status status = r.tar.open();
  if (status != tar_status::ok) return refuse_tar(r, status, {});
  r.members_in_tar = true;
  r.member_count = 0;
  std::size_t files = 0;
  for (std::size_t entry = 0; entry < r.tar.entry_count(); ++entry) {
    const tar_member member = r.tar.entry(entry);
    if (member.folder) continue;
    ++files;
    if (r.member_count == listed_members) continue;
    const std::size_t i = r.member_count++;
    r.members[i] = static_cast<std::uint16_t>(entry);
    r.kinds[i] = kind_of(r, member.data, member.size);
  }
  r.archive_files = files + (r.tar.member_total() - r.tar.entry_count());
  if (r.archive_files == 1) return take_tar_member(r, r.members[0]);
  r.listing_members = true;
  r.state = page_state::listed;
}

void refuse_gzip(web_run& r, gzip_status status) {
  r.problem.clear();
  write_gzip_problem(r.problem, status, r.name.view());
  r.state = page_state::refused;
}

void open_gzip(web_run& r, const std::uint8_t* bytes, std::size_t size) {
  const gzip_status status = read_gzip(bytes, size, r.gzip);
  if (status != gzip_status::ok) return refuse_gzip(r, status);
  r.member_room = room_at(r.file_size, r.gzip.size + 1);
  if (r.member_room == nullptr) return refuse_gzip(r, gzip_status::too_large);
  r.inflating_gzip = true;
  r.inflate_from = r.gzip.data;
  r.inflate_size = r.gzip.packed_size;
  r.inflate_to = r.member_room;
  r.inflate_limit = r.gzip.size;
  r.state = page_state::inflate;
}

// The name of what a gzip file holds: as its header keeps it, or the
// file's own without ".gz".
std::string_view gzip_content_name(const web_run& r) {
  if (!r.gzip.name.empty()) return r.gzip.name;
  const std::string_view name = r.name.view();
  if (name.size() > 3) {
    const std::string_view end = name.substr(name.size() - 3);
    if (end == ".gz" || end == ".GZ") return name.substr(0, name.size() - 3);
  }
  return name;
}

void gzip_inflated(web_run& r, std::size_t count, bool failed) {
  r.inflating_gzip = false;
  const gzip_status checked = failed ? gzip_status::size_mismatch
                                     : check_gzip(r.gzip, r.member_room, count);
  if (checked != gzip_status::ok) return refuse_gzip(r, checked);
  if (starts_like_tar(r.member_room, count))
    return open_tar(r, r.member_room, count);
  add_part(r, gzip_content_name(r));
  use_member(r, r.member_room, count);
}

// A whole file that is a gzip file or a tar archive.
bool open_packed(web_run& r) {
  if (starts_like_gzip(r.room, r.file_size)) {
    open_gzip(r, r.room, r.file_size);
    return true;
  }
  if (!starts_like_tar(r.room, r.file_size)) return false;
  open_tar(r, r.room, r.file_size);
  return true;
}

void decide(web_run& r, const std::uint8_t* head, std::size_t count) {
  if (r.room != nullptr && starts_like_zip(head, count))
    r.form = file_form::zip;
  else if (may_be_disk_image(head, count, r.file_size))
    r.form = file_form::whole;
  else
    r.form = file_form::load_module;
}

web_run& current() { return run(); }

}  // namespace

}  // namespace vanto

#define VANTO_EXPORT(name) extern "C" [[clang::export_name(#name)]]

using vanto::current;

// Where the script writes the chosen file's name (UTF-8), before
// vanto_start.
VANTO_EXPORT(vanto_name_room) std::uint8_t* vanto_name_room() {
  return current().input.data();
}
VANTO_EXPORT(vanto_name_capacity) std::size_t vanto_name_capacity() {
  return vanto::name_capacity;
}

// Starts over for a file of `file_size` bytes whose name is the first
// `name_size` bytes of the name room; `dropped` files came with it.
VANTO_EXPORT(vanto_start)
void vanto_start(std::size_t name_size, std::size_t file_size,
                 std::size_t dropped) {
  std::array<std::uint8_t, vanto::name_capacity> name{};
  if (name_size > name.size()) name_size = name.size();
  for (std::size_t i = 0; i < name_size; ++i) name[i] = current().input[i];
  vanto::start_run();
  auto& r = current();
  r.name.write(name.data(), name_size);
  r.file_size = file_size;
  r.dropped = dropped;
  vanto::add_part(r, r.name.view());
  if (file_size <= vanto::largest_whole_file)
    r.room = vanto::room_at(0, file_size);
  vanto::new_build(r);
}

// Where the next piece of the file goes, and how many bytes of it at most.
VANTO_EXPORT(vanto_piece_room) std::uint8_t* vanto_piece_room() {
  auto& r = current();
  return r.room != nullptr ? r.room + r.arrived : r.input.data();
}
VANTO_EXPORT(vanto_piece_limit) std::size_t vanto_piece_limit() {
  auto& r = current();
  return r.room != nullptr ? r.file_size - r.arrived : vanto::input_capacity;
}

// Takes the `count` bytes written at vanto_piece_room. Returns 1 when the
// rest of the file is not needed: a record of unknown type ended a load
// module, or the file is none the page reads.
VANTO_EXPORT(vanto_take) int vanto_take(std::size_t count) {
  auto& r = current();
  if (count > vanto_piece_limit()) count = vanto_piece_limit();
  const std::uint8_t* piece = vanto_piece_room();
  if (r.room != nullptr) {
    r.arrived += count;
    if (r.form == vanto::file_form::undecided &&
        (r.arrived >= vanto::telling_head || r.arrived == r.file_size))
      vanto::decide(r, r.room, r.arrived);
    if (r.form != vanto::file_form::load_module) return 0;
    piece = r.room + r.fed;
    count = r.arrived - r.fed;
    r.fed = r.arrived;
  } else {
    // Too large to hold whole: read as the programs read MODELA.III.
    r.form = vanto::file_form::load_module;
  }
  r.image->decoder.feed(piece, count);
  return r.image->decoder.stopped() ? 1 : 0;
}

// The file's reading ended; `failed` says it could not be read to its end.
VANTO_EXPORT(vanto_read_end) void vanto_read_end(int failed) {
  auto& r = current();
  if (r.form == vanto::file_form::undecided && r.room != nullptr)
    vanto::decide(r, r.room, r.arrived);
  const bool whole = r.room != nullptr && r.arrived == r.file_size;
  if (failed != 0 || (r.form != vanto::file_form::load_module && !whole)) {
    put_bytes(r.parts[0].detail, r.file_size);
    return vanto::finish(r, false);
  }
  switch (r.form) {
    case vanto::file_form::whole:
      if (vanto::open_packed(r)) return;
      return vanto::open_whole(r, r.room, r.file_size);
    case vanto::file_form::zip:
      return vanto::open_zip(r);
    case vanto::file_form::undecided:
    case vanto::file_form::load_module:
      break;
  }
  put_bytes(r.parts[0].detail, r.file_size);
  vanto::finish(r, true);
}

// The inflating asked for: from `vanto_inflate_from`, its
// vanto_inflate_size bytes, to vanto_inflate_to, at most
// vanto_inflate_limit bytes of the output (and one more, when there are
// more, to say so).
VANTO_EXPORT(vanto_inflate_from) const std::uint8_t* vanto_inflate_from() {
  return current().inflate_from;
}
VANTO_EXPORT(vanto_inflate_size) std::size_t vanto_inflate_size() {
  return current().inflate_size;
}
VANTO_EXPORT(vanto_inflate_to) std::uint8_t* vanto_inflate_to() {
  return current().inflate_to;
}
VANTO_EXPORT(vanto_inflate_limit) std::size_t vanto_inflate_limit() {
  return current().inflate_limit;
}

// The inflating gave `count` bytes, or failed (a deflate stream that is
// not one).
VANTO_EXPORT(vanto_inflated)
void vanto_inflated(std::size_t count, int failed) {
  auto& r = current();
  if (r.inflating_gzip) return vanto::gzip_inflated(r, count, failed != 0);
  const vanto::zip_member member =
      r.zip.entry(r.inflating_head ? r.members[r.inflating] : r.chosen);
  const vanto::zip_status checked =
      failed != 0 ? vanto::zip_status::size_mismatch
                  : vanto::zip_archive::check(member, r.member_room, count);
  if (r.inflating_head) {
    r.kinds[r.inflating] = checked == vanto::zip_status::ok
                               ? vanto::kind_of(r, r.member_room, count)
                               : vanto::member_kind::damaged;
    return vanto::next_head(r, r.inflating + 1);
  }
  if (checked != vanto::zip_status::ok)
    return vanto::refuse_zip(r, checked, member.name);
  vanto::use_member(r, r.member_room, count);
}

// Builds from the item `index` of the list on show.
VANTO_EXPORT(vanto_pick) void vanto_pick(std::size_t index) {
  auto& r = current();
  if (r.listing_members) {
    if (index >= r.member_count) return;
    if (r.members_in_tar) return vanto::take_tar_member(r, r.members[index]);
    return vanto::take_member(r, r.members[index]);
  } else if (index < r.file_count) {
    // The disk's own part of the chain stays; the file's is new.
    r.part_count = r.disk_part + 1;
    return vanto::build_disk_file(r, r.files[index]);
  }
}

// --- What the page shows. Each text export writes its text where
// vanto_text says and returns its length. ---

VANTO_EXPORT(vanto_text) const std::uint8_t* vanto_text() {
  return current().out.data();
}

namespace {

std::size_t say(std::string_view text) {
  auto& out = current().out;
  out.clear();
  out << text;
  return out.size();
}

// The file whose result is on show, and what holds it: "MODELA/III on
// model4.dsk".
void put_origin(vanto::text_room& out, const vanto::web_run& r) {
  out << last_name(r);
  if (r.part_count > 1) {
    out << (r.disk_part == r.part_count - 2 ? " on " : " in ")
        << r.parts[r.part_count - 2].name.view();
    if (r.part_count > 2) out << " in " << r.parts[0].name.view();
  }
}

bool has_notes(const vanto::web_run& r) {
  return r.image->note.size() > 0 ||
         (r.disk != nullptr && r.disk_note.size() > 0);
}

// The note on the image, and the one on how the disk numbers its tracks.
void put_notes(vanto::text_room& out, const vanto::web_run& r) {
  if (r.image->note.size() > 0) out << "Note: " << r.image->note.view() << ".";
  if (r.disk != nullptr && r.disk_note.size() > 0)
    out << (r.image->note.size() > 0 ? " Note: " : "Note: ")
        << r.disk_note.view() << ".";
}

}  // namespace

// The body's data-state: reading, inflate, built, noted, failed, refused,
// listed.
VANTO_EXPORT(vanto_state) std::size_t vanto_state() {
  return say(vanto::state_names[static_cast<std::size_t>(current().state)]);
}

// What was read, as a chain, and whether other files came with it.
VANTO_EXPORT(vanto_source) std::size_t vanto_source() {
  auto& r = current();
  auto& out = r.out;
  out.clear();
  out << "From ";
  for (std::size_t i = 0; i < r.part_count; ++i) {
    if (i > 0) out << ", ";
    out << r.parts[i].name.view();
    if (r.parts[i].detail.size() > 0)
      out << " (" << r.parts[i].detail.view() << ")";
  }
  out << ".";
  if (r.dropped > 1)
    out << " " << r.dropped << " files were dropped; only the first was read.";
  return out.size();
}

// The one line that tells the result.
VANTO_EXPORT(vanto_status) std::size_t vanto_status() {
  auto& r = current();
  auto& out = r.out;
  out.clear();
  switch (r.state) {
    case vanto::page_state::reading:
    case vanto::page_state::inflate:
      out << "Reading " << r.name.view() << ".";
      break;
    case vanto::page_state::built:
    case vanto::page_state::noted:
      out << "TRS80.ROM built from ";
      put_origin(out, r);
      out << ".";
      if (has_notes(r)) out << " ";
      put_notes(out, r);
      break;
    case vanto::page_state::failed:
      out << r.name.view() << " could not be read: no ROM image was made.";
      break;
    case vanto::page_state::refused:
      out << "No ROM image was made from " << r.name.view() << ": "
          << r.problem.view() << ".";
      break;
    case vanto::page_state::listed: {
      const std::size_t count =
          r.listing_members ? r.archive_files : r.file_count;
      out << last_name(r);
      if (r.listing_members)
        out << " holds " << count << (count == 1 ? " file." : " files.");
      else
        out << " holds no MODELA/III, and " << count
            << (count == 1 ? " file." : " files.");
      break;
    }
  }
  return out.size();
}

VANTO_EXPORT(vanto_report) std::size_t vanto_report() {
  return say(current().image->report.view());
}
VANTO_EXPORT(vanto_note) std::size_t vanto_note() {
  auto& r = current();
  auto& out = r.out;
  out.clear();
  put_notes(out, r);
  return out.size();
}

// The list on show: its heading, the line under it, and each item's name,
// size and what it is.
VANTO_EXPORT(vanto_list_heading) std::size_t vanto_list_heading() {
  auto& r = current();
  auto& out = r.out;
  out.clear();
  out << (r.listing_members ? "Files in " : "Files on ") << last_name(r);
  return out.size();
}
VANTO_EXPORT(vanto_list_note) std::size_t vanto_list_note() {
  auto& r = current();
  const std::size_t count = r.listing_members ? r.member_count : r.file_count;
  if (count == 0) return say("There are none.");
  auto& out = r.out;
  out.clear();
  out << "Choose the one to build TRS80.ROM from";
  if (r.listing_members && r.archive_files > count)
    out << " (the first " << count << " of " << r.archive_files
        << "; unpack the archive for the others)";
  out << ":";
  return out.size();
}
VANTO_EXPORT(vanto_item_count) std::size_t vanto_item_count() {
  auto& r = current();
  return r.listing_members ? r.member_count : r.file_count;
}
VANTO_EXPORT(vanto_item_name) std::size_t vanto_item_name(std::size_t index) {
  auto& r = current();
  if (r.listing_members && r.members_in_tar) {
    const vanto::tar_member member = r.tar.entry(r.members[index]);
    return say(member.name());
  }
  if (r.listing_members) return say(r.zip.entry(r.members[index]).name);
  vanto::disk_file file;
  r.disk->directory.file_at(r.files[index], file);
  return say(file.name.view());
}
VANTO_EXPORT(vanto_item_about) std::size_t vanto_item_about(std::size_t index) {
  auto& r = current();
  auto& out = r.out;
  out.clear();
  if (!r.listing_members) {
    vanto::disk_file file;
    r.disk->directory.file_at(r.files[index], file);
    vanto::put_bytes(out, file.size);
    return out.size();
  }
  vanto::put_bytes(out, r.members_in_tar ? r.tar.entry(r.members[index]).size
                                         : r.zip.entry(r.members[index]).size)
      << ", ";
  switch (r.kinds[index]) {
    case vanto::member_kind::load_module:
    case vanto::member_kind::untold:
      out << "a load module";
      break;
    case vanto::member_kind::disk_image:
      out << "a disk image";
      break;
    case vanto::member_kind::damaged:
      out << "damaged";
      break;
    case vanto::member_kind::not_told:
      out << "told when chosen";
      break;
    case vanto::member_kind::zip:
      out << "a zip archive";
      break;
    case vanto::member_kind::archive:
      out << "an archive";
      break;
    case vanto::member_kind::unusable:
      out << "not readable here";
      break;
  }
  return out.size();
}

// The map: each 256-byte page's class (loaded, partly, fill) and its
// description.
VANTO_EXPORT(vanto_page_count) std::size_t vanto_page_count() {
  return vanto::rom_page_count;
}
VANTO_EXPORT(vanto_page_class) std::size_t vanto_page_class(std::size_t page) {
  const std::size_t loaded = current().image->coverage.kept_in_page(page);
  const std::size_t room =
      vanto::rom_page_size - vanto::fixed_bytes_in_page(page);
  return say(loaded == room ? "loaded" : loaded > 0 ? "partly" : "fill");
}
VANTO_EXPORT(vanto_page_title) std::size_t vanto_page_title(std::size_t page) {
  const std::size_t loaded = current().image->coverage.kept_in_page(page);
  const std::size_t fixed = vanto::fixed_bytes_in_page(page);
  auto& out = current().out;
  out.clear();
  constexpr char digits[] = "0123456789ABCDEF";
  char from[4], to[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t shift = 12 - 4 * i;
    from[i] = digits[((page * 256) >> shift) & 15];
    to[i] = digits[((page * 256 + 255) >> shift) & 15];
  }
  out << std::string_view(from, 4) << "H-" << std::string_view(to, 4)
      << "H: " << loaded << " of " << vanto::rom_page_size - fixed
      << " bytes loaded";
  if (fixed > 0) out << ", and the " << fixed << " fixed bytes at 0001H-0004H";
  return out.size();
}

VANTO_EXPORT(vanto_image) const std::uint8_t* vanto_image() {
  return current().image->image.data();
}
VANTO_EXPORT(vanto_image_size) std::size_t vanto_image_size() {
  return vanto::rom_image_size;
}
VANTO_EXPORT(vanto_crc32) std::uint32_t vanto_crc32() {
  return current().image->crc32;
}
VANTO_EXPORT(vanto_sha1) const std::uint8_t* vanto_sha1() {
  return current().image->sha1.data();
}
