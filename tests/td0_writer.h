// Test-only writer of Teledisk TD0 images from a test_disk: the plain form
// and the advanced one (everything after the header compressed by an LZSS
// and adaptive Huffman coder of the tests' own), each sector's data raw,
// as a repeated 2-byte pattern or as run fragments, with an optional
// comment block. Faults are set in the options, one at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "disk_writer.h"
#include "td0_huffman.h"

namespace vanto::testing {

// How a sector's data block is coded.
enum class td0_coding { best, raw, pattern, runs };

struct td0_options {
  bool compressed = false;  // the advanced form ("td")
  td0_coding coding = td0_coding::best;
  std::string comment;  // none when empty
  bool bad_header_crc = false;
  bool bad_track_crc = false;  // the first track's header
  // Sectors whose stored CRC is not that of their data (as a damaged copy
  // would have): the first data sector of the disk.
  bool bad_sector_crc = false;
  std::size_t cut = 0;  // bytes cut off the end of the file
};

// Teledisk's CRC-16: polynomial A097H, MSB first, from 0.
inline std::uint16_t td0_test_crc(const std::uint8_t* data, std::size_t count,
                                  std::uint16_t crc = 0) {
  for (std::size_t i = 0; i < count; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ data[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0xA097
                                                      : crc << 1);
  }
  return crc;
}

// LZSS over a 4 KiB window (copies of 3 to 60 bytes found through hash
// chains) with the adaptive Huffman coding of literals and lengths and the
// fixed code of positions' high bits that Teledisk 2.x reads: the reader's
// own model (td0_huffman.h); the search for copies and the bits written are
// the writer's.
class td0_test_compressor {
 public:
  std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& in) {
    tree_.start();
    bits_.clear();
    std::vector<std::int32_t> head(1 << 15, -1);
    std::vector<std::int32_t> previous(in.size(), -1);
    const auto hash = [&](std::size_t at) {
      return ((in[at] << 10) ^ (in[at + 1] << 5) ^ in[at + 2]) & 0x7FFF;
    };
    const auto remember = [&](std::size_t at) {
      if (at + 2 >= in.size()) return;
      const auto h = static_cast<std::size_t>(hash(at));
      previous[at] = head[h];
      head[h] = static_cast<std::int32_t>(at);
    };
    for (std::size_t at = 0; at < in.size();) {
      std::size_t best = 0;
      std::size_t best_from = 0;
      if (at + 2 < in.size()) {
        std::int32_t from = head[static_cast<std::size_t>(hash(at))];
        for (int tries = 0; from >= 0 && tries < 64;
             ++tries, from = previous[static_cast<std::size_t>(from)]) {
          const auto f = static_cast<std::size_t>(from);
          if (at - f > largest_distance) break;
          std::size_t length = 0;
          while (length < lookahead && at + length < in.size() &&
                 in[f + length] == in[at + length])
            ++length;
          if (length > best) {
            best = length;
            best_from = f;
          }
        }
      }
      if (best >= shortest_copy) {
        put_symbol(256 + best - shortest_copy);
        put_position(at - best_from - 1);
        for (std::size_t i = 0; i < best; ++i) remember(at + i);
        at += best;
      } else {
        put_symbol(in[at]);
        remember(at);
        ++at;
      }
    }
    std::vector<std::uint8_t> out((bits_.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits_.size(); ++i)
      if (bits_[i]) out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    return out;
  }

 private:
  static constexpr std::size_t lookahead = td0_lookahead;
  static constexpr std::size_t shortest_copy = td0_shortest_copy;
  static constexpr std::size_t largest_distance = td0_window_size - lookahead;

  void put_bits(unsigned value, unsigned count) {
    while (count-- > 0) bits_.push_back((value >> count) & 1);
  }

  void put_symbol(std::size_t symbol) {
    std::vector<bool> path;
    for (std::size_t k = tree_.node_of(symbol); k != td0_huffman_tree::root;
         k = tree_.parent(k))
      path.push_back(k - tree_.child(tree_.parent(k)) == 1);
    for (auto bit = path.rbegin(); bit != path.rend(); ++bit)
      bits_.push_back(*bit);
    tree_.count(symbol);
  }

  void put_position(std::size_t position) {
    const auto high = static_cast<unsigned>(position >> 6);
    for (const td0_position_group& group : td0_position_groups)
      if (high >= group.first_value) {
        put_bits(
            (group.first_byte >> (8 - group.length)) + high - group.first_value,
            group.length);
        break;
      }
    put_bits(static_cast<unsigned>(position & 0x3F), 6);
  }

  std::vector<bool> bits_;
  td0_huffman_tree tree_;
};

// Run fragments as Teledisk writes them: repeats of 2 bytes where a pair
// recurs, the rest as literal fragments of up to 255 bytes.
inline disk_bytes td0_runs(const disk_bytes& data) {
  disk_bytes out;
  std::size_t literal_from = 0;
  const auto flush_literal = [&](std::size_t to) {
    while (literal_from < to) {
      const std::size_t count = std::min<std::size_t>(255, to - literal_from);
      out.push_back(0);
      out.push_back(static_cast<std::uint8_t>(count));
      out.insert(out.end(), data.begin() + static_cast<long>(literal_from),
                 data.begin() + static_cast<long>(literal_from + count));
      literal_from += count;
    }
  };
  std::size_t at = 0;
  while (at + 1 < data.size()) {
    std::size_t repeats = 1;
    while (repeats < 255 && at + 2 * repeats + 1 < data.size() &&
           data[at + 2 * repeats] == data[at] &&
           data[at + 2 * repeats + 1] == data[at + 1])
      ++repeats;
    if (repeats < 3) {
      ++at;
      continue;
    }
    flush_literal(at);
    out.push_back(1);
    out.push_back(static_cast<std::uint8_t>(repeats));
    out.push_back(data[at]);
    out.push_back(data[at + 1]);
    at += 2 * repeats;
    literal_from = at;
  }
  flush_literal(data.size());
  return out;
}

inline bool td0_is_pattern(const disk_bytes& data) {
  for (std::size_t i = 2; i < data.size(); ++i)
    if (data[i] != data[i - 2]) return false;
  return true;
}

inline void td0_put_data(disk_bytes& out, const disk_bytes& data,
                         td0_coding coding) {
  if (coding == td0_coding::best)
    coding = td0_is_pattern(data)                  ? td0_coding::pattern
             : td0_runs(data).size() < data.size() ? td0_coding::runs
                                                   : td0_coding::raw;
  disk_bytes block;
  switch (coding) {
    case td0_coding::pattern:
      block = {1, static_cast<std::uint8_t>(data.size() / 2),
               static_cast<std::uint8_t>(data.size() / 2 >> 8), data[0],
               data[1]};
      break;
    case td0_coding::runs:
      block = td0_runs(data);
      block.insert(block.begin(), 2);
      break;
    default:
      block = data;
      block.insert(block.begin(), 0);
      break;
  }
  out.push_back(static_cast<std::uint8_t>(block.size()));
  out.push_back(static_cast<std::uint8_t>(block.size() >> 8));
  out.insert(out.end(), block.begin(), block.end());
}

inline disk_bytes write_td0(const test_disk& disk, const td0_options& options) {
  disk_bytes image = {
      options.compressed ? std::uint8_t{'t'} : std::uint8_t{'T'},
      options.compressed ? std::uint8_t{'d'} : std::uint8_t{'D'}, 0, 0x5A,
      21,  // Teledisk 2.1
      static_cast<std::uint8_t>(disk.double_density ? 0 : 0x80),
      // The drive: a 1.2 MB one for 80 tracks, a 360 KB one for 40, as
      // Teledisk on a PC reads TRS-80 disks (floptool takes a one-sided
      // image of the 720 KB drive for no floppy it knows).
      static_cast<std::uint8_t>(disk.cylinders > 42 ? 2 : 1),
      static_cast<std::uint8_t>(options.comment.empty() ? 0 : 0x80), 0,
      static_cast<std::uint8_t>(disk.sides)};
  std::uint16_t crc = td0_test_crc(image.data(), image.size());
  if (options.bad_header_crc) crc ^= 0x0100;
  image.push_back(static_cast<std::uint8_t>(crc));
  image.push_back(static_cast<std::uint8_t>(crc >> 8));

  disk_bytes body;
  if (!options.comment.empty()) {
    disk_bytes comment = {
        static_cast<std::uint8_t>(options.comment.size()),
        static_cast<std::uint8_t>(options.comment.size() >> 8),
        126,
        11,
        25,
        12,
        0,
        0};
    comment.insert(comment.end(), options.comment.begin(),
                   options.comment.end());
    const std::uint16_t sum = td0_test_crc(comment.data(), comment.size());
    body.push_back(static_cast<std::uint8_t>(sum));
    body.push_back(static_cast<std::uint8_t>(sum >> 8));
    body.insert(body.end(), comment.begin(), comment.end());
  }
  bool first_track = true;
  bool first_data = true;
  for (std::size_t c = 0; c < disk.cylinders; ++c)
    for (std::size_t s = 0; s < disk.sides; ++s) {
      std::vector<const test_sector*> track;
      for (const auto& sector : disk.sectors)
        if (sector.cylinder == c && sector.side == s) track.push_back(&sector);
      if (track.empty()) continue;
      disk_bytes header = {static_cast<std::uint8_t>(track.size()),
                           static_cast<std::uint8_t>(c),
                           static_cast<std::uint8_t>(s)};
      std::uint8_t header_crc =
          static_cast<std::uint8_t>(td0_test_crc(header.data(), 3));
      if (options.bad_track_crc && first_track) header_crc ^= 1;
      first_track = false;
      header.push_back(header_crc);
      body.insert(body.end(), header.begin(), header.end());
      for (const test_sector* sector : track) {
        std::uint8_t data_crc = static_cast<std::uint8_t>(
            td0_test_crc(sector->data.data(), sector->data.size()));
        if (options.bad_sector_crc && first_data) data_crc ^= 0x5A;
        first_data = false;
        const std::uint8_t flags = static_cast<std::uint8_t>(
            (sector->bad_data_crc ? 0x02 : 0) |
            (sector->mark == 0xF8 || sector->mark == 0xFA ? 0x04 : 0));
        body.insert(
            body.end(),
            {sector->id_cylinder_byte(), sector->id_side_byte(), sector->id,
             size_code(sector->data.size()), flags, data_crc});
        td0_put_data(body, sector->data, options.coding);
      }
    }
  body.push_back(0xFF);
  if (options.compressed) {
    body = td0_test_compressor().compress(body);
    // Slack after the last code, as Teledisk's own files end: some readers
    // stop a word early.
    body.insert(body.end(), {0, 0});
  }
  image.insert(image.end(), body.begin(), body.end());
  image.resize(image.size() - std::min(options.cut, image.size()));
  return image;
}

// The sectors a controller finds on `image`, track by track, by every id:
// the disk of another container, to be written as TD0. A sector that
// fails its CRC keeps the flag.
inline test_disk sectors_of(const disk_image& image) {
  test_disk disk;
  disk.cylinders = image.cylinders();
  disk.sides = image.sides();
  disk.double_density = true;
  for (std::size_t c = 0; c < image.cylinders(); ++c)
    for (std::size_t s = 0; s < image.sides(); ++s)
      for (std::size_t id = 0; id < 256; ++id) {
        disk_sector found;
        if (!image.find_sector(c, s, static_cast<std::uint8_t>(id), found) ||
            found.size == 0)
          continue;
        test_sector sector;
        sector.cylinder = c;
        sector.side = s;
        sector.id = static_cast<std::uint8_t>(id);
        sector.mark = found.mark;
        for (std::size_t i = 0; i < found.size; ++i)
          sector.data.push_back(found.at(i));
        sector.bad_data_crc = found.crc_error;
        disk.sectors.push_back(sector);
      }
  return disk;
}

}  // namespace vanto::testing
