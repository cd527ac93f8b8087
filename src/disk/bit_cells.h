// A floppy controller's reading of a track, over its cells: the clock and
// data cells of MFM or FM, as an HFE file stores them or as the data
// separator makes them from flux. Cell i is bit i % 8 of byte i / 8, the
// first in time the lowest, as HFE sends them.
//   MFM  three A1H sync bytes with a missing clock (cells 4489H), then the
//        mark: FEH an ID field (cylinder, side, id, size code, CRC), F8H-FBH
//        a data field. Its CRC covers the sync bytes.
//   FM   the marks with clock C7H: FEH an ID, F8H-FBH data. Stored at twice
//        the MFM rate, as HFE files and a separator clocked for MFM have
//        it, each FM cell is two cells, the first empty.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vanto {

struct cell_run {
  const std::uint8_t* cells = nullptr;
  std::size_t count = 0;
  bool at(std::size_t i) const {
    return ((unsigned{cells[i >> 3]} >> (i & 7)) & 1u) != 0;
  }
};

struct decoded_sector {
  std::uint8_t cylinder = 0;  // as its ID field says
  std::uint8_t side = 0;
  std::uint8_t id = 0;
  std::uint8_t size_code = 1;  // 128 << size_code bytes
  bool id_good = false;        // the ID's CRC holds
  bool has_data = false;       // a data field followed it in time
  bool data_good = false;      // and its CRC holds
  bool double_density = false;
  std::uint8_t mark = 0xFB;
  const std::uint8_t* data = nullptr;  // valid only during the call
};

class decoded_sink {
 public:
  virtual void sector(const decoded_sector& sector) = 0;

 protected:
  ~decoded_sink() = default;
};

// Every sector of the track, in MFM or else in FM.
void decode_cells(const cell_run& run, decoded_sink& sink);

// The data separator: flux intervals (16 bits, big-endian; 0 adds 65536
// ticks to the next) into cells, a PLL following the drive's speed from a
// nominal cell of `cell_time` 256ths of a tick. Writes at most `capacity` bytes
// of cells to `out` and returns the cells made.
std::size_t separate_flux(const std::uint8_t* flux, std::size_t count,
                          std::uint32_t cell_time, std::uint8_t* out,
                          std::size_t capacity);

}  // namespace vanto
