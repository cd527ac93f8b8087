// Test-only writer of the bitstream and flux containers, from a disk's
// sectors: each track laid out as a floppy controller formats it (IBM
// gaps, sync bytes, ID and data fields with their CRCs), in MFM or FM,
// as cells of 2 us (FM's own cells taken as two each, the first empty);
// then the cells written as HFE (revision 1, or v3 with opcodes among
// them) or as SCP flux, a revolution or more, with the damage a real
// capture meets: noise over a stretch of a revolution, a drive turning
// faster or slower, a weak bit that reads otherwise on each revolution.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "disk_containers.h"
#include "disk_image.h"
#include "disk_writer.h"

namespace vanto::testing {

// One cell an element, 0 or 1.
using cell_vector = std::vector<std::uint8_t>;

// 200 ms at 2 us a cell: a track of a 300 rpm drive.
inline constexpr std::size_t revolution_cells = 100000;

class track_encoder {
 public:
  explicit track_encoder(bool mfm) : mfm_(mfm) {}
  void byte(std::uint8_t data, std::size_t count = 1) {
    for (std::size_t n = 0; n < count; ++n)
      for (int bit = 7; bit >= 0; --bit) {
        const std::uint8_t d = (data >> bit) & 1;
        if (mfm_) {
          put(previous_ == 0 && d == 0 ? 1 : 0);
          put(d);
        } else {
          put(1);
          put(d);
        }
        previous_ = d;
      }
  }
  // An FM byte with clock C7H: the address marks.
  void fm_mark(std::uint8_t data) {
    for (int bit = 7; bit >= 0; --bit) {
      put((0xC7 >> bit) & 1);
      put((data >> bit) & 1);
    }
    previous_ = data & 1;
  }
  // A1H with its clock between bits 4 and 5 missing.
  void mfm_sync() {
    for (int bit = 15; bit >= 0; --bit) put((0x4489 >> bit) & 1);
    previous_ = 1;
  }
  std::size_t size() const { return cells_.size(); }
  cell_vector& cells() { return cells_; }

 private:
  void put(std::uint8_t cell) {
    if (!mfm_) cells_.push_back(0);
    cells_.push_back(cell);
  }
  bool mfm_;
  std::uint8_t previous_ = 0;
  cell_vector cells_;
};

struct track_layout {
  std::size_t cells = revolution_cells;  // fewer for small seeds
  std::size_t gap3 = 0;                  // 0: 16 (MFM) or 10 (FM) bytes
  // Where each sector's first data byte lies, cell by cell, for the tests
  // that damage one: (id, cell).
  std::vector<std::pair<std::uint8_t, std::size_t>>* data_cells = nullptr;
};

// The cells of one track of `disk` at `cylinder` and `side`, padded with
// gap bytes to a whole revolution; an unformatted track is all zero.
inline cell_vector encode_track(const test_disk& disk, std::size_t cylinder,
                                std::size_t side,
                                const track_layout& layout = {}) {
  const bool mfm = disk.double_density;
  track_encoder out(mfm);
  const std::uint8_t gap = mfm ? 0x4E : 0xFF;
  const std::uint16_t preset = mfm ? 0xCDB4 : 0xFFFF;
  bool any = false;
  out.byte(gap, mfm ? 40 : 16);
  for (const test_sector& sector : disk.sectors) {
    if (sector.cylinder != cylinder || sector.side != side) continue;
    any = true;
    const auto field = [&](std::uint8_t mark, const disk_bytes& field_bytes,
                           bool spoil) {
      out.byte(0x00, mfm ? 12 : 6);
      if (mfm) {
        for (int i = 0; i < 3; ++i) out.mfm_sync();
        out.byte(mark);
      } else {
        out.fm_mark(mark);
      }
      for (const std::uint8_t b : field_bytes) out.byte(b);
      disk_bytes covered{mark};
      covered.insert(covered.end(), field_bytes.begin(), field_bytes.end());
      std::uint16_t crc = floppy_crc(preset, covered.data(), covered.size());
      if (spoil) crc = static_cast<std::uint16_t>(crc ^ 0x5A5A);
      out.byte(static_cast<std::uint8_t>(crc >> 8));
      out.byte(static_cast<std::uint8_t>(crc & 0xFF));
    };
    field(0xFE,
          {sector.id_cylinder_byte(), sector.id_side_byte(), sector.id,
           size_code(sector.data.size())},
          sector.bad_id_crc);
    out.byte(gap, mfm ? 22 : 11);
    if (layout.data_cells != nullptr)
      layout.data_cells->push_back(
          {sector.id, out.size() + (mfm ? 12 * 16 + 64 : 7 * 32)});
    field(sector.mark, sector.data, sector.bad_data_crc);
    out.byte(gap, layout.gap3 != 0 ? layout.gap3 : mfm ? 16 : 10);
  }
  if (!any) return cell_vector(layout.cells, 0);
  while (out.size() < layout.cells) out.byte(gap);
  out.cells().resize(std::max(layout.cells, out.size()));
  return out.cells();
}

inline std::uint8_t packed_byte(const cell_vector& cells, std::size_t at) {
  std::uint8_t byte = 0;
  for (std::size_t bit = 0; bit < 8 && at + bit < cells.size(); ++bit)
    byte = static_cast<std::uint8_t>(byte | cells[at + bit] << bit);
  return byte;
}

// --- HFE -------------------------------------------------------------

struct hfe_options {
  bool v3 = false;  // HXCHFEV3, with a NOP, an index and a bit rate opcode
                    // before each side's cells and a skip of 3 cells after
                    // its first 64 bytes
  std::size_t tracks = 0;  // 0: the disk's cylinders; more are unformatted
  std::uint8_t encoding = 0xFF;  // 0xFF: MFM (0) or FM (2) as the disk is
  std::size_t track_cells = revolution_cells;
  // v3: a weak byte (the opcode 2FH, cells that read otherwise each time)
  // in the data of sector `weak_sector` of track `weak_track`, side 0.
  int weak_track = -1;
  std::uint8_t weak_sector = 0;
};

inline disk_bytes write_hfe(const test_disk& disk, const hfe_options& options) {
  const std::size_t tracks =
      options.tracks != 0 ? options.tracks : disk.cylinders;
  disk_bytes image(1024, 0xFF);
  const char* signature = options.v3 ? "HXCHFEV3" : "HXCPICFE";
  std::copy_n(signature, 8, image.begin());
  image[8] = 0;
  image[9] = static_cast<std::uint8_t>(tracks);
  image[10] = static_cast<std::uint8_t>(disk.sides);
  image[11] = options.encoding != 0xFF ? options.encoding
              : disk.double_density    ? 0
                                       : 2;
  image[12] = 250;
  image[13] = 0;
  image[14] = 0x2C;  // 300 rpm
  image[15] = 0x01;
  image[16] = 0x07;  // a generic Shugart drive, double density
  image[17] = 0;
  image[18] = 1;  // the track list in block 1
  image[19] = 0;
  image[20] = 0xFF;
  image[21] = 0xFF;
  for (std::size_t track = 0; track < tracks; ++track) {
    std::vector<disk_bytes> sides;
    for (std::size_t side = 0; side < disk.sides; ++side) {
      std::vector<std::pair<std::uint8_t, std::size_t>> data_cells;
      track_layout layout;
      layout.cells = options.track_cells;
      layout.data_cells = &data_cells;
      const cell_vector cells = encode_track(disk, track, side, layout);
      std::size_t weak_at = cells.size();
      if (options.v3 && side == 0 &&
          static_cast<int>(track) == options.weak_track)
        for (const auto& [id, at] : data_cells)
          if (id == options.weak_sector) weak_at = at + 16 * 16;
      disk_bytes side_bytes;
      if (options.v3) side_bytes = {0x0F, 0x8F, 0x4F, 0xFA};
      std::size_t at = 0;
      for (; at < cells.size(); at += 8) {
        if (options.v3 && at == 64 * 8) {
          // Skip the first 3 cells of the next byte: they are not the
          // track's; its other 5 are.
          side_bytes.push_back(0xCF);
          side_bytes.push_back(0xC0);  // 3, its bits in the cells' order
          side_bytes.push_back(
              static_cast<std::uint8_t>(0x05 | packed_byte(cells, at) << 3));
          at += 5;
          side_bytes.push_back(packed_byte(cells, at));
          continue;
        }
        if (at >= weak_at) {
          side_bytes.push_back(0x2F);
          weak_at = cells.size();
          continue;
        }
        side_bytes.push_back(packed_byte(cells, at));
      }
      sides.push_back(side_bytes);
    }
    std::size_t length = 0;
    for (const auto& side : sides) length = std::max(length, side.size());
    length = (length + 255) / 256 * 256;
    const std::size_t start = image.size();
    image.resize(start + length * 2, 0);
    for (std::size_t side = 0; side < 2; ++side)
      for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t byte = side < sides.size() && i < sides[side].size()
                                      ? sides[side][i]
                                      : 0x00;
        image[start + i / 256 * 512 + side * 256 + i % 256] = byte;
      }
    image[512 + 4 * track] = static_cast<std::uint8_t>(start / 512);
    image[512 + 4 * track + 1] = static_cast<std::uint8_t>(start / 512 >> 8);
    image[512 + 4 * track + 2] = static_cast<std::uint8_t>(length * 2);
    image[512 + 4 * track + 3] = static_cast<std::uint8_t>(length * 2 >> 8);
  }
  return image;
}

// --- SCP -------------------------------------------------------------

// What happens to one revolution of every track as it is captured.
struct revolution_damage {
  double speed = 1.0;     // the drive's speed: 1.03 turns 3 % fast
  bool noise = false;     // random flux over the data of `sector`
  bool weak_bit = false;  // a data cell of `sector` read 3/4 of a cell late
  int sector = -1;        // -1: every sector of the track
  int track = -1;         // -1: every track
};

struct scp_options {
  std::size_t revolutions = 2;
  std::vector<revolution_damage> damage;  // by revolution; none past it
  std::uint8_t flags = 0x03;  // index, 96 tpi: what a peer reader wants
  std::size_t tracks = 0;     // 0: the disk's cylinders
  unsigned jitter = 4;        // ticks of random jitter either way
  std::uint32_t seed = 1;
  std::size_t track_cells = revolution_cells;
};

inline disk_bytes write_scp(const test_disk& disk, const scp_options& options) {
  const std::size_t tracks =
      options.tracks != 0 ? options.tracks : disk.cylinders;
  const std::size_t entries = tracks * 2;
  disk_bytes image(16 + 168 * 4, 0);
  image[0] = 'S';
  image[1] = 'C';
  image[2] = 'P';
  image[3] = 0x19;
  image[4] = 0x80;  // other
  image[5] = static_cast<std::uint8_t>(options.revolutions);
  image[6] = 0;
  image[7] = static_cast<std::uint8_t>(entries - (disk.sides == 1 ? 2 : 1));
  image[8] = options.flags;
  image[9] = 0;
  image[10] = disk.sides == 1 ? 1 : 0;
  image[11] = 0;
  std::mt19937 random(options.seed);
  const auto put32 = [&](std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
      image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  for (std::size_t track = 0; track < tracks; ++track)
    for (std::size_t side = 0; side < disk.sides; ++side) {
      std::vector<std::pair<std::uint8_t, std::size_t>> data_cells;
      track_layout layout;
      layout.cells = options.track_cells;
      layout.data_cells = &data_cells;
      const cell_vector cells = encode_track(disk, track, side, layout);
      const std::size_t index = track * 2 + side;
      const std::size_t start = image.size();
      put32(16 + 4 * index, static_cast<std::uint32_t>(start));
      image.resize(start + 4 + 12 * options.revolutions, 0);
      image[start] = 'T';
      image[start + 1] = 'R';
      image[start + 2] = 'K';
      image[start + 3] = static_cast<std::uint8_t>(index);
      for (std::size_t r = 0; r < options.revolutions; ++r) {
        const revolution_damage damage =
            r < options.damage.size() ? options.damage[r] : revolution_damage{};
        const auto damaged = [&](std::size_t cell, std::size_t span) {
          if (damage.track >= 0 &&
              static_cast<std::size_t>(damage.track) != track)
            return false;
          for (const auto& [id, at] : data_cells)
            if ((damage.sector < 0 || damage.sector == id) && cell >= at &&
                cell < at + span)
              return true;
          return false;
        };
        // The weak bit: the first data cell that holds flux (MFM's every
        // second cell, FM's every fourth as it is stored twice over).
        std::size_t weak_cell = cells.size();
        for (const auto& [id, at] : data_cells) {
          if (!damage.weak_bit || !damaged(at, 1)) continue;
          const std::size_t step = disk.double_density ? 2 : 4;
          for (std::size_t i = at + step - 1; i < cells.size(); i += step)
            if (cells[i] != 0) {
              weak_cell = std::min(weak_cell, i);
              break;
            }
        }
        std::vector<std::uint32_t> flux;
        double time = 0, last = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
          time += 80.0 / damage.speed;
          if (damage.noise && damaged(i, 2048)) {
            if (random() % 3 == 0) {
              flux.push_back(static_cast<std::uint32_t>(time - last));
              last = time;
            }
            continue;
          }
          if (cells[i] == 0) continue;
          double at =
              time + (static_cast<int>(random() % (2 * options.jitter + 1)) -
                      static_cast<int>(options.jitter));
          if (i == weak_cell) at += 60.0 / damage.speed;
          flux.push_back(static_cast<std::uint32_t>(at - last));
          last = at;
        }
        const std::size_t data = image.size();
        put32(start + 4 + 12 * r, static_cast<std::uint32_t>(last));
        put32(start + 12 + 12 * r, static_cast<std::uint32_t>(data - start));
        for (std::uint32_t interval : flux) {
          if (interval == 0) interval = 1;
          while (interval > 0xFFFF) {
            image.push_back(0);
            image.push_back(0);
            interval -= 0x10000;
          }
          image.push_back(static_cast<std::uint8_t>(interval >> 8));
          image.push_back(static_cast<std::uint8_t>(interval & 0xFF));
        }
        put32(start + 8 + 12 * r,
              static_cast<std::uint32_t>((image.size() - data) / 2));
      }
    }
  std::uint32_t sum = 0;
  for (std::size_t i = 16; i < image.size(); ++i) sum += image[i];
  put32(12, sum);
  return image;
}

// The sectors of a DMK image as its reader indexes them, to write again in
// another container.
inline test_disk disk_from_dmk(const disk_bytes& image) {
  struct collector final : sector_visitor {
    const disk_bytes* image = nullptr;
    test_disk disk;
    void visit(const sector_record& record) override {
      if (!record.id_readable || !record.has_data) return;
      test_sector sector;
      sector.cylinder = record.track_cylinder;
      sector.side = record.track_side;
      sector.id = record.id;
      sector.id_cylinder = record.id_cylinder;
      sector.id_side = record.id_side;
      sector.mark = record.mark;
      const std::size_t size = std::size_t{128} << record.size_code;
      for (std::size_t i = 0; i < size; ++i)
        sector.data.push_back((*image)[record.data + i * record.stride]);
      sector.bad_data_crc =
          !dmk_data_crc_good(image->data() + record.data - record.stride, size,
                             record.stride, record.double_density);
      disk.double_density = record.double_density;
      disk.cylinders = std::max(disk.cylinders, sector.cylinder + 1);
      disk.sides = std::max(disk.sides, sector.side + 1);
      disk.sectors.push_back(sector);
    }
  } collected;
  collected.image = &image;
  container_shape shape;
  read_dmk(image.data(), image.size(), shape, collected);
  return collected.disk;
}

}  // namespace vanto::testing
