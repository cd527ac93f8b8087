#include "bit_cells.h"

#include "disk_image.h"

namespace vanto {

namespace {

// Three A1H bytes whose clock between bits 4 and 5 is missing: no data
// byte has these cells, which is what makes them a mark.
constexpr std::uint64_t mfm_syncs = 0x448944894489;
constexpr std::uint64_t mfm_syncs_mask = 0xFFFFFFFFFFFF;
constexpr std::size_t mfm_sync_cells = 48;
// The controller's CRC after the three sync bytes.
constexpr std::uint16_t crc_after_sync = 0xCDB4;
constexpr std::uint16_t crc_preset = 0xFFFF;
constexpr std::uint8_t id_mark = 0xFE;
constexpr std::size_t id_bytes = 6;  // cylinder, side, id, size code, CRC
constexpr std::size_t cells_per_byte = 16;
// How far after its ID a controller looks for the data mark.
constexpr std::size_t mfm_data_window = 43;
constexpr std::size_t fm_data_window = 30;
constexpr std::size_t largest_field = 1 + 1024 + 2;

// The 16 cells of an FM byte with clock C7H, the first in time highest.
constexpr std::uint16_t fm_mark_cells(std::uint8_t data) {
  unsigned cells = 0;
  for (int bit = 7; bit >= 0; --bit)
    cells = cells << 2 | ((0xC7u >> bit) & 1u) << 1 |
            ((unsigned{data} >> bit) & 1u);
  return static_cast<std::uint16_t>(cells);
}

bool is_data_mark(std::uint8_t mark) { return mark >= 0xF8 && mark <= 0xFB; }

// The mark an FM address mark's cells make, or 0. Every mark's first
// eight cells are F5H: clock bits 1100 and data bits 1111.
std::uint8_t fm_mark(std::uint16_t cells) {
  if ((cells & 0xFF00) != 0xF500) return 0;
  for (unsigned mark = 0xF8; mark <= 0xFE; ++mark)
    if ((is_data_mark(static_cast<std::uint8_t>(mark)) || mark == id_mark) &&
        cells == fm_mark_cells(static_cast<std::uint8_t>(mark)))
      return static_cast<std::uint8_t>(mark);
  return 0;
}

// The stored bytes (eight cells each, the first in time the lowest bit)
// that lie wholly inside the sync bytes' cells: a stretch of MFM cells
// holding two stored bytes that are not among them holds no sync's end
// there, and is passed a byte at a time.
struct stored_byte_set {
  std::uint64_t words[4] = {};
  constexpr bool has(std::uint8_t byte) const {
    return ((words[byte / 64] >> (byte % 64)) & 1u) != 0;
  }
};
constexpr stored_byte_set make_sync_bytes() {
  stored_byte_set set{};
  constexpr unsigned sync_cells = 0x4489;  // the first in time highest
  for (unsigned start = 0; start < 16; ++start) {
    unsigned byte = 0;
    for (unsigned cell = 0; cell < 8; ++cell)
      byte |= ((sync_cells >> (15 - (start + cell) % 16)) & 1u) << cell;
    set.words[byte / 64] |= std::uint64_t{1} << (byte % 64);
  }
  return set;
}
constexpr stored_byte_set sync_bytes = make_sync_bytes();

// A stored byte's eight cells, the first in time highest.
std::uint8_t in_time_order(std::uint8_t byte) {
  unsigned b = byte;
  b = (b & 0xF0u) >> 4 | (b & 0x0Fu) << 4;
  b = (b & 0xCCu) >> 2 | (b & 0x33u) << 2;
  b = (b & 0xAAu) >> 1 | (b & 0x55u) << 1;
  return static_cast<std::uint8_t>(b);
}

// The cells of one encoding: every `step`th from `phase`.
class cell_reader {
 public:
  cell_reader(const cell_run& run, std::size_t step, std::size_t phase)
      : run_(run),
        step_(step),
        phase_(phase),
        count_(run.count > phase ? (run.count - phase) / step : 0) {}
  std::size_t count() const { return count_; }
  // Whether cell i is bit i % 8 of stored byte i / 8, and that byte.
  bool stored_as_is() const { return step_ == 1 && phase_ == 0; }
  std::uint8_t stored_byte(std::size_t k) const { return run_.cells[k]; }
  bool at(std::size_t i) const { return run_.at(phase_ + i * step_); }
  // A byte's data cells are the second of each pair.
  std::uint8_t byte_at(std::size_t i) const {
    if (step_ == 1 && i + 16 <= count_) return packed_byte_at(phase_ + i);
    unsigned value = 0;
    for (std::size_t bit = 0; bit < 8; ++bit)
      value = value << 1 | (at(i + 2 * bit + 1) ? 1u : 0u);
    return static_cast<std::uint8_t>(value);
  }

 private:
  // The data cells of the sixteen from cell `at`, eight of the stored
  // cells' bits at a time.
  std::uint8_t packed_byte_at(std::size_t at) const {
    const std::uint8_t* bytes = run_.cells + at / 8;
    const unsigned shift = at % 8;
    unsigned window = unsigned{bytes[0]} | unsigned{bytes[1]} << 8;
    if (shift != 0) window |= unsigned{bytes[2]} << 16;
    window >>= shift;
    return static_cast<std::uint8_t>(data_cells_of(window & 0xFF) << 4 |
                                     data_cells_of(window >> 8 & 0xFF));
  }
  // The second cell of each pair among eight stored cells, the first in
  // time highest.
  static unsigned data_cells_of(unsigned eight) {
    return (eight >> 1 & 1u) << 3 | (eight >> 3 & 1u) << 2 |
           (eight >> 5 & 1u) << 1 | (eight >> 7 & 1u);
  }

  const cell_run& run_;
  std::size_t step_;
  std::size_t phase_;
  std::size_t count_;
};

// The next address mark from cell `from` up to cell `end`: returns the
// cell after it and sets `mark`, or returns 0.
std::size_t next_mark(const cell_reader& cells, bool mfm, std::size_t from,
                      std::size_t end, std::uint8_t& mark) {
  std::uint64_t shift = 0;
  if (end > cells.count()) end = cells.count();
  const bool by_bytes = mfm && cells.stored_as_is();
  for (std::size_t i = from; i < end; ++i) {
    // No sync ends on cells i to i + 7 when neither the byte before nor
    // this one is wholly inside one.
    if (by_bytes && i % 8 == 0 && i >= from + 8 && i + 8 <= end &&
        !sync_bytes.has(cells.stored_byte(i / 8 - 1)) &&
        !sync_bytes.has(cells.stored_byte(i / 8))) {
      shift = shift << 8 | in_time_order(cells.stored_byte(i / 8));
      i += 7;
      continue;
    }
    shift = shift << 1 | (cells.at(i) ? 1u : 0u);
    if (mfm) {
      if ((shift & mfm_syncs_mask) != mfm_syncs ||
          i + 1 + cells_per_byte > cells.count())
        continue;
      mark = cells.byte_at(i + 1);
      if (mark == id_mark || is_data_mark(mark)) return i + 1 + cells_per_byte;
    } else if (i + 1 >= from + cells_per_byte) {
      mark = fm_mark(static_cast<std::uint16_t>(shift));
      if (mark != 0) return i + 1;
    }
  }
  return 0;
}

// Reads `count` bytes from cell `at` after `mark` into `field` and says
// whether the CRC that follows them holds.
bool read_field(const cell_reader& cells, bool mfm, std::size_t at,
                std::uint8_t mark, std::size_t count, std::uint8_t* field) {
  field[0] = mark;
  for (std::size_t i = 0; i < count + 2; ++i)
    field[1 + i] = cells.byte_at(at + i * cells_per_byte);
  const std::uint16_t crc =
      floppy_crc(mfm ? crc_after_sync : crc_preset, field, count + 1);
  return crc == (field[count + 1] << 8 | field[count + 2]);
}

// Whether any ID mark was met.
bool scan(const cell_reader& cells, bool mfm, decoded_sink& sink) {
  bool any = false;
  std::uint8_t field[largest_field];
  std::uint8_t mark = 0;
  std::size_t at = 0;
  while ((at = next_mark(cells, mfm, at, cells.count(), mark)) != 0) {
    if (mark != id_mark || at + id_bytes * cells_per_byte > cells.count())
      continue;
    any = true;
    decoded_sector sector;
    sector.id_good = read_field(cells, mfm, at, mark, id_bytes - 2, field);
    sector.cylinder = field[1];
    sector.side = field[2];
    sector.id = field[3];
    sector.size_code = field[4] & 3;
    sector.double_density = mfm;
    at += id_bytes * cells_per_byte;
    const std::size_t size = std::size_t{128} << sector.size_code;
    const std::size_t window =
        (mfm ? mfm_data_window * cells_per_byte + mfm_sync_cells
             : fm_data_window * cells_per_byte) +
        cells_per_byte;
    std::uint8_t data_mark = 0;
    const std::size_t data =
        sector.id_good ? next_mark(cells, mfm, at, at + window, data_mark) : 0;
    if (data != 0 && is_data_mark(data_mark) &&
        data + (size + 2) * cells_per_byte <= cells.count()) {
      sector.has_data = true;
      sector.mark = data_mark;
      sector.data_good = read_field(cells, mfm, data, data_mark, size, field);
      sector.data = field + 1;
      at = data + (size + 2) * cells_per_byte;
    }
    sink.sector(sector);
  }
  return any;
}

}  // namespace

// A track is written in one density: FM is looked for, stored twice
// over and then once, only where MFM gives no ID.
void decode_cells(const cell_run& run, decoded_sink& sink) {
  if (scan(cell_reader(run, 1, 0), true, sink)) return;
  for (std::size_t phase = 0; phase < 2; ++phase)
    if (scan(cell_reader(run, 2, phase), false, sink)) return;
  scan(cell_reader(run, 1, 0), false, sink);
}

std::size_t separate_flux(const std::uint8_t* flux, std::size_t count,
                          std::uint32_t cell_time, std::uint8_t* out,
                          std::size_t capacity) {
  // Times in 256ths of a tick. The clock may follow the drive 1/8 either
  // way; each transition corrects 3/5 of the phase it is off, and 1/20
  // of that error goes into the clock while transitions come close enough
  // together to say which cell they belong to.
  const std::int64_t nominal = cell_time;
  const std::int64_t slowest = nominal + nominal / 8;
  const std::int64_t fastest = nominal - nominal / 8;
  std::int64_t clock = nominal;
  std::int64_t time = 0;
  std::int64_t carried = 0;
  const std::size_t limit = capacity * 8;
  std::size_t cells = 0;
  std::size_t cleared = 0;  // bytes of `out` set to 0 so far
  for (std::size_t i = 0; i < count && clock > 0; ++i) {
    const unsigned interval = unsigned{flux[2 * i]} << 8 | flux[2 * i + 1];
    if (interval == 0) {
      carried += 0x10000;
      continue;
    }
    time += (carried + interval) << 8;
    carried = 0;
    if (time < clock / 2) continue;  // too soon: taken with the next
    const std::int64_t n = (time + clock / 2) / clock;
    time -= n * clock;
    if (static_cast<std::uint64_t>(n) > limit - cells) break;
    cells += static_cast<std::size_t>(n);
    const std::size_t one = cells - 1;
    while (cleared <= one / 8) out[cleared++] = 0;
    out[one / 8] = static_cast<std::uint8_t>(out[one / 8] | 1u << (one % 8));
    if (n <= 4) clock += time / 20;
    if (clock > slowest) clock = slowest;
    if (clock < fastest) clock = fastest;
    time = time * 2 / 5;
  }
  return cells;
}

}  // namespace vanto
