#include "page_flow.h"

#include <new>

#include "disk_containers.h"
#include "disk_identity.h"
#include "report.h"
#include "rom_build.h"

namespace vanto {

namespace {

// A file larger than this is a load-module file read a piece at a time
// through the buffer; one up to it is read whole into the room. One up to
// the flux bound whose first bytes hold an SCP header is passed through
// the buffer for its sums, then read by offset: those bytes are gathered
// in the buffer first.
constexpr std::size_t largest_whole_file = largest_disk_image;
constexpr std::size_t telling_flux_head = scp_header_size;
// Each round asks for a slot of the file, and a track needs one or two: a
// file read, its directory's and its own tracks, asks for tens. One that
// asks for more has a track whose revolutions the store cannot hold at
// once, and would ask on, decoding them again each time.
constexpr std::size_t largest_flux_rounds = 256;
static_assert(2 * scp_revolution_flux <= range_store::slot_size,
              "a revolution read fits one slot");
// The first bytes of a file that tell how to read it: a zip archive's
// signature, or the record type of a load module.
constexpr std::size_t telling_head = 4;

// Stands for the file's name in a note, until it is shown.
constexpr std::string_view name_mark = "\x01";

constexpr std::string_view state_names[] = {
    "reading", "inflate", "built", "noted", "failed", "refused", "listed"};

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

// A number as the page writes it, "14,587".
bool write_count(byte_sink& sink, std::size_t value) {
  return write_text(sink, digits_of(value, 10, 1, ',').view());
}

// A size: "1 byte", "14,587 bytes".
bool write_bytes(byte_sink& sink, std::size_t count) {
  return write_count(sink, count) &&
         write_text(sink, count == 1 ? " byte" : " bytes");
}

bool write_files(byte_sink& sink, std::size_t count) {
  return write_count(sink, count) &&
         write_text(sink, count == 1 ? " file." : " files.");
}

// Bytes that a text file holds: printable ones, line ends, tabs, form
// feeds, the end mark that DOS editors leave, and any byte of UTF-8.
bool is_text(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return false;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = bytes[i];
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' &&
        b != 0x1A)
      return false;
    if (b == 0x7F) return false;
  }
  return true;
}

// `head` spelt out with its length: it may hold zeros.
template <std::size_t length>
bool starts_with(const std::uint8_t* bytes, std::size_t size,
                 const char (&spelt)[length]) {
  const std::string_view head(spelt, length - 1);
  if (size < head.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i)
    if (bytes[i] != static_cast<std::uint8_t>(head[i])) return false;
  return true;
}

}  // namespace

std::string_view page_state_name(page_state state) {
  return state_names[static_cast<std::size_t>(state)];
}

// --- The run. ---

page_flow::build& page_flow::new_build() {
  if (run_.image != nullptr) run_.image->~build();
  run_.image = new (run_.build_storage) build;
  return *run_.image;
}

page_flow::chain_part& page_flow::add_part(std::string_view name) {
  chain_part& part = run_.parts[run_.part_count++];
  part.own.clear();
  part.detail.clear();
  part.name = name;
  return part;
}

std::string_view page_flow::last_name() const {
  return run_.parts[run_.part_count - 1].name;
}

void page_flow::refuse(const refusal& why) {
  run_.problem = why;
  run_.state = page_state::refused;
}

// The end of a build: the core's finish, then the sums of a built image.
void page_flow::finish(bool read) {
  build& b = *run_.image;
  const run_outcome outcome =
      read ? run_outcome::built : run_outcome::input_unreadable;
  if (outcome == run_outcome::built) {
    b.decoder.finish_image();
    b.crc32 = crc32(b.image.data(), b.image.size());
    b.sha1 = sha1(b.image.data(), b.image.size());
  }
  // The note names the file by a mark, put in its place as it is shown:
  // the core's sentences are made in a line of bounded length, and a
  // member's name may be far longer.
  const run_texts texts{b.report, "\n", &b.note, true, name_mark};
  const int status = finish_run(outcome, b.decoder.summary(), texts);
  run_.state = status != exit_success ? page_state::failed
               : has_notes()          ? page_state::noted
                                      : page_state::built;
}

void page_flow::build_from_bytes(const std::uint8_t* bytes, std::size_t size) {
  build& b = new_build();
  b.decoder.feed(bytes, size);
  write_bytes(run_.parts[run_.part_count - 1].detail, size);
  finish(true);
}

void page_flow::build_disk_file(std::size_t entry) {
  disk_file file;
  if (!run_.disk_->directory.file_at(entry, file)) {
    disk_problem missing;
    missing.status = disk_status::file_not_found;
    return refuse(missing);
  }
  build& b = new_build();
  chain_part& part = add_part({});
  part.own << file.name.view();
  part.name = part.own.view();
  write_bytes(part.detail, file.size);
  decoder_sink sink(b.decoder);
  const disk_problem problem = run_.disk_->directory.read(file, sink);
  if (flux_waiting()) {
    run_.step = flux_step::file;
    run_.step_entry = entry;
    run_.state = page_state::reading;
    return;
  }
  if (!problem.ok()) return refuse(problem);
  finish(true);
}

// A disk image's answer: its MODELA/III built at once, and without it the
// disk's files listed.
void page_flow::show_disk() {
  disk_file modela;
  if (run_.disk_->directory.find("MODELA/III", modela))
    return build_disk_file(modela.entry);
  run_.listing_members = false;
  run_.file_count = 0;
  disk_file file;
  for (std::size_t entry = 0; entry < ldos_directory::entry_count; ++entry)
    if (run_.disk_->directory.file_at(entry, file))
      run_.files[run_.file_count++] = static_cast<std::uint8_t>(entry);
  run_.state = page_state::listed;
}

// A file or member read whole: a disk image when its structure proves
// one, a zip archive behind a self-extractor's program when its directory
// proves one, and a load module otherwise.
void page_flow::open_whole(const std::uint8_t* bytes, std::size_t size) {
  run_.disk_ = new (run_.disk_storage) disk;
  disk_problem problem;
  if (!open_disk_file(bytes, size, run_.disk_->image, run_.disk_->directory,
                      problem)) {
    run_.disk_ = nullptr;
    if (run_.part_count == 1 && opens_as_zip(bytes, size))
      return open_zip(bytes, size);
    return build_from_bytes(bytes, size);
  }
  run_.disk_part = run_.part_count - 1;
  write_disk_description(run_.parts[run_.disk_part].detail, run_.disk_->image);
  if (!problem.ok()) return refuse(problem);
  show_disk();
}

bool page_flow::opens_as_zip(const std::uint8_t* bytes, std::size_t size) {
  new (&inner_) zip_archive(bytes, size);
  return inner_.open() == zip_status::ok;
}

// What a member holds, inflated and checked: told apart as a file is, an
// archive in it refused.
void page_flow::use_member(const std::uint8_t* bytes, std::size_t size) {
  if (opens_as_zip(bytes, size))
    return refuse({zip_status::nested_zip, last_name()});
  if (starts_like_gzip(bytes, size) || starts_like_tar(bytes, size))
    return refuse({tar_status::nested, last_name()});
  open_whole(bytes, size);
}

// What a listed member is, by its whole contents.
page_flow::member_kind page_flow::kind_of(const std::uint8_t* bytes,
                                          std::size_t size) {
  if (opens_as_zip(bytes, size)) return member_kind::zip;
  if (starts_like_gzip(bytes, size) || starts_like_tar(bytes, size))
    return member_kind::archive;
  if (size > 0 && is_read_record_type(bytes[0]))
    return member_kind::load_module;
  disk_problem problem;
  disk* d = new (run_.disk_storage) disk;
  const bool image =
      open_disk_file(bytes, size, d->image, d->directory, problem);
  run_.disk_ = nullptr;
  if (image) return member_kind::disk_image;
  if (size == 0) return member_kind::empty;
  // Neither, and built from as a load module when chosen; said as what
  // it is.
  if (starts_with(bytes, size, "\x00\x05\x16\x07"))
    return member_kind::mac_data;
  if (starts_with(bytes, size, "MZ")) return member_kind::program;
  if (is_text(bytes, size)) return member_kind::text;
  return member_kind::other;
}

// Asks for `member` to be inflated into the room after the file, with one
// byte more than it claims, to tell one that inflates to more.
bool page_flow::inflate_member(const zip_member& member) {
  run_.member_room = memory_.room.at(run_.file_size, member.size + 1);
  if (run_.member_room == nullptr) return false;
  run_.asked_again = false;
  run_.inflate = {member.data, member.packed_size, run_.member_room,
                  member.size};
  run_.state = page_state::inflate;
  return true;
}

void page_flow::take_member(std::size_t entry) {
  const zip_member member = zip_.entry(entry);
  run_.part_count = 1;
  run_.disk_part = no_part;
  run_.disk_ = nullptr;
  add_part(member.name);
  const zip_status usable = zip_archive::usable(member);
  if (usable != zip_status::ok) return refuse({usable, member.name});
  if (member.method == zip_method::stored) {
    const zip_status checked =
        zip_archive::check(member, member.data, member.size);
    if (checked != zip_status::ok) return refuse({checked, member.name});
    return use_member(member.data, member.size);
  }
  run_.chosen = entry;
  run_.inflating_head = false;
  if (!inflate_member(member)) refuse({zip_status::too_large, member.name});
}

// Tells the next listed member that must be inflated to be told apart;
// with none left, the list is on show. The list inflates no more than
// one member's worth in all: a larger archive's members are told when
// chosen.
void page_flow::next_head(std::size_t from) {
  for (std::size_t i = from; i < run_.member_count; ++i) {
    if (run_.kinds[i] != member_kind::untold) continue;
    const zip_member member = zip_.entry(run_.members[i]);
    if (member.size > run_.listing_budget) {
      run_.kinds[i] = member_kind::not_told;
      continue;
    }
    run_.listing_budget -= member.size;
    run_.inflating_head = true;
    run_.inflating = i;
    if (inflate_member(member)) return;
    run_.kinds[i] = member_kind::not_told;
  }
  run_.listing_members = true;
  run_.state = page_state::listed;
}

void page_flow::open_zip(const std::uint8_t* bytes, std::size_t size) {
  new (&zip_) zip_archive(bytes, size);
  const zip_status status = zip_.open();
  // A file that begins as an archive does but has no end record is what
  // any other file is: a load module.
  if (status == zip_status::not_zip) return build_from_bytes(bytes, size);
  if (status != zip_status::ok) return refuse(status);
  run_.member_count = 0;
  std::size_t files = 0;
  for (std::size_t entry = 0; entry < zip_.entry_count(); ++entry) {
    const zip_member member = zip_.entry(entry);
    if (member.folder) continue;
    ++files;
    if (run_.member_count == listed_members) continue;
    const std::size_t i = run_.member_count++;
    run_.members[i] = static_cast<std::uint16_t>(entry);
    run_.kinds[i] = member_kind::untold;
    if (zip_archive::usable(member) != zip_status::ok) {
      run_.kinds[i] = member_kind::unusable;
    } else if (member.method == zip_method::stored) {
      run_.kinds[i] =
          zip_archive::check(member, member.data, member.size) == zip_status::ok
              ? kind_of(member.data, member.size)
              : member_kind::damaged;
    }
  }
  run_.archive_files = files;
  if (files == 1) return take_member(run_.members[0]);
  run_.listing_budget = largest_zip_member;
  next_head(0);
}

// --- gzip and tar: a gzip file's one member inflated by the platform as a
// zip member is, a tar archive's members listed and chosen as a zip's. ---

// A whole file that is a gzip file or a tar archive, opened as one.
bool page_flow::open_packed(const std::uint8_t* bytes, std::size_t size) {
  if (starts_like_gzip(bytes, size)) {
    open_gzip(bytes, size);
    return true;
  }
  if (!starts_like_tar(bytes, size)) return false;
  open_tar(bytes, size);
  return true;
}

// Asks for the stream to be inflated into the room after the file, with
// one byte more than the trailer's size, to tell one that inflates to more.
void page_flow::open_gzip(const std::uint8_t* bytes, std::size_t size) {
  const gzip_status status = read_gzip(bytes, size, run_.gzip);
  if (status != gzip_status::ok) return refuse(status);
  run_.member_room = memory_.room.at(run_.file_size, run_.gzip.size + 1);
  if (run_.member_room == nullptr) return refuse(gzip_status::too_large);
  run_.inflating_gzip = true;
  run_.inflate = {run_.gzip.data, run_.gzip.packed_size, run_.member_room,
                  run_.gzip.size};
  run_.state = page_state::inflate;
}

// The name of what a gzip file holds: as its header keeps it, or the
// file's own without ".gz".
std::string_view page_flow::gzip_content_name() const {
  if (!run_.gzip.name.empty()) return run_.gzip.name;
  const std::string_view name = run_.name.view();
  if (name.size() > 3) {
    const std::string_view end = name.substr(name.size() - 3);
    if (end == ".gz" || end == ".GZ") return name.substr(0, name.size() - 3);
  }
  return name;
}

// A tar archive in the gzip file is opened as one, its members named
// after the gzip file's own name; anything else is a member.
void page_flow::gzip_inflated(std::size_t count, bool failed) {
  run_.inflating_gzip = false;
  const gzip_status checked =
      failed ? gzip_status::size_mismatch
             : check_gzip(run_.gzip, run_.member_room, count);
  if (checked != gzip_status::ok) return refuse(checked);
  if (starts_like_tar(run_.member_room, count))
    return open_tar(run_.member_room, count);
  add_part(gzip_content_name());
  use_member(run_.member_room, count);
}

void page_flow::open_tar(const std::uint8_t* bytes, std::size_t size) {
  new (&tar_) tar_archive(bytes, size);
  const tar_status status = tar_.open();
  if (status != tar_status::ok) return refuse(status);
  run_.members_in_tar = true;
  run_.member_count = 0;
  std::size_t files = 0;
  for (std::size_t entry = 0; entry < tar_.entry_count(); ++entry) {
    const tar_member member = tar_.entry(entry);
    if (member.folder) continue;
    ++files;
    if (run_.member_count == listed_members) continue;
    const std::size_t i = run_.member_count++;
    run_.members[i] = static_cast<std::uint16_t>(entry);
    run_.kinds[i] = kind_of(member.data, member.size);
  }
  // Members past those whose places the reader keeps are files too.
  run_.archive_files = files + (tar_.member_total() - tar_.entry_count());
  if (run_.archive_files == 1) return take_tar_member(run_.members[0]);
  run_.listing_members = true;
  run_.state = page_state::listed;
}

void page_flow::take_tar_member(std::size_t entry) {
  run_.tar_chosen = tar_.entry(entry);
  run_.part_count = 1;
  run_.disk_part = no_part;
  run_.disk_ = nullptr;
  add_part(run_.tar_chosen.name());
  use_member(run_.tar_chosen.data, run_.tar_chosen.size);
}

void page_flow::decide(const std::uint8_t* head, std::size_t count) {
  if (run_.room != nullptr && starts_like_zip(head, count))
    run_.form = file_form::zip;
  else if (may_be_disk_image(head, count, run_.file_size))
    run_.form = file_form::whole;
  else
    run_.form = file_form::load_module;
}

void page_flow::start(std::string_view name, std::size_t file_size,
                      std::size_t dropped) {
  run_.~run_state();
  new (&run_) run_state;
  if (name.size() > page_name_capacity)
    name = name.substr(0, page_name_capacity);
  run_.name << name;
  run_.file_size = file_size;
  run_.dropped = dropped;
  add_part(run_.name.view());
  if (file_size >= telling_flux_head && file_size <= largest_flux_image &&
      memory_.buffer_size >= telling_flux_head)
    run_.telling_flux = true;
  else if (file_size <= largest_whole_file)
    run_.room = memory_.room.at(0, file_size);
  new_build();
}

// An SCP file passing through fills the store's room first, where the
// store finds its first tracks later (every read decodes them, to tell how
// the disk is numbered); the rest passes through the buffer.
std::uint8_t* page_flow::piece_room() {
  if (run_.telling_flux) return memory_.buffer + run_.arrived;
  if (run_.form == file_form::flux)
    return flux_room_left() > 0 ? run_.room + run_.arrived : memory_.buffer;
  return run_.room != nullptr ? run_.room + run_.arrived : memory_.buffer;
}

std::size_t page_flow::piece_limit() const {
  if (run_.telling_flux) return telling_flux_head - run_.arrived;
  if (run_.form == file_form::flux)
    return flux_room_left() > 0 ? flux_room_left() : memory_.buffer_size;
  return run_.room != nullptr ? run_.file_size - run_.arrived
                              : memory_.buffer_size;
}

std::size_t page_flow::flux_room_left() const {
  return run_.room != nullptr && run_.arrived < range_store::room_size
             ? range_store::room_size - run_.arrived
             : 0;
}

// The first bytes of a file, in the buffer: an SCP header has the file
// passed through for its sums; anything else goes to the room the whole
// file is read into, or with none (a file too large for any image but a
// flux one), is read as a load module from them on.
bool page_flow::take_flux_head(std::size_t count) {
  run_.arrived += count;
  if (run_.arrived < telling_flux_head) return false;
  run_.telling_flux = false;
  const std::uint8_t* head = memory_.buffer;
  if (scp_header_sound(head, run_.arrived)) {
    run_.form = file_form::flux;
    run_.flux_check = scp_check(run_.file_size);
    run_.flux_check.take(head, run_.arrived);
    run_.room = memory_.room.at(0, range_store::room_size);
    if (run_.room != nullptr)
      for (std::size_t i = 0; i < run_.arrived; ++i) run_.room[i] = head[i];
    return false;
  }
  if (run_.file_size <= largest_whole_file)
    run_.room = memory_.room.at(0, run_.file_size);
  if (run_.room == nullptr) {
    run_.arrived = 0;
    run_.form = file_form::load_module;
    run_.image->decoder.feed(head, telling_flux_head);
    return run_.image->decoder.stopped();
  }
  for (std::size_t i = 0; i < telling_flux_head; ++i) run_.room[i] = head[i];
  run_.arrived = 0;
  return take_into_room(telling_flux_head);
}

bool page_flow::take_into_room(std::size_t count) {
  run_.arrived += count;
  if (run_.form == file_form::undecided &&
      (run_.arrived >= telling_head || run_.arrived == run_.file_size))
    decide(run_.room, run_.arrived);
  if (run_.form != file_form::load_module) return false;
  const std::uint8_t* piece = run_.room + run_.fed;
  count = run_.arrived - run_.fed;
  run_.fed = run_.arrived;
  run_.image->decoder.feed(piece, count);
  return run_.image->decoder.stopped();
}

bool page_flow::take(std::size_t count) {
  if (count > piece_limit()) count = piece_limit();
  if (run_.telling_flux) return take_flux_head(count);
  if (run_.form == file_form::flux) {
    run_.flux_check.take(piece_room(), count);
    run_.arrived += count;
    return false;
  }
  if (run_.room != nullptr) return take_into_room(count);
  // Too large to hold whole: read as the programs read MODELA.III.
  run_.form = file_form::load_module;
  run_.image->decoder.feed(memory_.buffer, count);
  return run_.image->decoder.stopped();
}

void page_flow::read_end(bool failed) {
  if (run_.form == file_form::flux && !failed && run_.arrived == run_.file_size)
    return end_flux_pass();
  if (run_.form == file_form::undecided && run_.room != nullptr)
    decide(run_.room, run_.arrived);
  const bool whole = run_.room != nullptr && run_.arrived == run_.file_size;
  if (failed || (run_.form != file_form::load_module && !whole)) {
    write_bytes(run_.parts[0].detail, run_.file_size);
    return finish(false);
  }
  switch (run_.form) {
    case file_form::whole:
      if (open_packed(run_.room, run_.file_size)) return;
      return open_whole(run_.room, run_.file_size);
    case file_form::zip:
      return open_zip(run_.room, run_.file_size);
    case file_form::undecided:
    case file_form::load_module:
    case file_form::flux:
      break;
  }
  write_bytes(run_.parts[0].detail, run_.file_size);
  finish(true);
}

// --- An SCP file read by offset: the flow runs, and where bytes it needs
// are not at hand it waits for them, then runs again; the disk keeps the
// tracks it decoded, and the store what came. ---

// The whole file passed: an SCP file whose sums and track headers hold is
// read by offset from now on. One whose head only looked like one, or the
// first block of a tar archive too, is read again whole as any other file.
void page_flow::end_flux_pass() {
  const std::uint8_t* head = run_.flux_check.head();
  if (!run_.flux_check.sound(run_.flux_shape) ||
      starts_like_tar(head, scp_check::head_size))
    return read_whole_again();
  std::uint8_t* room = run_.room;
  const std::size_t held = room == nullptr ? 0
                           : run_.file_size < range_store::room_size
                               ? run_.file_size
                               : range_store::room_size;
  if (room == nullptr) room = memory_.room.at(0, range_store::room_size);
  if (room == nullptr) return read_whole_again();
  run_.ranges.open(room, held, run_.file_size, head, scp_check::head_size);
  run_.step = flux_step::open;
  run_.flux_rounds = 0;
  open_flux();
}

void page_flow::read_whole_again() {
  run_.room = memory_.room.at(0, run_.file_size);
  if (run_.room == nullptr) {
    write_bytes(run_.parts[0].detail, run_.file_size);
    return finish(false);
  }
  run_.arrived = 0;
  ask_again();
}

// The next slice of the file read again, of a slot's size, as the page
// reads any file: never the whole at once.
void page_flow::ask_again() {
  const std::size_t rest = run_.file_size - run_.arrived;
  run_.again = {run_.arrived,
                rest < range_store::slot_size ? rest : range_store::slot_size,
                run_.room + run_.arrived};
}

bool page_flow::flux_waiting() {
  return run_.form == file_form::flux && run_.again.size == 0 &&
         run_.ranges.waiting();
}

const file_range& page_flow::wanted() const {
  static constexpr file_range none{};
  if (run_.again.size > 0) return run_.again;
  if (run_.form != file_form::flux || run_.state != page_state::reading)
    return none;
  return run_.ranges.wanted();
}

void page_flow::ranges_read(bool failed) {
  if (wanted().size == 0) return;
  if (failed) {
    run_.again = {};
    write_bytes(run_.parts[0].detail, run_.file_size);
    return finish(false);
  }
  if (run_.again.size > 0) {
    run_.arrived += run_.again.size;
    if (run_.arrived < run_.file_size) return ask_again();
    run_.again = {};
    run_.form = file_form::undecided;
    run_.arrived = 0;
    take_into_room(run_.file_size);
    return read_end(false);
  }
  run_.ranges.arrived();
  flux_round();
}

void page_flow::flux_round() {
  if (++run_.flux_rounds > largest_flux_rounds) {
    write_bytes(run_.parts[0].detail, run_.file_size);
    return finish(false);
  }
  if (run_.step == flux_step::open) return open_flux();
  run_.part_count = run_.disk_part + 1;
  build_disk_file(run_.step_entry);
}

// The disk opened, its description and its directory read: as open_whole
// does for a disk image, over the bytes at hand.
void page_flow::open_flux() {
  run_.part_count = 1;
  if (!run_.flux_opened) run_.disk_ = new (run_.disk_storage) disk;
  run_.disk_->image.open_flux(run_.ranges, run_.flux_shape, run_.flux_opened);
  run_.flux_opened = true;
  const disk_problem problem = run_.disk_->directory.open();
  if (run_.ranges.waiting()) return;
  run_.disk_part = 0;
  run_.parts[0].detail.clear();
  write_disk_description(run_.parts[0].detail, run_.disk_->image);
  if (!problem.ok()) return refuse(problem);
  show_disk();
}

void page_flow::inflated(std::size_t count, bool failed) {
  if (run_.state != page_state::inflate) return;
  if (run_.inflating_gzip) return gzip_inflated(count, failed);
  const zip_member member = zip_.entry(
      run_.inflating_head ? run_.members[run_.inflating] : run_.chosen);
  // A stream that more bytes follow (padding, a second stream) fails in
  // the browser's inflater; unzip reads the first stream alone, and so is
  // it asked for again.
  if (failed && !run_.asked_again) {
    const std::size_t length =
        deflate_stream_length(member.data, member.packed_size);
    if (length != 0 && length < member.packed_size) {
      run_.asked_again = true;
      run_.inflate.size = length;
      return;
    }
  }
  const zip_status checked =
      failed ? zip_status::size_mismatch
             : zip_archive::check(member, run_.member_room, count);
  if (run_.inflating_head) {
    run_.kinds[run_.inflating] = checked == zip_status::ok
                                     ? kind_of(run_.member_room, count)
                                     : member_kind::damaged;
    return next_head(run_.inflating + 1);
  }
  if (checked != zip_status::ok) return refuse({checked, member.name});
  use_member(run_.member_room, count);
}

void page_flow::pick(std::size_t index) {
  if (run_.state == page_state::reading || run_.state == page_state::inflate)
    return;
  if (run_.listing_members) {
    if (index >= run_.member_count) return;
    if (run_.members_in_tar) return take_tar_member(run_.members[index]);
    take_member(run_.members[index]);
  } else if (index < run_.file_count) {
    // The disk's own part of the chain stays; the file's is new.
    run_.part_count = run_.disk_part + 1;
    run_.flux_rounds = 0;
    build_disk_file(run_.files[index]);
  }
}

// --- What the page shows. ---

bool page_flow::has_notes() const {
  return run_.image->note.size() > 0 ||
         (run_.disk_ != nullptr &&
          has_disk_notes(run_.disk_->image, run_.disk_->directory));
}

// The file whose result is on show, and what holds it: "MODELA/III on
// model4.dsk".
bool page_flow::write_origin(byte_sink& sink) const {
  if (!write_text(sink, last_name())) return false;
  if (run_.part_count == 1) return true;
  const bool on_disk = run_.disk_part == run_.part_count - 2;
  if (!write_text(sink, on_disk ? " on " : " in ") ||
      !write_text(sink, run_.parts[run_.part_count - 2].name))
    return false;
  return run_.part_count == 2 ||
         (write_text(sink, " in ") && write_text(sink, run_.parts[0].name));
}

bool page_flow::write_reading(byte_sink& sink) const {
  return write_text(sink, "Reading ") && write_text(sink, run_.name.view());
}

bool page_flow::write_source(byte_sink& sink) const {
  if (!write_text(sink, "From ")) return false;
  for (std::size_t i = 0; i < run_.part_count; ++i) {
    const chain_part& part = run_.parts[i];
    if ((i > 0 && !write_text(sink, ", ")) || !write_text(sink, part.name))
      return false;
    if (part.detail.size() > 0 &&
        !(write_text(sink, " (") && write_text(sink, part.detail.view()) &&
          write_text(sink, ")")))
      return false;
  }
  if (!write_text(sink, ".")) return false;
  return run_.dropped <= 1 ||
         (write_text(sink, " ") && write_count(sink, run_.dropped) &&
          write_text(sink, " files were dropped; only the first was read."));
}

bool page_flow::write_problem(byte_sink& sink) const {
  if (run_.state != page_state::refused) return true;
  return write_text(sink, "No ROM image was made from ") &&
         write_text(sink, run_.name.view()) && write_text(sink, ": ") &&
         write_refusal(sink) && write_text(sink, ".");
}

// The refusing reader's sentence.
bool page_flow::write_refusal(byte_sink& sink) const {
  const refusal& problem = run_.problem;
  switch (problem.by) {
    case refused_by::disk:
      return write_disk_problem(sink, problem.disk_problem_);
    case refused_by::zip:
      return write_zip_problem(sink, problem.zip_problem, problem.member);
    case refused_by::gzip:
      return write_gzip_problem(sink, problem.gzip_problem, run_.name.view());
    case refused_by::tar:
      return write_tar_problem(sink, problem.tar_problem, problem.member);
  }
  return false;
}

bool page_flow::write_status(byte_sink& sink) const {
  switch (run_.state) {
    case page_state::reading:
    case page_state::inflate:
      return write_reading(sink) && write_text(sink, ".");
    case page_state::built:
    case page_state::noted:
      return write_text(sink, "TRS80.ROM built from ") && write_origin(sink) &&
             write_text(sink, ".") && (!has_notes() || write_text(sink, " ")) &&
             write_note(sink);
    case page_state::failed:
      return write_text(sink, run_.name.view()) &&
             write_text(sink, " could not be read: no ROM image was made.");
    case page_state::refused:
      return write_problem(sink);
    case page_state::listed:
      if (run_.listing_members)
        return write_text(sink, last_name()) && write_text(sink, " holds ") &&
               write_files(sink, run_.archive_files);
      return write_text(sink, last_name()) &&
             write_text(sink, " holds no MODELA/III, and ") &&
             write_files(sink, run_.file_count);
  }
  return false;
}

bool page_flow::write_report(byte_sink& sink) const {
  return write_text(sink, run_.image->report.view());
}

// The note on the image, and the one on how the disk numbers its tracks.
bool page_flow::write_note(byte_sink& sink) const {
  if (run_.state != page_state::built && run_.state != page_state::noted)
    return true;
  const bool load_note = run_.image->note.size() > 0;
  if (load_note) {
    std::string_view note = run_.image->note.view();
    if (!write_text(sink, "Note: ")) return false;
    for (auto mark = note.find(name_mark); mark != note.npos;
         mark = note.find(name_mark)) {
      if (!write_text(sink, note.substr(0, mark)) ||
          !write_text(sink, last_name()))
        return false;
      note.remove_prefix(mark + name_mark.size());
    }
    if (!write_text(sink, note) || !write_text(sink, ".")) return false;
  }
  if (run_.disk_ == nullptr ||
      !has_disk_notes(run_.disk_->image, run_.disk_->directory))
    return true;
  return write_text(sink, load_note ? " Note: " : "Note: ") &&
         write_disk_notes(sink, run_.disk_->image, run_.disk_->directory,
                          disk_problem{}) &&
         write_text(sink, ".");
}

bool page_flow::write_progress_label(byte_sink& sink) const {
  return write_reading(sink) && write_text(sink, ":");
}

bool page_flow::write_progress(byte_sink& sink, std::size_t read) const {
  return read == 0 || (write_bytes(sink, read) && write_text(sink, " of ") &&
                       write_bytes(sink, run_.file_size));
}

bool page_flow::write_list_heading(byte_sink& sink) const {
  if (run_.state != page_state::listed) return true;
  return write_text(sink, run_.listing_members ? "Files in " : "Files on ") &&
         write_text(sink, last_name());
}

bool page_flow::write_list_note(byte_sink& sink) const {
  if (run_.state != page_state::listed) return true;
  const std::size_t count = item_count();
  if (count == 0) return write_text(sink, "There are none.");
  if (!write_text(sink, "Choose the one to build TRS80.ROM from")) return false;
  if (run_.listing_members && run_.archive_files > count &&
      !(write_text(sink, " (the first ") && write_count(sink, count) &&
        write_text(sink, " of ") && write_count(sink, run_.archive_files) &&
        write_text(sink, "; unpack the archive for the others)")))
    return false;
  return write_text(sink, ":");
}

// The list stays on show once an item of it is built from, to pick again.
std::size_t page_flow::item_count() const {
  return run_.listing_members ? run_.member_count : run_.file_count;
}

bool page_flow::write_item_name(byte_sink& sink, std::size_t index) const {
  if (index >= item_count()) return true;
  if (run_.listing_members && run_.members_in_tar)
    return write_text(sink, tar_.entry(run_.members[index]).name());
  if (run_.listing_members)
    return write_text(sink, zip_.entry(run_.members[index]).name);
  disk_file file;
  run_.disk_->directory.file_at(run_.files[index], file);
  return write_text(sink, file.name.view());
}

// The size of listed member `index`, once inflated.
std::size_t page_flow::member_size(std::size_t index) const {
  return run_.members_in_tar ? tar_.entry(run_.members[index]).size
                             : zip_.entry(run_.members[index]).size;
}

bool page_flow::write_item_about(byte_sink& sink, std::size_t index) const {
  if (index >= item_count()) return true;
  if (!run_.listing_members) {
    disk_file file;
    run_.disk_->directory.file_at(run_.files[index], file);
    return write_bytes(sink, file.size);
  }
  if (!write_bytes(sink, member_size(index)) || !write_text(sink, ", "))
    return false;
  switch (run_.kinds[index]) {
    case member_kind::load_module:
    case member_kind::untold:
      return write_text(sink, "a load module");
    case member_kind::disk_image:
      return write_text(sink, "a disk image");
    case member_kind::damaged:
      return write_text(sink, "damaged");
    case member_kind::not_told:
      return write_text(sink, "told when chosen");
    case member_kind::zip:
      return write_text(sink, "a zip archive");
    case member_kind::archive:
      return write_text(sink, "an archive");
    case member_kind::unusable:
      return write_text(sink, "not readable here");
    case member_kind::text:
      return write_text(sink, "text");
    case member_kind::program:
      return write_text(sink, "a DOS or Windows program");
    case member_kind::mac_data:
      return write_text(sink, "a Mac's data on another file");
    case member_kind::empty:
      return write_text(sink, "empty");
    case member_kind::other:
      return write_text(sink, "no load module, disk image or zip archive");
  }
  return false;
}

bool page_flow::write_map(byte_sink& sink) const {
  if (offered() == nullptr) return true;
  for (std::size_t page = 0; page < rom_page_count; ++page) {
    const std::size_t loaded = run_.image->coverage.kept_in_page(page);
    const std::size_t fixed = fixed_bytes_in_page(page);
    const std::size_t room = rom_page_size - fixed;
    const number_text from = address_digits(page * rom_page_size);
    const number_text to = address_digits(page * rom_page_size + 255);
    if (!write_text(sink, loaded == room ? "loaded"
                          : loaded > 0   ? "partly"
                                         : "fill") ||
        !write_text(sink, "\t") || !write_text(sink, from.view()) ||
        !write_text(sink, "\t") || !write_text(sink, from.view()) ||
        !write_text(sink, "H-") || !write_text(sink, to.view()) ||
        !write_text(sink, "H: ") || !write_count(sink, loaded) ||
        !write_text(sink, " of ") || !write_count(sink, room) ||
        !write_text(sink, " bytes loaded"))
      return false;
    if (fixed > 0 &&
        !(write_text(sink, ", and the ") && write_count(sink, fixed) &&
          write_text(sink, " fixed bytes at 0001H-0004H")))
      return false;
    if (!write_text(sink, "\n")) return false;
  }
  return true;
}

const rom_image* page_flow::offered() const {
  return run_.state == page_state::built || run_.state == page_state::noted
             ? &run_.image->image
             : nullptr;
}

bool page_flow::write_crc32(byte_sink& sink) const {
  return offered() == nullptr ||
         write_text(sink, digits_of(run_.image->crc32, 16, 8).view());
}

bool page_flow::write_sha1(byte_sink& sink) const {
  if (offered() == nullptr) return true;
  for (const std::uint8_t byte : run_.image->sha1)
    if (!write_text(sink, digits_of(byte, 16, 2).view())) return false;
  return true;
}

}  // namespace vanto
