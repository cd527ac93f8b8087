#include "disk_image.h"

#include <algorithm>

#include "disk_containers.h"
#include "text_room.h"

namespace vanto {

namespace {

constexpr std::size_t jv1_track_size = 10 * 256;
// The most tracks of the single-density drives JV1 images come from; a
// longer file of whole tracks is no evidence of one.
constexpr std::size_t largest_jv1 = 80;
constexpr std::size_t dump_sector_size = 256;

// sector_entry::info: bits 0-1 the mark less F8H, bit 2 a CRC error, bits
// 3-4 the stride, bits 5-7 the size code; size code 7 is a sector without
// data: its ID failed its CRC, or no data field follows it. Such IDs do not
// count when the image's numbering is decided.
constexpr std::uint8_t info_crc_error = 0x04;
constexpr unsigned info_stride_shift = 3;
constexpr unsigned info_size_shift = 5;
constexpr std::uint8_t no_data = 7;

// sector_entry::data: bits 0-23 the offset, which an image no larger than
// the page takes fits; bit 24 a DMK or TD0 data field whose CRC is not checked
// yet, bit 25 its density.
constexpr std::uint32_t data_offset_mask = 0x00FFFFFF;
constexpr std::uint32_t data_crc_unchecked = 1u << 24;
constexpr std::uint32_t data_double_density = 1u << 25;
static_assert(largest_disk_image <= data_offset_mask + 1);

// The CRC of each byte value, a byte at a time rather than a bit.
struct crc_table_values {
  std::uint16_t values[256];
};
constexpr crc_table_values make_crc_table() {
  crc_table_values table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned crc = byte << 8;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    table.values[byte] = static_cast<std::uint16_t>(crc);
  }
  return table;
}
constexpr crc_table_values crc_table = make_crc_table();

std::uint8_t entry_size_code(const sector_entry& entry) {
  return static_cast<std::uint8_t>(entry.info >> info_size_shift);
}
std::uint32_t entry_offset(const sector_entry& entry) {
  return entry.data & data_offset_mask;
}
sector_entry make_entry(const sector_record& record) {
  sector_entry entry{};
  entry.data = static_cast<std::uint32_t>(record.data);
  if (record.crc_unchecked)
    entry.data |=
        data_crc_unchecked | (record.double_density ? data_double_density : 0u);
  entry.id = record.id;
  entry.id_cylinder = record.id_cylinder;
  const std::size_t size_code =
      record.id_readable && record.has_data ? record.size_code : no_data;
  const std::size_t crc_error =
      record.crc_error || !record.id_readable ? info_crc_error : 0;
  entry.info = static_cast<std::uint8_t>((record.mark & 3u) | crc_error |
                                         record.stride << info_stride_shift |
                                         size_code << info_size_shift);
  entry.id_side = record.id_side;
  return entry;
}

std::size_t place_of(std::size_t cylinder, std::size_t side) {
  return cylinder * 2 + side;
}

// The sectors of each track place, counted in a first pass over the
// container and placed in a second, so that each track's lie together.
class counting_visitor final : public sector_visitor {
 public:
  void visit(const sector_record& sector) override {
    ++counts[place_of(sector.track_cylinder, sector.track_side)];
    ++total;
  }
  bool needs_data() const override { return false; }
  std::size_t counts[disk_image::track_places] = {};
  std::size_t total = 0;
};

class filling_visitor final : public sector_visitor {
 public:
  filling_visitor(sector_entry* entries, std::size_t* next)
      : entries_(entries), next_(next) {}
  void visit(const sector_record& sector) override {
    const std::size_t place =
        place_of(sector.track_cylinder, sector.track_side);
    entries_[next_[place]++] = make_entry(sector);
  }

 private:
  sector_entry* entries_;
  std::size_t* next_;
};

// The order a track's sectors are looked up in: by id, then the cylinder
// and side of their IDs, then as they come on the track.
bool comes_before(const sector_entry& a, const sector_entry& b) {
  if (a.id != b.id) return a.id < b.id;
  if (a.id_cylinder != b.id_cylinder) return a.id_cylinder < b.id_cylinder;
  if (a.id_side != b.id_side) return a.id_side < b.id_side;
  return entry_offset(a) < entry_offset(b);
}

bool same_id(const sector_entry& a, const sector_entry& b) {
  return a.id == b.id && a.id_cylinder == b.id_cylinder &&
         a.id_side == b.id_side;
}

// A heap sort: small, with no worst case that a hostile image could make
// slow, and stable enough since no two entries compare equal.
void heap_sort(sector_entry* entries, std::size_t count) {
  const auto sift_down = [entries](std::size_t root, std::size_t end) {
    for (std::size_t child; (child = 2 * root + 1) < end; root = child) {
      if (child + 1 < end && comes_before(entries[child], entries[child + 1]))
        ++child;
      if (!comes_before(entries[root], entries[child])) return;
      std::swap(entries[root], entries[child]);
    }
  };
  for (std::size_t i = count / 2; i-- > 0;) sift_down(i, count);
  for (std::size_t end = count; end-- > 1;) {
    std::swap(entries[0], entries[end]);
    sift_down(0, end);
  }
}

// A track of a floppy's few sectors is sorted by insertion, which a
// hostile image cannot make slow at that size; a longer one is looked
// over first, since most tracks hold their sectors in order, and then,
// up to the most that one id byte numbers, sorted by id by counting, each
// run of one id (its copies) by the heap sort.
constexpr std::size_t insertion_sort_limit = 32;
constexpr std::size_t counted_sort_limit = 256;

void insertion_sort(sector_entry* entries, std::size_t count) {
  for (std::size_t i = 1; i < count; ++i) {
    const sector_entry entry = entries[i];
    std::size_t j = i;
    for (; j > 0 && comes_before(entry, entries[j - 1]); --j)
      entries[j] = entries[j - 1];
    entries[j] = entry;
  }
}

void counting_sort(sector_entry* entries, std::size_t count) {
  std::uint16_t starts[257] = {};
  for (std::size_t i = 0; i < count; ++i) ++starts[entries[i].id + 1];
  for (std::size_t id = 0; id < 256; ++id) starts[id + 1] += starts[id];
  std::uint16_t next[256];
  for (std::size_t id = 0; id < 256; ++id) next[id] = starts[id];
  sector_entry by_id[counted_sort_limit];
  for (std::size_t i = 0; i < count; ++i)
    by_id[next[entries[i].id]++] = entries[i];
  for (std::size_t i = 0; i < count; ++i) entries[i] = by_id[i];
  for (std::size_t id = 0; id < 256; ++id)
    if (starts[id + 1] - starts[id] > 1)
      heap_sort(entries + starts[id], starts[id + 1] - starts[id]);
}

bool in_order(const sector_entry* entries, std::size_t count) {
  for (std::size_t i = 1; i < count; ++i)
    if (!comes_before(entries[i - 1], entries[i])) return false;
  return true;
}

void sort_entries(sector_entry* entries, std::size_t count) {
  if (count <= insertion_sort_limit) return insertion_sort(entries, count);
  if (in_order(entries, count)) return;
  if (count <= counted_sort_limit) return counting_sort(entries, count);
  heap_sort(entries, count);
}

bool write_number(byte_sink& sink, std::size_t value) {
  return write_text(sink, digits_of(value).view());
}

// The first bytes of a boot sector (00H FEH), and whole tracks.
bool looks_like_jv1(const std::uint8_t* image, std::size_t size) {
  return size >= jv1_track_size && image[0] == 0x00 && image[1] == 0xFE &&
         size % jv1_track_size == 0 && size / jv1_track_size <= largest_jv1;
}

}  // namespace

std::uint16_t floppy_crc(std::uint16_t crc, const std::uint8_t* data,
                         std::size_t count, std::size_t stride) {
  for (std::size_t i = 0; i < count; ++i)
    crc = static_cast<std::uint16_t>(
        (crc << 8) ^ crc_table.values[(crc >> 8) ^ data[i * stride]]);
  return crc;
}

// A DMK or TD0 data field's CRC is checked here, when first it matters.
bool disk_image::crc_error(const sector_entry& entry) const {
  if ((entry.data & data_crc_unchecked) == 0)
    return (entry.info & info_crc_error) != 0;
  if (format_ == disk_format::td0)
    return !td0_data_crc_good(sector_bytes_ + entry_offset(entry),
                              std::size_t{128} << entry_size_code(entry));
  const std::size_t stride = (entry.info >> info_stride_shift) & 3;
  return !dmk_data_crc_good(image_ + entry_offset(entry) - stride,
                            std::size_t{128} << entry_size_code(entry), stride,
                            (entry.data & data_double_density) != 0);
}

// Keeps one copy of each ID on a track: the first good one, or the first
// of them all when none is good, as a controller reading on past a failed
// copy would find. Returns how many entries are left.
std::size_t disk_image::keep_best_copies(sector_entry* entries,
                                         std::size_t count) {
  sort_entries(entries, count);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count;) {
    std::size_t j = i + 1;
    while (j < count && same_id(entries[j], entries[i])) ++j;
    std::size_t best = i;
    if (j - i > 1)  // only a sector with copies needs its CRC checked now
      for (std::size_t copy = i; copy < j; ++copy)
        if (!crc_error(entries[copy])) {
          best = copy;
          break;
        }
    entries[kept++] = entries[best];
    i = j;
  }
  return kept;
}

void disk_image::forget(const std::uint8_t* image, std::size_t size) {
  image_ = image;
  size_ = size;
  sector_bytes_ = image;
  format_ = disk_format::unknown;
  compressed_ = false;
  damaged_ = false;
  cylinders_ = 0;
  sides_ = 1;
  numbering_ = {};
  dump_ = {};
  cut_ = {};
}

void disk_image::open(const std::uint8_t* image, std::size_t size) {
  forget(image, size);
  if (open_bitstream() || size > largest_disk_image) return;
  for (const disk_format format :
       {disk_format::dmk, disk_format::jv3, disk_format::imd})
    if (index_container(format)) return;
  if (open_td0()) return;
  if (looks_like_jv1(image, size)) {
    format_ = disk_format::jv1;
    dump_.cylinders = size / jv1_track_size;
    cylinders_ = dump_.cylinders;
  }
}

bool disk_image::open_dump(const std::uint8_t* image, std::size_t size,
                           const dump_layout& layout) {
  forget(image, size);
  if (layout.cylinders * layout.sides * layout.sectors_per_track *
          dump_sector_size !=
      size)
    return false;
  format_ = disk_format::raw;
  dump_ = layout;
  cylinders_ = layout.cylinders;
  sides_ = layout.sides;
  return true;
}

bool disk_image::open_td0() {
  if (!td0_header_holds(image_, size_)) return false;
  compressed_ = image_[0] == 't';
  // The index checks the CRCs of copies in the expanded sectors as TD0's.
  format_ = disk_format::td0;
  sector_bytes_ = expanded_;
  if (!expand_td0(image_, size_, expanded_, expanded_capacity,
                  expanded_size_) ||
      !index_container(disk_format::td0)) {
    sector_bytes_ = image_;
    damaged_ = true;
    for (track_range& track : tracks_index_) track = {};
    return true;
  }
  size_ = expanded_size_;
  return true;
}

bool disk_image::open_bitstream() {
  if (size_ > largest_flux_image || !bitstream_.open(image_, size_))
    return false;
  take_bitstream_shape();
  return true;
}

void disk_image::open_flux(file_bytes& file, const bitstream_shape& shape,
                           bool again) {
  forget(nullptr, file.size());
  bitstream_.open_flux(file, shape, again);
  take_bitstream_shape();
}

void disk_image::take_bitstream_shape() {
  const bitstream_shape& shape = bitstream_.shape();
  format_ =
      shape.kind == bitstream_kind::hfe ? disk_format::hfe : disk_format::scp;
  tracks_ = shape.tracks;
  sides_ = shape.sides;
  numbering_.double_stepped = bitstream_.double_stepped();
  numbering_.side_id[0] = bitstream_.side_id(0);
  numbering_.side_id[1] = bitstream_.side_id(1);
  cylinders_ = numbering_.double_stepped ? (tracks_ + 1) / 2 : tracks_;
}

bool disk_image::index_container(disk_format format) {
  const auto read = [&](container_shape& shape, sector_visitor& visitor) {
    switch (format) {
      case disk_format::dmk:
        return read_dmk(image_, size_, shape, visitor);
      case disk_format::jv3:
        return read_jv3(image_, size_, shape, visitor);
      case disk_format::td0:
        return read_td0(expanded_, expanded_size_, shape, visitor);
      default:
        return read_imd(image_, size_, shape, visitor);
    }
  };
  container_shape shape;
  counting_visitor counted;
  if (!read(shape, counted) || counted.total > index_capacity) return false;
  std::size_t next[track_places];
  std::size_t first = 0;
  for (std::size_t place = 0; place < track_places; ++place) {
    next[place] = first;
    first += counted.counts[place];
  }
  filling_visitor filling(entries_, next);
  read(shape, filling);
  for (std::size_t place = 0; place < track_places; ++place) {
    const std::size_t start = next[place] - counted.counts[place];
    tracks_index_[place].first = static_cast<std::uint32_t>(start);
    tracks_index_[place].count = static_cast<std::uint16_t>(
        keep_best_copies(entries_ + start, counted.counts[place]));
  }
  format_ = format;
  tracks_ = shape.cylinders;
  sides_ = shape.sides;
  cut_ = shape.cut;
  decide_numbering();
  // A DMK header may claim two sides for a disk of one: the sides are
  // those its IDs were read on.
  if (!numbering_.heads_seen[1]) sides_ = 1;
  cylinders_ = numbering_.double_stepped ? (tracks_ + 1) / 2 : tracks_;
  return true;
}

// What one head's IDs call its side: counted for 0, 1 and the first other
// name met, so that a head whose IDs name a side of their own is read too.
struct side_vote {
  std::size_t counts[3] = {};  // side 0, side 1, `other`
  std::uint8_t other = 0;
  std::size_t total = 0;
  void count(std::uint8_t side) {
    if (side > 1 && counts[2] == 0) other = side;
    ++total;
    if (side <= 1)
      ++counts[side];
    else if (side == other)
      ++counts[2];
  }
  // The name most of them give, and how many give it.
  std::uint8_t leader() const {
    const std::size_t most = counts[0] >= counts[1] ? 0 : 1;
    return counts[2] > counts[most] ? other : static_cast<std::uint8_t>(most);
  }
  std::size_t agreeing() const {
    const std::uint8_t side = leader();
    return counts[side <= 1 ? side : 2];
  }
};

// From every track whose IDs were read: either its IDs name its own place,
// or, on a disk read in a drive of twice its tracks, half of it (the odd
// tracks between hold nothing, or what the head caught of both
// neighbours). Tracks 0 and 1 fit both. The rule most tracks follow is the
// image's; a track that follows another holds none of its place's
// sectors, which matters only where a file or the directory lies. Each
// head's IDs name one side, whatever it is, but for a stray one; on a disk
// of one side, whose head needs no telling apart, they may name any.
void disk_image::decide_numbering() {
  std::size_t as_placed = 0;
  std::size_t halved = 0;
  side_vote votes[2];
  for (std::size_t cylinder = 0; cylinder < 256; ++cylinder)
    for (std::size_t side = 0; side < 2; ++side) {
      const track_range& track = tracks_index_[place_of(cylinder, side)];
      bool placed = true;
      bool half = cylinder % 2 == 0;
      bool any = false;
      for (std::size_t i = 0; i < track.count; ++i) {
        const sector_entry& entry = entries_[track.first + i];
        if (entry_size_code(entry) == no_data) continue;
        any = true;
        placed = placed && entry.id_cylinder == cylinder;
        half = half && entry.id_cylinder == cylinder / 2;
        votes[side].count(entry.id_side);
      }
      if (!any || cylinder < 2) continue;
      if (placed) ++as_placed;
      if (half) ++halved;
    }
  numbering_.double_stepped = halved > as_placed;
  if (halved > 0 && halved == as_placed) numbering_.consistent = false;
  for (std::size_t side = 0; side < 2; ++side) {
    numbering_.heads_seen[side] = votes[side].total > 0;
    numbering_.side_id[side] = votes[side].leader();
  }
  const bool one_head = !numbering_.heads_seen[0] || !numbering_.heads_seen[1];
  for (std::size_t side = 0; side < 2; ++side) {
    const side_vote& vote = votes[side];
    const std::size_t agree = vote.agreeing();
    if (agree == vote.total) continue;
    if (one_head) {
      numbering_.sides_compared = false;
    } else if (2 * agree <= vote.total) {
      numbering_.consistent = false;
    }
  }
  if (!numbering_.sides_compared || !numbering_.heads_seen[0])
    numbering_.side_id[0] = 0;
  if (!numbering_.sides_compared || !numbering_.heads_seen[1])
    numbering_.side_id[1] = 1;
}

bool disk_image::find_sector(std::size_t cylinder, std::size_t side,
                             std::uint8_t id, disk_sector& sector) const {
  switch (format_) {
    case disk_format::jv1:
    case disk_format::raw: {
      if (cylinder >= dump_.cylinders || side >= dump_.sides ||
          id >= dump_.sectors_per_track)
        return false;
      const std::size_t at =
          ((cylinder * dump_.sides + side) * dump_.sectors_per_track + id) *
          dump_sector_size;
      sector = disk_sector{image_ + at, dump_sector_size, 1, 0xFB, false};
      return true;
    }
    case disk_format::unknown:
      return false;
    case disk_format::hfe:
    case disk_format::scp:
      if (side > 1) return false;
      return bitstream_.find(
          numbering_.double_stepped ? cylinder * 2 : cylinder, side, id,
          static_cast<std::uint8_t>(cylinder), numbering_.side_id[side],
          sector);
    default:
      return find_indexed(cylinder, side, id, sector);
  }
}

// The entries of the track where the head stands for this cylinder and
// side, or nothing.
const sector_entry* disk_image::track_place(std::size_t cylinder,
                                            std::size_t side,
                                            const sector_entry*& end) const {
  end = nullptr;
  if (!numbering_.consistent || side > 1) return nullptr;
  const std::size_t place = numbering_.double_stepped ? cylinder * 2 : cylinder;
  if (place > 255) return nullptr;
  const track_range& track = tracks_index_[place_of(place, side)];
  end = entries_ + track.first + track.count;
  return entries_ + track.first;
}

// Of the copies the controller may take, the one it meets first on the
// track, a good one before any failing its CRC.
bool disk_image::find_indexed(std::size_t cylinder, std::size_t side,
                              std::uint8_t id, disk_sector& sector) const {
  const sector_entry* end;
  const sector_entry* begin = track_place(cylinder, side, end);
  if (begin == nullptr) return false;
  sector_entry wanted{};
  wanted.id = id;
  wanted.id_cylinder = static_cast<std::uint8_t>(cylinder);
  wanted.id_side = numbering_.sides_compared ? numbering_.side_id[side] : 0;
  const sector_entry* found =
      std::lower_bound(begin, end, wanted, comes_before);
  if (found == end || found->id != id || found->id_cylinder != cylinder)
    return false;
  bool found_bad = true;
  if (numbering_.sides_compared) {
    // One copy of each ID is left on a track (keep_best_copies).
    if (found->id_side != wanted.id_side) return false;
    found_bad = crc_error(*found);
  } else {
    // Copies naming each side: the first good one on the track, else the
    // first.
    found_bad = crc_error(*found);
    for (const sector_entry* at = found + 1;
         at != end && at->id == id && at->id_cylinder == cylinder; ++at) {
      const bool earlier = entry_offset(*at) < entry_offset(*found);
      if (!found_bad && !earlier) continue;
      const bool bad = crc_error(*at);
      if ((found_bad && !bad) || (bad == found_bad && earlier)) {
        found = at;
        found_bad = bad;
      }
    }
  }
  const std::uint8_t size_code = entry_size_code(*found);
  sector.data = sector_bytes_ + entry_offset(*found);
  sector.size = size_code == no_data ? 0 : std::size_t{128} << size_code;
  sector.stride = (found->info >> info_stride_shift) & 3;
  sector.mark = static_cast<std::uint8_t>(0xF8 | (found->info & 3));
  sector.crc_error = found_bad;
  return true;
}

bool disk_image::track_names_otherwise(std::size_t cylinder, std::size_t side,
                                       named_place& named) const {
  const sector_entry* end;
  const sector_entry* begin = track_place(cylinder, side, end);
  const sector_entry* first = nullptr;
  for (const sector_entry* at = begin; at != end; ++at) {
    if (entry_size_code(*at) == no_data) continue;
    if (at->id_cylinder == cylinder &&
        (!numbering_.sides_compared || at->id_side == numbering_.side_id[side]))
      return false;
    if (first == nullptr || entry_offset(*at) < entry_offset(*first))
      first = at;
  }
  if (first == nullptr) return false;
  named.cylinder = first->id_cylinder;
  named.side = first->id_side;
  return true;
}

bool write_disk_description(byte_sink& sink, const disk_image& disk) {
  constexpr const char* names[] = {
      "", "DMK", "JV1", "JV3", "IMD", "a raw sector dump", "TD0"};
  const bool bitstream =
      disk.format() == disk_format::hfe || disk.format() == disk_format::scp;
  if (bitstream
          ? !disk.bitstream().write_description(sink)
          : !write_text(sink, names[static_cast<std::size_t>(disk.format())]))
    return false;
  if (disk.compressed() && !write_text(sink, " (advanced compression)"))
    return false;
  if (disk.damaged()) return true;
  if (!write_text(sink, ", ") || !write_number(sink, disk.cylinders()) ||
      !write_text(sink,
                  disk.cylinders() == 1 ? " cylinder, " : " cylinders, ") ||
      !write_text(sink, disk.sides() == 1 ? "one side" : "two sides"))
    return false;
  if (disk.format() != disk_format::raw) return true;
  return write_text(sink, ", ") &&
         write_number(sink, disk.sectors_per_track()) &&
         write_text(sink, " sectors a track");
}

namespace {

bool has_bitstream_notes(const disk_image& disk) {
  return (disk.format() == disk_format::hfe ||
          disk.format() == disk_format::scp) &&
         disk.bitstream().has_notes();
}

}  // namespace

bool needs_numbering_note(const disk_image& disk) {
  const track_numbering& numbering = disk.numbering();
  return has_bitstream_notes(disk) ||
         (numbering.consistent && !numbering.as_placed() &&
          (numbering.double_stepped || disk.sides() == 2 ||
           numbering.side_id[0] != 0));
}

bool write_numbering_note(byte_sink& sink, const disk_image& disk) {
  if (!needs_numbering_note(disk)) return true;
  const track_numbering& numbering = disk.numbering();
  bool written = false;
  if (numbering.double_stepped) {
    if (!write_text(sink, "its ") || !write_number(sink, disk.cylinders()) ||
        !write_text(sink,
                    " cylinders lie on every other track, as a disk of ") ||
        !write_number(sink, disk.cylinders()) ||
        !write_text(sink,
                    " tracks read in a drive of twice as many leaves them"))
      return false;
    written = true;
  }
  for (std::size_t side = 0; side < disk.sides(); ++side) {
    if (numbering.side_id[side] == side) continue;
    if ((written && !write_text(sink, "; ")) ||
        !write_text(sink, "the IDs of its side ") ||
        !write_number(sink, side) || !write_text(sink, " name side ") ||
        !write_number(sink, numbering.side_id[side]))
      return false;
    written = true;
  }
  if (!has_bitstream_notes(disk)) return true;
  return (!written || write_text(sink, "; ")) &&
         disk.bitstream().write_notes(sink);
}

bool write_cut_note(byte_sink& sink, const disk_image& disk) {
  const container_cut& cut = disk.cut();
  if (cut.missing_bytes == 0) return true;
  const std::size_t numbers[] = {cut.missing_bytes, cut.id, cut.cylinder,
                                 cut.side};
  return write_text(sink, "the image is cut short: its header") &&
         write_text(
             sink, disk.format() == disk_format::dmk ? " counts" : "s count") &&
         write_pattern(sink, " # bytes more than the file holds", numbers) &&
         (!cut.sector_named ||
          write_pattern(sink, ", from sector # of cylinder #, side #, on",
                        numbers + 1));
}

}  // namespace vanto
