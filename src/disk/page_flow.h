// The page's reading of a chosen file, from its first bytes to what the
// page shows, decided here: what the file is (a load-module file, a disk
// image, a zip, gzip or tar archive), which member or disk file to build
// from, every
// sentence and list, and what is offered. The platform moves bytes in and
// out (the file's pieces, a zip member or a gzip file's stream to
// inflate), and shows the texts.
//
// A choice goes: start, then the file's pieces (each written at
// piece_room, at most piece_limit bytes, then take), then read_end. A pick
// from a list is pick. After each, state() says what to show; inflate
// asks for a member to be inflated, which inflated answers; and while
// wanted() names a range of the file (an SCP file, passed through once for
// its sums, then read by offset), the platform writes those bytes where it
// says and calls ranges_read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_stream.h"
#include "checksums.h"
#include "disk_image.h"
#include "gzip_member.h"
#include "ldos_directory.h"
#include "load_module.h"
#include "range_store.h"
#include "rom_image.h"
#include "tar_archive.h"
#include "text_room.h"
#include "zip_archive.h"

namespace vanto {

// Memory past the flow's own, which the platform owns and may grow: the
// chosen file whole from offset 0 (or an SCP file's store of ranges), an
// inflated member after it.
class page_room {
 public:
  // Room for `size` bytes at `offset`, with what lay below it kept, or
  // null when there is not that much memory.
  virtual std::uint8_t* at(std::size_t offset, std::size_t size) = 0;

 protected:
  ~page_room() = default;
};

// What the flow is handed, as the ROM builder is handed its run_memory:
// the growing room, and a buffer that a file too large to hold whole is
// read through.
struct page_memory {
  page_room& room;
  std::uint8_t* buffer;
  std::size_t buffer_size;
};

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
std::string_view page_state_name(page_state state);

// A zip member or a gzip file's stream to inflate (raw deflate): from `from`,
// `size` bytes, into `to`, at most `limit` bytes, and one more when there are
// more, to say so.
struct inflate_request {
  const std::uint8_t* from = nullptr;
  std::size_t size = 0;
  std::uint8_t* to = nullptr;
  std::size_t limit = 0;
};

// The longest name of a chosen file kept; a member's is kept whole.
inline constexpr std::size_t page_name_capacity = 255;
// A zip or tar archive's members offered in a list: an archive of a disk set
// holds a few, and one of thousands is no one's MODELA.III.
inline constexpr std::size_t listed_members = 100;

class page_flow {
 public:
  explicit page_flow(const page_memory& memory) : memory_(memory) {
    start({}, 0, 1);
  }
  page_flow(const page_flow&) = delete;
  page_flow& operator=(const page_flow&) = delete;

  // Starts over for a file of `file_size` bytes named `name`; `dropped`
  // files came with it.
  void start(std::string_view name, std::size_t file_size, std::size_t dropped);
  // Where the next piece of the file goes, and how many bytes at most.
  std::uint8_t* piece_room();
  std::size_t piece_limit() const;
  // Takes `count` bytes written at piece_room. True when the rest of the
  // file is not needed.
  bool take(std::size_t count);
  // The file's reading ended; `failed`: it could not be read to its end.
  void read_end(bool failed);
  // What state() == inflate asks for, and its answer: `count` bytes, or
  // `failed` (the bytes are no deflate stream, or more follows it).
  const inflate_request& inflate() const { return run_.inflate; }
  void inflated(std::size_t count, bool failed);
  // The bytes of the file wanted next, none when size is 0; and their
  // answer: written, or `failed` (the file could not be read there).
  const file_range& wanted() const;
  void ranges_read(bool failed);
  // Builds from item `index` of the list on show.
  void pick(std::size_t index);

  page_state state() const { return run_.state; }

  // The texts, each a whole: what was read as a chain ("From LD4-631.zip,
  // LD4-631.DSK (DMK, 40 cylinders, one side), MODELA/III (14,587
  // bytes)."), the one line of the result, the refusal (or nothing), the
  // report, the notes.
  bool write_source(byte_sink& sink) const;
  bool write_status(byte_sink& sink) const;
  bool write_problem(byte_sink& sink) const;
  bool write_report(byte_sink& sink) const;
  bool write_note(byte_sink& sink) const;
  // The progress of the read: "Reading MODELA.III:", and "1,024 bytes of
  // 4,096 bytes" once any came.
  bool write_progress_label(byte_sink& sink) const;
  bool write_progress(byte_sink& sink, std::size_t read) const;
  // The list on show (nothing when none is): its heading, the line under
  // it, and each item's name and what it is.
  bool write_list_heading(byte_sink& sink) const;
  bool write_list_note(byte_sink& sink) const;
  std::size_t item_count() const;
  bool write_item_name(byte_sink& sink, std::size_t index) const;
  bool write_item_about(byte_sink& sink, std::size_t index) const;
  // The map, a line a 256-byte page: its class (loaded, partly, fill), a
  // tab, its label, a tab, its description.
  bool write_map(byte_sink& sink) const;
  // The image on offer, or null; its sums in hexadecimal.
  const rom_image* offered() const;
  bool write_crc32(byte_sink& sink) const;
  bool write_sha1(byte_sink& sink) const;

 private:
  enum class file_form : std::uint8_t {
    undecided,
    load_module,
    whole,
    zip,
    flux,  // an SCP file, passed through, then read by offset
  };
  // What an SCP file read by offset does again once its bytes came.
  enum class flux_step : std::uint8_t { open, file };
  // What a zip member or a whole file is, by its contents.
  enum class member_kind : std::uint8_t {
    untold,
    load_module,
    disk_image,
    zip,
    archive,  // a gzip file or a tar archive
    damaged,
    unusable,
    not_told,  // past what the list inflates to tell
    text,
    program,
    mac_data,
    empty,
    other,
  };

  // One image being built: from the file, a member or a disk's file.
  struct build {
    rom_image image{};
    image_coverage coverage;
    load_decoder decoder{image, &coverage};
    fixed_text<512> report;
    fixed_text<512> note;
    sha1_digest sha1{};
    std::uint32_t crc32 = 0;
  };

  struct disk {
    disk_image image;
    ldos_directory directory{image};
  };

  // A part of what was read, for the chain: its name (a view of the
  // file's, the archive's, or its own copy of a disk file's) and detail.
  struct chain_part {
    std::string_view name;
    fixed_text<16> own;
    fixed_text<64> detail;
  };
  static constexpr std::size_t no_part = 3;

  // Why nothing was made, when nothing was: the reader that refused.
  enum class refused_by : std::uint8_t { disk, zip, gzip, tar };
  // Made from what the refusing reader said, and the member it was about.
  struct refusal {
    refusal() = default;
    refusal(const disk_problem& problem) : disk_problem_(problem) {}
    refusal(zip_status status, std::string_view about = {})
        : by(refused_by::zip), zip_problem(status), member(about) {}
    refusal(gzip_status status) : by(refused_by::gzip), gzip_problem(status) {}
    refusal(tar_status status, std::string_view about = {})
        : by(refused_by::tar), tar_problem(status), member(about) {}

    refused_by by = refused_by::disk;
    zip_status zip_problem = zip_status::ok;
    gzip_status gzip_problem = gzip_status::ok;
    tar_status tar_problem = tar_status::ok;
    std::string_view member;
    disk_problem disk_problem_;
  };

  struct run_state {
    fixed_text<page_name_capacity> name;
    std::size_t file_size = 0;
    std::size_t dropped = 1;
    std::uint8_t* room = nullptr;  // the whole file, or null: in pieces
    bool telling_flux = false;     // the first bytes come to the buffer
    std::size_t arrived = 0;
    std::size_t fed = 0;
    file_form form = file_form::undecided;
    page_state state = page_state::reading;

    alignas(build) std::uint8_t build_storage[sizeof(build)];
    build* image = nullptr;
    alignas(disk) std::uint8_t disk_storage[sizeof(disk)];
    disk* disk_ = nullptr;

    std::array<std::uint16_t, listed_members> members{};
    std::array<member_kind, listed_members> kinds{};
    std::size_t member_count = 0;    // files of the archive listed
    std::size_t archive_files = 0;   // and in all
    std::size_t chosen = 0;          // the entry of the member in use
    std::size_t listing_budget = 0;  // bytes the list may still inflate
    std::uint8_t* member_room = nullptr;
    // A gzip file, and a tar archive (the file, or what the gzip holds)
    // whose members are the ones listed, and the one chosen, which holds
    // its name for the chain.
    gzip_member gzip{};
    bool inflating_gzip = false;
    bool members_in_tar = false;
    tar_member tar_chosen{};

    // The list on show: the archive's members, or a disk's files.
    bool listing_members = false;
    std::array<std::uint8_t, ldos_directory::entry_count> files{};
    std::size_t file_count = 0;

    // The inflating asked for: a listed member's head, or a whole member,
    // and whether it is asked again of the member's first deflate stream.
    bool inflating_head = false;
    std::size_t inflating = 0;  // listed index, or entry
    bool asked_again = false;
    inflate_request inflate;

    chain_part parts[3];
    std::size_t part_count = 0;
    std::size_t disk_part = no_part;  // the disk's own part of the chain

    refusal problem;

    // An SCP file: checked as it passes, then read by offset. A file whose
    // head only looked like one is read again whole.
    scp_check flux_check;
    range_store ranges;
    bitstream_shape flux_shape;
    bool flux_opened = false;  // its decoded tracks are kept
    flux_step step = flux_step::open;
    std::size_t step_entry = 0;
    std::size_t flux_rounds = 0;
    file_range again;  // the whole file, read again
  };

  build& new_build();
  chain_part& add_part(std::string_view name);
  std::string_view last_name() const;
  void refuse(const refusal& why);
  void finish(bool read);
  void build_from_bytes(const std::uint8_t* bytes, std::size_t size);
  void build_disk_file(std::size_t entry);
  void open_whole(const std::uint8_t* bytes, std::size_t size);
  void show_disk();
  bool opens_as_zip(const std::uint8_t* bytes, std::size_t size);
  void use_member(const std::uint8_t* bytes, std::size_t size);
  member_kind kind_of(const std::uint8_t* bytes, std::size_t size);
  bool inflate_member(const zip_member& member);
  void take_member(std::size_t entry);
  void next_head(std::size_t from);
  void open_zip(const std::uint8_t* bytes, std::size_t size);
  bool open_packed(const std::uint8_t* bytes, std::size_t size);
  void open_gzip(const std::uint8_t* bytes, std::size_t size);
  void gzip_inflated(std::size_t count, bool failed);
  std::string_view gzip_content_name() const;
  void open_tar(const std::uint8_t* bytes, std::size_t size);
  void take_tar_member(std::size_t entry);
  std::size_t member_size(std::size_t index) const;
  bool write_refusal(byte_sink& sink) const;
  void decide(const std::uint8_t* head, std::size_t count);
  bool take_flux_head(std::size_t count);
  bool take_into_room(std::size_t count);
  std::size_t flux_room_left() const;
  void end_flux_pass();
  void read_whole_again();
  void ask_again();
  bool flux_waiting();
  void flux_round();
  void open_flux();
  bool has_notes() const;
  bool write_origin(byte_sink& sink) const;
  bool write_reading(byte_sink& sink) const;

  page_memory memory_;
  run_state run_;
  // The archives a run reads, each made anew over its bytes where the run
  // opens it: kept apart from run_state, which every start clears, as
  // their tables are the largest part of it.
  zip_archive zip_{nullptr, 0};
  zip_archive inner_{nullptr, 0};  // a member, tried as an archive
  tar_archive tar_{nullptr, 0};
};

}  // namespace vanto
