// Test-only writer of TRS-80 disk images: a disk as a set of sectors, laid
// out with an LDOS-family directory as LS-DOS formats and fills one, and
// written in each container (DMK single and double density, one and two
// sides, single density stored once or twice; JV1; JV3 with free headers
// and a second header block; IMD, sectors whole or compressed, with
// cylinder and head maps where IDs differ from their place; raw dumps). Faults
// are set on the disk or in the writer's options, so that a test shows the one
// fault it is about.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "disk_image.h"

namespace vanto::testing {

using disk_bytes = std::vector<std::uint8_t>;

struct test_sector {
  std::size_t cylinder = 0;
  std::size_t side = 0;
  std::uint8_t id = 0;
  std::uint8_t mark = 0xFB;
  disk_bytes data;            // 128 << n bytes
  bool bad_data_crc = false;  // stored CRC wrong (DMK), flag 08H (JV3)
  bool bad_id_crc = false;    // DMK only
  // What its ID field says, where that is not its place (DMK, IMD): -1
  // for the place's own.
  int id_cylinder = -1;
  int id_side = -1;
  std::uint8_t id_cylinder_byte() const {
    return static_cast<std::uint8_t>(
        id_cylinder < 0 ? cylinder : static_cast<std::size_t>(id_cylinder));
  }
  std::uint8_t id_side_byte() const {
    return static_cast<std::uint8_t>(
        id_side < 0 ? side : static_cast<std::size_t>(id_side));
  }
};

struct test_disk {
  std::size_t cylinders = 0;
  std::size_t sides = 1;
  bool double_density = false;
  std::vector<test_sector> sectors;  // in the order a track holds them

  test_sector* find(std::size_t cylinder, std::size_t side, std::uint8_t id) {
    return const_cast<test_sector*>(
        std::as_const(*this).find(cylinder, side, id));
  }
  const test_sector* find(std::size_t cylinder, std::size_t side,
                          std::uint8_t id) const {
    for (auto& sector : sectors)
      if (sector.cylinder == cylinder && sector.side == side && sector.id == id)
        return &sector;
    return nullptr;
  }
};

// A blank formatted disk: ids from `first_id`, all sectors of `size` bytes
// filled with E5H, as FORMAT leaves them.
inline test_disk formatted_disk(std::size_t cylinders, std::size_t sides,
                                std::size_t per_track, bool double_density,
                                std::uint8_t first_id = 0,
                                std::size_t size = 256) {
  test_disk disk;
  disk.cylinders = cylinders;
  disk.sides = sides;
  disk.double_density = double_density;
  for (std::size_t c = 0; c < cylinders; ++c)
    for (std::size_t s = 0; s < sides; ++s)
      for (std::size_t i = 0; i < per_track; ++i)
        disk.sectors.push_back({c, s, static_cast<std::uint8_t>(first_id + i),
                                0xFB, disk_bytes(size, 0xE5), false, false});
  return disk;
}

inline std::uint8_t size_code(std::size_t size) {
  return size == 128 ? 0 : size == 256 ? 1 : size == 512 ? 2 : 3;
}

// --- DMK ---------------------------------------------------------------

struct dmk_options {
  bool single_stored_flag = false;       // option 40H: SD bytes once
  bool ignore_density_flag = false;      // option 80H: SD bytes once
  bool single_stored_unflagged = false;  // SD once with no flag (trap)
  std::size_t header_sides = 0;          // 0: the disk's
  std::size_t track_length = 0x1900;
  std::size_t tracks_cut = 0;  // track records missing at the end
};

inline disk_bytes write_dmk(const test_disk& disk, const dmk_options& options) {
  const std::size_t sides =
      options.header_sides != 0 ? options.header_sides : disk.sides;
  const bool once = options.single_stored_flag || options.ignore_density_flag ||
                    options.single_stored_unflagged;
  disk_bytes image(16, 0);
  image[1] = static_cast<std::uint8_t>(disk.cylinders);
  image[2] = static_cast<std::uint8_t>(options.track_length & 0xFF);
  image[3] = static_cast<std::uint8_t>(options.track_length >> 8);
  image[4] = static_cast<std::uint8_t>(
      (sides == 1 ? 0x10 : 0) | (options.single_stored_flag ? 0x40 : 0) |
      (options.ignore_density_flag ? 0x80 : 0));
  const bool dd = disk.double_density;
  const std::size_t copies = (dd || once) ? 1 : 2;
  const std::uint16_t preset = dd ? 0xCDB4 : 0xFFFF;
  for (std::size_t c = 0; c < disk.cylinders; ++c)
    for (std::size_t s = 0; s < sides; ++s) {
      disk_bytes track(options.track_length, dd ? 0x4E : 0xFF);
      std::fill(track.begin(), track.begin() + 128, 0);
      std::size_t at = 128;
      std::size_t pointers = 0;
      const auto put = [&](std::uint8_t value, std::size_t count = 1) {
        for (std::size_t i = 0; i < count * copies; ++i) track.at(at++) = value;
      };
      const auto put_crc = [&](std::size_t from, std::size_t count,
                               bool spoil) {
        std::uint16_t crc =
            floppy_crc(preset, track.data() + from, count, copies);
        if (spoil) crc = static_cast<std::uint16_t>(crc ^ 0x5A5A);
        put(static_cast<std::uint8_t>(crc >> 8));
        put(static_cast<std::uint8_t>(crc & 0xFF));
      };
      put(dd ? 0x4E : 0xFF, dd ? 32 : 16);
      for (const auto& sector : disk.sectors) {
        if (sector.cylinder != c || sector.side != s) continue;
        put(0x00, dd ? 12 : 6);
        if (dd) put(0xA1, 3);
        const std::size_t id = at;
        const std::size_t pointer = id | (dd ? 0x8000 : 0);
        track[2 * pointers] = static_cast<std::uint8_t>(pointer & 0xFF);
        track[2 * pointers + 1] = static_cast<std::uint8_t>(pointer >> 8);
        ++pointers;
        put(0xFE);
        put(sector.id_cylinder_byte());
        put(sector.id_side_byte());
        put(sector.id);
        put(size_code(sector.data.size()));
        put_crc(id, 5, sector.bad_id_crc);
        put(dd ? 0x4E : 0xFF, dd ? 22 : 11);
        put(0x00, dd ? 12 : 6);
        if (dd) put(0xA1, 3);
        const std::size_t mark = at;
        put(sector.mark);
        for (const std::uint8_t b : sector.data) put(b);
        put_crc(mark, sector.data.size() + 1, sector.bad_data_crc);
        put(dd ? 0x4E : 0xFF, dd ? 24 : 12);
      }
      image.insert(image.end(), track.begin(), track.end());
    }
  image.resize(image.size() - options.tracks_cut * options.track_length);
  return image;
}

// --- JV1 ---------------------------------------------------------------

inline disk_bytes write_jv1(const test_disk& disk) {
  disk_bytes image(disk.cylinders * 10 * 256, 0xE5);
  for (const auto& sector : disk.sectors)
    std::copy(sector.data.begin(), sector.data.end(),
              image.begin() + static_cast<std::ptrdiff_t>(
                                  (sector.cylinder * 10 + sector.id) * 256));
  return image;
}

// --- JV3 ---------------------------------------------------------------

struct jv3_options {
  // Free headers, each owning a slot of 128 bytes, put in after every
  // `free_every` sectors (0: none).
  std::size_t free_every = 0;
  // Start a second header block after this many sectors (0: one block).
  // The rest of the first block's headers are free and own 128-byte slots.
  std::size_t second_block_after = 0;
};

inline disk_bytes write_jv3(const test_disk& disk, const jv3_options& options) {
  constexpr std::size_t headers = 2901;
  disk_bytes image;
  std::size_t block_start = 0;
  std::size_t used = 0;  // headers used in this block
  const auto start_block = [&] {
    block_start = image.size();
    image.resize(image.size() + headers * 3 + 1, 0xFF);
    used = 0;
  };
  const auto add_header = [&](std::uint8_t track, std::uint8_t id,
                              std::uint8_t flags, const disk_bytes& data) {
    std::uint8_t* header = image.data() + block_start + used * 3;
    header[0] = track;
    header[1] = id;
    header[2] = flags;
    ++used;
    image.insert(image.end(), data.begin(), data.end());
  };
  const auto add_free = [&] {
    add_header(0xFF, 0xFF, 0xFE, disk_bytes(128, 0x00));
  };
  start_block();
  std::size_t written = 0;
  for (const auto& sector : disk.sectors) {
    if (options.second_block_after != 0 &&
        written == options.second_block_after) {
      while (used < headers) add_free();
      start_block();
    }
    const std::size_t size = sector.data.size();
    const std::uint8_t code = size == 256    ? 0
                              : size == 128  ? 1
                              : size == 1024 ? 2
                                             : 3;
    std::uint8_t mark_bits = 0;
    if (disk.double_density)
      mark_bits = sector.mark == 0xF8 ? 0x20 : 0x00;
    else
      mark_bits = sector.mark == 0xFA   ? 0x20
                  : sector.mark == 0xF9 ? 0x40
                  : sector.mark == 0xF8 ? 0x60
                                        : 0x00;
    const std::uint8_t flags =
        static_cast<std::uint8_t>((disk.double_density ? 0x80 : 0) | mark_bits |
                                  (sector.side == 1 ? 0x10 : 0) |
                                  (sector.bad_data_crc ? 0x08 : 0) | code);
    add_header(static_cast<std::uint8_t>(sector.cylinder), sector.id, flags,
               sector.data);
    ++written;
    if (options.free_every != 0 && written % options.free_every == 0 &&
        used < headers - 1)
      add_free();
  }
  return image;
}

// --- IMD ---------------------------------------------------------------

struct imd_options {
  bool compress = true;  // a sector of one repeated byte as that byte
};

inline disk_bytes write_imd(const test_disk& disk, const imd_options& options) {
  const std::string text =
      "IMD 1.18: 25/12/2026 12:00:00\r\nwritten by the tests\r\n";
  disk_bytes image(text.begin(), text.end());
  image.push_back(0x1A);
  for (std::size_t c = 0; c < disk.cylinders; ++c)
    for (std::size_t s = 0; s < disk.sides; ++s) {
      std::vector<const test_sector*> track;
      for (const auto& sector : disk.sectors)
        if (sector.cylinder == c && sector.side == s) track.push_back(&sector);
      if (track.empty()) continue;
      bool cylinder_map = false;
      bool head_map = false;
      for (const test_sector* sector : track) {
        cylinder_map = cylinder_map || sector->id_cylinder_byte() != c;
        head_map = head_map || sector->id_side_byte() != s;
      }
      image.push_back(disk.double_density ? 5 : 2);
      image.push_back(static_cast<std::uint8_t>(c));
      image.push_back(static_cast<std::uint8_t>(s | (cylinder_map ? 0x80 : 0) |
                                                (head_map ? 0x40 : 0)));
      image.push_back(static_cast<std::uint8_t>(track.size()));
      image.push_back(size_code(track.front()->data.size()));
      for (const test_sector* sector : track) image.push_back(sector->id);
      if (cylinder_map)
        for (const test_sector* sector : track)
          image.push_back(sector->id_cylinder_byte());
      if (head_map)
        for (const test_sector* sector : track)
          image.push_back(sector->id_side_byte());
      for (const test_sector* sector : track) {
        const disk_bytes& data = sector->data;
        const bool same = std::all_of(data.begin(), data.end(),
                                      [&](auto b) { return b == data[0]; });
        const bool compressed = options.compress && same;
        image.push_back(static_cast<std::uint8_t>(
            1 + (compressed ? 1 : 0) + (sector->mark == 0xF8 ? 2 : 0) +
            (sector->bad_data_crc ? 4 : 0)));
        if (compressed)
          image.push_back(data[0]);
        else
          image.insert(image.end(), data.begin(), data.end());
      }
    }
  return image;
}

// --- Raw sector dumps ------------------------------------------------------

inline disk_bytes write_raw(const test_disk& disk, std::size_t per_track) {
  disk_bytes image(disk.cylinders * disk.sides * per_track * 256, 0xE5);
  for (const auto& sector : disk.sectors)
    std::copy(
        sector.data.begin(), sector.data.end(),
        image.begin() +
            static_cast<std::ptrdiff_t>(
                ((sector.cylinder * disk.sides + sector.side) * per_track +
                 sector.id) *
                256));
  return image;
}

// --- The LDOS-family directory -------------------------------------------

struct test_file {
  std::string name;       // up to 8
  std::string extension;  // up to 3
  disk_bytes content;
  std::uint8_t attributes = 0;  // besides in-use
  // Granule runs (first absolute granule, count) to put it in; empty: the
  // next free granules, one run.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
};

struct ldos_layout {
  std::size_t cylinders = 40;
  std::size_t sides = 1;
  std::size_t per_track = 10;
  std::size_t per_granule = 5;
  bool double_density = false;
  std::size_t directory_cylinder = 17;
  std::uint8_t version = 0x62;
  bool granule_field_zero = false;  // GAT+CDH bits 0-2 = 0, as some tools
  bool sides_bit = true;            // GAT+CDH bit 5 as the sides say
  bool boot_sector = true;          // 00 FE dd on cylinder 0
  std::uint8_t directory_mark = 0xF8;
  std::uint8_t first_id = 0;
};

// The hash that the HIT keeps of an entry's name and extension.
inline std::uint8_t name_hash(const std::uint8_t* name11) {
  unsigned h = 0;
  for (std::size_t i = 0; i < 11; ++i) {
    h ^= name11[i];
    h = ((h << 1) | (h >> 7)) & 0xFF;
  }
  return static_cast<std::uint8_t>(h == 0 ? 1 : h);
}

// Lays out the disk: boot sector, directory cylinder (GAT, HIT, entries),
// and each file in its granules, in primary and extension entries of four
// extents each. Entries take codes in DIR's order from 02H on (00H and 01H
// are BOOT/SYS's and DIR/SYS's on a system disk).
class ldos_disk {
 public:
  explicit ldos_disk(const ldos_layout& layout)
      : layout_(layout),
        disk_(formatted_disk(layout.cylinders, layout.sides, layout.per_track,
                             layout.double_density, layout.first_id)) {
    gpc_ = layout.per_track / layout.per_granule * layout.sides;
    used_.assign(layout.cylinders * gpc_, false);
    for (std::size_t g = 0; g < gpc_; ++g) {
      used_[layout.directory_cylinder * gpc_ + g] = true;
      used_[g] = true;  // the boot track
    }
    records_ = std::min<std::size_t>(32, layout.per_track * layout.sides - 2);
    entries_.assign(256, disk_bytes(32, 0));
  }

  std::size_t granules_per_cylinder() const { return gpc_; }
  std::size_t record_sectors() const { return records_; }

  // Entry code of the n-th entry in DIR's order.
  std::uint8_t entry_code(std::size_t n) const {
    return static_cast<std::uint8_t>((n / records_) << 5 | (n % records_));
  }

  // Places the file; returns its primary entry's code.
  std::uint8_t add(const test_file& file) {
    auto runs = file.runs;
    const std::size_t sectors = (file.content.size() + 255) / 256;
    const std::size_t granules = std::max<std::size_t>(
        1, (sectors + layout_.per_granule - 1) / layout_.per_granule);
    if (runs.empty()) {
      std::size_t first = 0;
      while (first < used_.size() && !run_free(first, granules)) ++first;
      runs.push_back({first, granules});
    }
    for (const auto& [first, count] : runs)
      for (std::size_t g = first; g < first + count && g < used_.size(); ++g)
        used_[g] = true;
    write_content(file.content, runs);
    std::vector<disk_bytes> extents;
    for (const auto& [first, count] : runs)
      extents.push_back(
          {static_cast<std::uint8_t>(first / gpc_),
           static_cast<std::uint8_t>((first % gpc_) << 5 | (count - 1))});
    const std::uint8_t primary = take_entry();
    disk_bytes& entry = entries_[primary];
    entry[0] = static_cast<std::uint8_t>(0x10 | file.attributes);
    entry[3] = static_cast<std::uint8_t>(file.content.size() % 256);
    std::string padded = file.name;
    padded.resize(8, ' ');
    std::string extension = file.extension;
    extension.resize(3, ' ');
    padded += extension;
    std::copy(padded.begin(), padded.end(), entry.begin() + 5);
    const std::size_t ending = (file.content.size() + 255) / 256;
    entry[20] = static_cast<std::uint8_t>(ending & 0xFF);
    entry[21] = static_cast<std::uint8_t>(ending >> 8);
    hashes_[primary] = name_hash(entry.data() + 5);
    std::uint8_t current = primary;
    std::size_t slot = 0;
    for (std::size_t i = 0; i < extents.size(); ++i) {
      if (slot == 4) {
        const std::uint8_t next = take_entry();
        entries_[current][30] = 0xFE;
        entries_[current][31] = next;
        entries_[next][0] = 0x90;
        entries_[next][1] = current;
        hashes_[next] = hashes_[primary];
        current = next;
        slot = 0;
      }
      entries_[current][22 + 2 * slot] = extents[i][0];
      entries_[current][23 + 2 * slot] = extents[i][1];
      ++slot;
    }
    for (; slot < 5; ++slot) {
      entries_[current][22 + 2 * slot] = 0xFF;
      entries_[current][23 + 2 * slot] = 0xFF;
    }
    return primary;
  }

  // The entry with code `code`, to spoil on purpose before writing.
  disk_bytes& entry(std::uint8_t code) { return entries_[code]; }

  // The disk with its boot sector, GAT, HIT and entries written.
  test_disk finish() {
    test_disk disk = disk_;
    const std::size_t dc = layout_.directory_cylinder;
    const std::uint8_t first = layout_.first_id;
    if (layout_.boot_sector) {
      auto& boot = disk.find(0, 0, first)->data;
      boot[0] = 0x00;
      boot[1] = 0xFE;
      boot[2] = static_cast<std::uint8_t>(dc);
    }
    for (auto& sector : disk.sectors)
      if (sector.cylinder == dc) sector.mark = layout_.directory_mark;
    disk_bytes gat(256, 0xFF);
    const std::uint8_t above = static_cast<std::uint8_t>(0xFF << gpc_);
    for (std::size_t c = 0; c < 0x60; ++c) {
      std::uint8_t bits = above;
      if (c < layout_.cylinders)
        for (std::size_t g = 0; g < gpc_; ++g)
          if (used_[c * gpc_ + g])
            bits = static_cast<std::uint8_t>(bits | 1u << g);
      gat[c] = c < layout_.cylinders ? bits : 0xFF;
      gat[0x60 + c] = c < layout_.cylinders ? above : 0xFF;
    }
    gat[0xCB] = layout_.version;
    gat[0xCC] = static_cast<std::uint8_t>(layout_.cylinders - 35);
    const std::size_t gpt = layout_.per_track / layout_.per_granule;
    gat[0xCD] = static_cast<std::uint8_t>(
        (layout_.granule_field_zero ? 0 : gpt - 1) |
        (layout_.sides == 2 && layout_.sides_bit ? 0x20 : 0) |
        (layout_.double_density ? 0x40 : 0));
    std::copy_n("TESTDISK", 8, gat.begin() + 0xD0);
    logical(disk, 0) = gat;
    disk_bytes hit(256, 0);
    for (const auto& [code, hash] : hashes_) hit[code] = hash;
    logical(disk, 1) = hit;
    for (std::size_t s = 0; s < records_; ++s) {
      disk_bytes& sector = logical(disk, s + 2);
      std::fill(sector.begin(), sector.end(), 0);
      for (std::size_t r = 0; r < 8; ++r) {
        const disk_bytes& entry = entries_[(r << 5) | s];
        std::copy(entry.begin(), entry.end(),
                  sector.begin() + 32 * static_cast<std::ptrdiff_t>(r));
      }
    }
    return disk;
  }

 private:
  bool run_free(std::size_t first, std::size_t count) const {
    if (first + count > used_.size()) return false;
    for (std::size_t g = first; g < first + count; ++g)
      if (used_[g]) return false;
    return true;
  }

  std::uint8_t take_entry() { return entry_code(skip_ + next_entry_++); }

  disk_bytes& logical(test_disk& disk, std::size_t logical) {
    const std::size_t side = logical / layout_.per_track;
    const auto id = static_cast<std::uint8_t>(layout_.first_id +
                                              logical % layout_.per_track);
    return disk.find(layout_.directory_cylinder, side, id)->data;
  }

  void write_content(
      const disk_bytes& content,
      const std::vector<std::pair<std::size_t, std::size_t>>& runs) {
    std::size_t at = 0;
    for (const auto& [first, count] : runs)
      for (std::size_t g = first; g < first + count; ++g)
        for (std::size_t k = 0; k < layout_.per_granule; ++k) {
          if (at >= content.size()) return;
          const std::size_t cylinder = g / gpc_;
          const std::size_t logical = (g % gpc_) * layout_.per_granule + k;
          test_sector* sector =
              disk_.find(cylinder, logical / layout_.per_track,
                         static_cast<std::uint8_t>(
                             layout_.first_id + logical % layout_.per_track));
          if (sector == nullptr) return;  // outside the disk on purpose
          const std::size_t count_here =
              std::min<std::size_t>(256, content.size() - at);
          std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(at),
                      count_here, sector->data.begin());
          at += count_here;
        }
  }

  ldos_layout layout_;
  test_disk disk_;
  std::size_t gpc_ = 0;
  std::size_t records_ = 0;
  std::vector<bool> used_;
  std::vector<disk_bytes> entries_;
  std::map<std::uint8_t, std::uint8_t> hashes_;
  std::size_t next_entry_ = 0;
  std::size_t skip_ = 2;  // codes 00H and 01H stay free
};

}  // namespace vanto::testing
