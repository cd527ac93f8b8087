// SCP (SuperCard Pro flux, as Greaseweazle writes it too): a 16-byte
// header ("SCP", version, disk type, revolutions, first and last track,
// flags, the width of a flux value, heads, resolution, a sum of every byte
// after it), a table of 168 track offsets (track t of head h at 2t + h),
// and at each a track header ("TRK", its number, and for each revolution
// its time, its count of flux values and their offset from the header),
// then the flux: 16-bit big-endian intervals in ticks of 25 ns times the
// resolution.
#include "bit_cells.h"
#include "disk_containers.h"
#include "little_endian.h"

namespace vanto {

namespace {

constexpr std::size_t header_size = scp_header_size;
constexpr std::size_t table_entries = scp_check::entries;
constexpr std::size_t table_end = scp_check::head_size;
constexpr std::size_t track_header = 4;
constexpr std::size_t revolution_entry = 12;
constexpr std::uint8_t flag_96_tpi = 0x02;
constexpr std::uint8_t flag_360_rpm = 0x04;
constexpr std::uint8_t flag_extended = 0x40;
// TRS-80 disks are written at 250 kbit/s, MFM; FM's cells are twice as
// long, and are read here as two each.
constexpr std::uint32_t cell_nanoseconds = 2000;
constexpr std::uint32_t tick_nanoseconds = 25;

std::size_t track_offset(const std::uint8_t* head, std::size_t index) {
  return read_le32(head + header_size + 4 * index);
}

}  // namespace

bool scp_header_sound(const std::uint8_t* head, std::size_t size) {
  return size >= header_size && head[0] == 'S' && head[1] == 'C' &&
         head[2] == 'P' && head[5] != 0 && head[6] <= head[7] &&
         head[7] < table_entries && (head[8] & flag_extended) == 0 &&
         (head[9] == 0 || head[9] == 16) && head[10] <= 2;
}

// The table is read once whole; a track whose header it places inside the
// table or too near the file's end is refused at once, the rest of each
// header as its bytes pass.
void scp_check::read_table() {
  table_read_ = true;
  revolutions_ = head_[5];
  if (!scp_header_sound(head_, head_size)) {
    tracks_good_ = false;
    return;
  }
  for (std::size_t index = head_[6]; index <= head_[7]; ++index) {
    const std::size_t start = track_offset(head_, index);
    starts_[index] = start;
    if (start != 0 &&
        (start < table_end || start > size_ ||
         size_ - start < track_header + revolution_entry * revolutions_))
      tracks_good_ = false;
  }
}

// Bytes `from` to `to` of the file, of track `index`'s header, which
// `bytes` holds from file offset `at`.
void scp_check::check_track(std::size_t index, std::size_t from, std::size_t to,
                            const std::uint8_t* bytes, std::size_t at) {
  const std::size_t start = starts_[index];
  const std::uint8_t magic[track_header] = {'T', 'R', 'K',
                                            static_cast<std::uint8_t>(index)};
  for (std::size_t q = from; q < to; ++q) {
    const std::uint8_t byte = bytes[q - at];
    const std::size_t k = q - start;
    if (k < track_header) {
      tracks_good_ = tracks_good_ && byte == magic[k];
      continue;
    }
    const std::size_t field = (k - track_header) % revolution_entry;
    if (field < 4) continue;  // the revolution's time
    entry_[index][field - 4] = byte;
    if (field + 1 < revolution_entry) continue;
    const std::size_t count = read_le32(entry_[index]);
    const std::size_t offset = read_le32(entry_[index] + 4);
    if (offset > size_ - start || count > (size_ - start - offset) / 2)
      tracks_good_ = false;
  }
}

void scp_check::take(const std::uint8_t* bytes, std::size_t count) {
  const std::size_t at = received_;
  if (count > size_ - at) count = size_ - at;
  received_ += count;
  const std::size_t end = at + count;
  for (std::size_t q = at < header_size ? header_size : at; q < end; ++q)
    sum_ += bytes[q - at];
  for (std::size_t q = at; q < end && q < head_size; ++q)
    head_[q] = bytes[q - at];
  if (!table_read_ && received_ >= head_size) read_table();
  if (!table_read_ || !tracks_good_ || end <= head_size) return;
  const std::size_t from = at < head_size ? head_size : at;
  const std::size_t length = track_header + revolution_entry * revolutions_;
  for (std::size_t index = head_[6]; index <= head_[7]; ++index) {
    const std::size_t start = starts_[index];
    if (start == 0 || start >= end || start + length <= from) continue;
    check_track(index, from > start ? from : start,
                end < start + length ? end : start + length, bytes, at);
  }
}

bool scp_check::sound(bitstream_shape& shape) const {
  shape = {};
  shape.kind = bitstream_kind::scp;
  if (received_ != size_ || size_ < table_end || !table_read_ ||
      !scp_header_sound(head_, head_size) || !tracks_good_ ||
      sum_ != read_le32(head_ + 12))
    return false;
  shape.revolutions = head_[5];
  shape.tpi96 = (head_[8] & flag_96_tpi) != 0;
  shape.resolution = head_[11] + std::size_t{1};
  bool any = false;
  for (std::size_t index = head_[6]; index <= head_[7]; ++index) {
    if (starts_[index] == 0) continue;
    any = true;
    shape.tracks = index / 2 + 1;
    if (index % 2 == 1) shape.sides = 2;
  }
  return any;
}

bool open_scp(const std::uint8_t* image, std::size_t size,
              bitstream_shape& shape) {
  scp_check check(size);
  check.take(image, size);
  return check.sound(shape);
}

std::size_t scp_revolution_cells(file_bytes& file, const bitstream_shape& shape,
                                 std::size_t track, std::size_t side,
                                 std::size_t revolution, std::uint8_t* cells,
                                 std::size_t capacity) {
  const std::uint8_t* head = file.at(0, table_end);
  const std::size_t index = track * 2 + side;
  if (head == nullptr || index < head[6] || index > head[7] ||
      revolution >= shape.revolutions)
    return 0;
  const std::size_t start = track_offset(head, index);
  if (start == 0) return 0;
  const std::uint8_t* entry = file.at(
      start + track_header + revolution_entry * revolution, revolution_entry);
  if (entry == nullptr) return 0;
  std::size_t count = read_le32(entry + 4);
  if (count > scp_revolution_flux) count = scp_revolution_flux;
  const std::uint8_t* flux = file.at(start + read_le32(entry + 8), 2 * count);
  if (flux == nullptr) return 0;
  // A disk written at 300 rpm passes a 360 rpm drive's head a sixth
  // sooner.
  const std::uint32_t rpm_share = (head[8] & flag_360_rpm) != 0 ? 5 : 6;
  const std::uint32_t cell =
      cell_nanoseconds * 256 * rpm_share /
      (6 * tick_nanoseconds * static_cast<std::uint32_t>(shape.resolution));
  return separate_flux(flux, count, cell, cells, capacity);
}

}  // namespace vanto
