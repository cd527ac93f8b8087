#include "ldos_directory.h"

#include "little_endian.h"
#include "text_room.h"

namespace vanto {

namespace {

constexpr std::size_t sector_size = 256;
constexpr std::size_t largest_record_sectors = 32;
constexpr std::size_t largest_track = 64;  // sector ids looked for

// GAT offsets.
constexpr std::size_t gat_allocation = 0x00;
constexpr std::size_t gat_lockout = 0x60;
constexpr std::size_t gat_table_size = 0x60;
constexpr std::size_t gat_version = 0xCB;
constexpr std::size_t gat_configuration = 0xCD;
constexpr std::uint8_t gat_two_sided = 0x20;

// Entry offsets and attribute bits.
constexpr std::uint8_t entry_extension = 0x80;
constexpr std::uint8_t entry_in_use = 0x10;
constexpr std::size_t entry_end_offset = 3;
constexpr std::size_t entry_name = 5;
constexpr std::size_t entry_ending_record = 20;
constexpr std::size_t entry_extents = 22;
constexpr std::size_t extent_slots = 5;  // four extents, then the link
constexpr std::uint8_t extent_link = 0xFE;
constexpr std::uint8_t extent_end = 0xFF;

bool usable(const disk_sector& sector) {
  return !sector.crc_error && sector.size == sector_size;
}

// Granules a GAT byte pattern allows for: the bits above the cylinder's
// granules are set.
std::size_t granules_in_pattern(std::uint8_t pattern) {
  std::size_t granules = 8;
  while (granules > 0 && (pattern & (1u << (granules - 1))) != 0) --granules;
  return granules;
}

// The granules per cylinder that the lockout and allocation tables show:
// the most that any cylinder's byte leaves room for.
std::size_t granules_from_tables(const std::uint8_t* gat) {
  std::size_t most = 0;
  for (std::size_t i = 0; i < gat_table_size; ++i) {
    const std::size_t locked = granules_in_pattern(gat[gat_lockout + i]);
    const std::size_t used = granules_in_pattern(gat[gat_allocation + i]);
    if (locked > most) most = locked;
    if (used > most) most = used;
  }
  return most;
}

// A PC's boot sector: a jump, a parameter block of 512-byte sectors and
// the signature 55H AAH at its end.
bool is_pc_boot_sector(const disk_sector& sector) {
  return sector.size == 512 && !sector.crc_error &&
         (sector.at(0) == 0xEB || sector.at(0) == 0xE9) &&
         sector.at(11) == 0x00 && sector.at(12) == 0x02 &&
         sector.at(510) == 0x55 && sector.at(511) == 0xAA;
}

// A sector of CP/M's directory: 32-byte entries, each free (E5H) or a
// user number of 0 to 15 with a name and type of letters (their top bits
// attributes), an extent number and a record count CP/M writes; one in
// use at least.
bool is_cpm_directory_sector(const disk_sector& sector) {
  if (sector.crc_error || sector.size < 128) return false;
  bool any = false;
  for (std::size_t entry = 0; entry < sector.size; entry += 32) {
    const std::uint8_t user = sector.at(entry);
    if (user == 0xE5) continue;
    if (user > 15 || sector.at(entry + 12) > 31 || sector.at(entry + 15) > 0x80)
      return false;
    for (std::size_t i = 1; i < 12; ++i) {
      const std::uint8_t c = sector.at(entry + i) & 0x7F;
      if (c < 0x20 || c == 0x7F) return false;
    }
    any = true;
  }
  return any;
}

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

dos_file_name shown_name(const std::uint8_t* name11) {
  dos_file_name name;
  const auto add_part = [&name](const std::uint8_t* part, std::size_t size) {
    std::size_t used = size;
    while (used > 0 && part[used - 1] == ' ') --used;
    for (std::size_t i = 0; i < used; ++i)
      name.text[name.length++] =
          (part[i] > ' ' && part[i] < 0x7F) ? static_cast<char>(part[i]) : '?';
    return used;
  };
  add_part(name11, 8);
  if (name11[8] != ' ' || name11[9] != ' ' || name11[10] != ' ') {
    name.text[name.length++] = '/';
    add_part(name11 + 8, 3);
  }
  return name;
}

disk_problem problem(disk_status status, const dos_file_name& file = {},
                     sector_address sector = {}) {
  disk_problem result;
  result.status = status;
  result.file = file;
  result.sector = sector;
  return result;
}

disk_problem length_problem(disk_status status, const disk_file& file) {
  disk_problem result = problem(status, file.name);
  result.bytes = file.size;
  return result;
}

// The hash the hash index keeps of a name and extension.
std::uint8_t name_hash(const std::uint8_t* name11) {
  unsigned hash = 0;
  for (std::size_t i = 0; i < 11; ++i) {
    hash ^= name11[i];
    hash = ((hash << 1) | (hash >> 7)) & 0xFF;
  }
  return static_cast<std::uint8_t>(hash == 0 ? 1 : hash);
}

// The sentence of each status: '#' the next of its numbers, '%' the
// file's name, '&' a length with commas (write_sentence).
constexpr const char* track_ids_named =
    ": the IDs of its track name cylinder #, side #";

const char* problem_pattern(disk_status status) {
  switch (status) {
    case disk_status::ok:
      return "";
    case disk_status::unknown_format:
      return "not a disk image VANTO knows (it reads DMK, HFE, IMD, JV1, JV3, "
             "SCP, TD0 and raw sector dumps)";
    case disk_status::cpm_disk:
      return "a CP/M disk, whose files VANTO does not read";
    case disk_status::pc_disk:
      return "a PC disk (MS-DOS), whose files VANTO does not read";
    case disk_status::other_dos:
      return "a disk of another DOS (not LDOS, LS-DOS or TRSDOS 6), whose "
             "directory VANTO does not read";
    case disk_status::no_directory:
      return "no LDOS, LS-DOS or TRSDOS 6 directory was found on the disk";
    case disk_status::bad_geometry:
      return "the disk's allocation table describes a layout that the disk "
             "does not have";
    case disk_status::directory_sector_missing:
    case disk_status::directory_track_misnumbered:  // and track_ids_named
      return "sector # of cylinder #, side #, of the directory is missing";
    case disk_status::directory_crc_error:
      return "sector # of cylinder #, side #, of the directory fails its CRC";
    case disk_status::file_not_found:
      return "the disk holds no %";
    case disk_status::file_sector_missing:
    case disk_status::file_track_misnumbered:  // and track_ids_named
      return "sector # of cylinder #, side #, of % is missing";
    case disk_status::file_crc_error:
      return "sector # of cylinder #, side #, of % fails its CRC";
    case disk_status::extent_outside_disk:
      return "an extent of % lies outside the disk, at cylinder #";
    case disk_status::extension_loop:
      return "the chain of directory entries of % loops back on itself";
    case disk_status::broken_extension:
      return "the directory entry of % links to an entry that is not its "
             "extension";
    case disk_status::file_short:
      return "the extents of % end before its length of & bytes";
    case disk_status::file_longer_than_image:
      return "% claims & bytes, more than the whole disk image holds";
    case disk_status::no_room_for_file:
      return "there is no room for % (& bytes)";
    case disk_status::inconsistent_numbering:
      return "the ID fields of its tracks number cylinders or sides by "
             "different rules, as no one drive reads them";
    case disk_status::damaged_image:
      return "a damaged disk image: a track or sector in it fails its check, "
             "is coded otherwise than its container codes one, or is cut "
             "short";
  }
  return nullptr;
}

}  // namespace

std::size_t sectors_per_granule_for(std::size_t sectors_per_track) {
  switch (sectors_per_track) {
    case 10:
      return 5;
    case 18:
      return 6;
    case 16:
      return 8;
    case 30:
      return 10;
    default:
      return 0;
  }
}

bool dos_name_matches(std::string_view wanted, const std::uint8_t* name11) {
  const std::size_t dot = wanted.find_first_of("/.");
  const std::string_view name = wanted.substr(0, dot);
  const std::string_view extension =
      dot == wanted.npos ? std::string_view{} : wanted.substr(dot + 1);
  if (name.empty() || name.size() > 8 || extension.size() > 3) return false;
  const auto part_matches = [](std::string_view part, const std::uint8_t* at,
                               std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      const char have = upper(static_cast<char>(at[i]));
      const char want = i < part.size() ? upper(part[i]) : ' ';
      if (have != want) return false;
    }
    return true;
  };
  return part_matches(name, name11, 8) &&
         part_matches(extension, name11 + 8, 3);
}

namespace {

// A sentence of problem_pattern: where it has '&', a file's length with
// commas between thousands ("19,692"), the first of `numbers`, and no
// number after it. The programs' patterns have no such mark: their
// formatter stays as small as DOS needs it.
bool write_sentence(byte_sink& sink, const char* pattern,
                    const std::size_t* numbers, std::string_view name) {
  std::size_t split = 0;
  while (pattern[split] != '\0' && pattern[split] != '&') ++split;
  if (pattern[split] == '\0')
    return write_pattern(sink, pattern, numbers, name);
  char head[96] = {};
  if (split >= sizeof head) return false;
  for (std::size_t i = 0; i < split; ++i) head[i] = pattern[i];
  return write_pattern(sink, head, numbers, name) &&
         write_text(sink, digits_of(*numbers, 10, 1, ',').view()) &&
         write_pattern(sink, pattern + split + 1, numbers, name);
}

}  // namespace

bool write_disk_problem(byte_sink& sink, const disk_problem& problem) {
  const sector_address& at = problem.sector;
  const std::size_t place[] = {
      at.sector,          at.cylinder,  at.side, problem.named.cylinder,
      problem.named.side, problem.bytes};
  const char* pattern = problem_pattern(problem.status);
  if (pattern == nullptr) return false;
  // The numbers each sentence gives, in its order.
  const std::size_t* numbers = place;
  switch (problem.status) {
    case disk_status::extent_outside_disk:
      numbers = place + 1;
      break;
    case disk_status::file_short:
    case disk_status::file_longer_than_image:
    case disk_status::no_room_for_file:
      numbers = place + 5;
      break;
    default:
      break;
  }
  const bool misnumbered =
      problem.status == disk_status::directory_track_misnumbered ||
      problem.status == disk_status::file_track_misnumbered;
  return write_sentence(sink, pattern, numbers, problem.file.view()) &&
         (!misnumbered || write_pattern(sink, track_ids_named, place + 3));
}

disk_problem ldos_directory::open() {
  // A container its header proves, whose tracks could not all be read,
  // holds no directory worth looking for.
  if (disk_.damaged()) return problem(disk_status::damaged_image);
  if (disk_.format() == disk_format::unknown)
    return problem(disk_status::unknown_format);
  if (!disk_.numbering().consistent)
    return problem(disk_status::inconsistent_numbering);
  disk_problem found = find_directory_cylinder();
  if (!found.ok()) return found;
  disk_sector gat;
  const sector_address gat_at{geometry_.directory_cylinder, 0, 0};
  if (!disk_.find_sector(gat_at.cylinder, 0, 0, gat))
    return not_found(true, {}, gat_at);
  if (gat.crc_error)
    return problem(disk_status::directory_crc_error, {}, gat_at);
  if (gat.size != sector_size) return problem(disk_status::no_directory);
  std::uint8_t bytes[sector_size];
  for (std::size_t i = 0; i < sector_size; ++i) bytes[i] = gat.at(i);
  const disk_problem geometry = read_geometry(bytes);
  if (!geometry.ok()) return geometry;
  return read_records();
}

// The boot sector names the directory's cylinder; a disk without one (a
// data disk) is searched for a track of directory marks. A disk with
// neither is told apart by its first track: CP/M numbers sectors from 1,
// in sectors of other sizes, and keeps its directory near the start; a PC
// too, whose first sector says so; TRSDOS 1.3 from 1, in 256 bytes.
disk_problem ldos_directory::find_directory_cylinder() {
  disk_sector boot;
  if (disk_.find_sector(0, 0, 0, boot) && usable(boot) && boot.at(0) == 0 &&
      boot.at(1) == 0xFE) {
    geometry_.directory_cylinder = boot.at(2) & 0x7F;
    if (geometry_.directory_cylinder >= disk_.cylinders())
      return problem(disk_status::no_directory);
    return {};
  }
  for (std::size_t cylinder = 0; cylinder < disk_.cylinders(); ++cylinder) {
    std::size_t marked = 0;
    disk_sector sector;
    for (std::size_t id = 0; id < largest_track; ++id) {
      if (!disk_.find_sector(cylinder, 0, static_cast<std::uint8_t>(id),
                             sector))
        break;
      if (sector.mark != 0xF8 && sector.mark != 0xFA) {
        marked = 0;
        break;
      }
      ++marked;
    }
    if (marked >= 2) {
      geometry_.directory_cylinder = cylinder;
      return {};
    }
  }
  disk_sector first;
  if (disk_.find_sector(0, 0, 0, first) || !disk_.find_sector(0, 0, 1, first))
    return problem(disk_status::no_directory);
  if (first.size == sector_size) return problem(disk_status::other_dos);
  if (is_pc_boot_sector(first)) return problem(disk_status::pc_disk);
  return problem(holds_cpm_directory() ? disk_status::cpm_disk
                                       : disk_status::no_directory);
}

// CP/M's directory follows the tracks it keeps for itself, a few at most.
bool ldos_directory::holds_cpm_directory() const {
  constexpr std::size_t reserved_tracks = 4;
  disk_sector sector;
  for (std::size_t cylinder = 0; cylinder < reserved_tracks; ++cylinder)
    for (std::size_t id = 1; id < largest_track; ++id)
      if (disk_.find_sector(cylinder, 0, static_cast<std::uint8_t>(id),
                            sector) &&
          is_cpm_directory_sector(sector))
        return true;
  return false;
}

// The GAT's configuration byte gives granules per track and sides; where
// its granule field is 0 (written so by some tools), the tables' patterns
// and the track's sector count give them. The sides are the GAT's, not the
// container's: some images claim two sides and hold one.
disk_problem ldos_directory::read_geometry(const std::uint8_t* gat) {
  geometry_.version = gat[gat_version];
  const std::uint8_t family = geometry_.version & 0xF0;
  if (family != 0x50 && family != 0x60) return problem(disk_status::other_dos);
  // Sectors a track: the highest id on the directory's track, plus one, so
  // that a sector missing in between is missed as such. No format of these
  // DOSes has more than 30 sectors a track.
  std::size_t per_track = 0;
  disk_sector sector;
  for (std::size_t id = 0; id < largest_track; ++id)
    if (disk_.find_sector(geometry_.directory_cylinder, 0,
                          static_cast<std::uint8_t>(id), sector))
      per_track = id + 1;
  const std::uint8_t configuration = gat[gat_configuration];
  std::size_t sides = (configuration & gat_two_sided) ? 2 : 1;
  std::size_t granules_per_track = (configuration & 0x07) + std::size_t{1};
  if ((configuration & 0x07) == 0) {
    const std::size_t per_granule = sectors_per_granule_for(per_track);
    if (per_granule == 0) return problem(disk_status::bad_geometry);
    granules_per_track = per_track / per_granule;
    const std::size_t per_cylinder = granules_from_tables(gat);
    if (per_cylinder == granules_per_track) sides = 1;
    if (per_cylinder == 2 * granules_per_track) sides = 2;
  }
  if (per_track < 2 || per_track % granules_per_track != 0 ||
      granules_per_track * sides > 8)
    return problem(disk_status::bad_geometry);
  geometry_.sides = sides;
  geometry_.sectors_per_track = per_track;
  geometry_.sectors_per_granule = per_track / granules_per_track;
  geometry_.granules_per_cylinder = granules_per_track * sides;
  const std::size_t records = per_track * sides - 2;
  geometry_.record_sectors =
      records < largest_record_sectors ? records : largest_record_sectors;
  return {};
}

// A sector a controller does not find: missing, or on a track whose IDs
// name another cylinder or side than the image's numbering puts there.
disk_problem ldos_directory::not_found(bool of_directory,
                                       const dos_file_name& file,
                                       const sector_address& at) const {
  named_place named;
  if (!disk_.track_names_otherwise(at.cylinder, at.side, named))
    return problem(of_directory ? disk_status::directory_sector_missing
                                : disk_status::file_sector_missing,
                   file, at);
  disk_problem result =
      problem(of_directory ? disk_status::directory_track_misnumbered
                           : disk_status::file_track_misnumbered,
              file, at);
  result.named.cylinder = named.cylinder;
  result.named.side = named.side;
  return result;
}

bool ldos_directory::directory_sector(std::size_t logical, disk_sector& sector,
                                      sector_address& where) const {
  where.cylinder = geometry_.directory_cylinder;
  where.side = logical / geometry_.sectors_per_track;
  where.sector = logical % geometry_.sectors_per_track;
  return disk_.find_sector(where.cylinder, where.side,
                           static_cast<std::uint8_t>(where.sector), sector);
}

disk_problem ldos_directory::read_records() {
  for (std::size_t i = 0; i < geometry_.record_sectors; ++i) {
    disk_sector sector;
    sector_address where;
    if (!directory_sector(i + 2, sector, where))
      return not_found(true, {}, where);
    if (sector.crc_error)
      return problem(disk_status::directory_crc_error, {}, where);
    if (sector.size != sector_size) return problem(disk_status::no_directory);
    for (std::size_t b = 0; b < sector_size; ++b)
      records_[i * sector_size + b] = sector.at(b);
  }
  return {};
}

// Entry code: bits 7-5 the entry within its sector, bits 4-0 the sector
// less the GAT and the HIT.
bool ldos_directory::holds_entry(std::size_t entry) const {
  return entry < entry_count && (entry & 0x1F) < geometry_.record_sectors;
}

const std::uint8_t* ldos_directory::entry_bytes(std::size_t entry) const {
  return records_.data() + (entry & 0x1F) * sector_size + (entry & 0xE0);
}

bool ldos_directory::file_at(std::size_t entry, disk_file& file) const {
  if (!holds_entry(entry)) return false;
  const std::uint8_t* bytes = entry_bytes(entry);
  if ((bytes[0] & entry_in_use) == 0 || (bytes[0] & entry_extension) != 0)
    return false;
  file.name = shown_name(bytes + entry_name);
  const std::size_t ending_record = read_le16(bytes + entry_ending_record);
  const std::size_t end_offset = bytes[entry_end_offset];
  // As DIR computes it: the last record holds end_offset bytes, or all
  // 256 when that is 0.
  file.size = end_offset == 0 ? ending_record * sector_size
              : ending_record == 0
                  ? 0
                  : (ending_record - 1) * sector_size + end_offset;
  file.attributes = bytes[0];
  file.entry = static_cast<std::uint8_t>(entry);
  return true;
}

bool ldos_directory::hash_index_agrees() const {
  disk_sector hit;
  sector_address where;
  if (!directory_sector(1, hit, where) || !usable(hit)) return false;
  disk_file file;
  for (std::size_t entry = 0; entry < entry_count; ++entry)
    if (file_at(entry, file) &&
        hit.at(entry) != name_hash(entry_bytes(entry) + entry_name))
      return false;
  return true;
}

bool ldos_directory::find(std::string_view name, disk_file& file) const {
  for (std::size_t entry = 0; entry < entry_count; ++entry)
    if (file_at(entry, file) &&
        dos_name_matches(name, entry_bytes(entry) + entry_name))
      return true;
  return false;
}

// Granule `granule` counts from the disk's first; its sectors are the
// logical sectors granule * sectors_per_granule on of its cylinder, side 1
// following side 0.
disk_problem ldos_directory::read_granule(const disk_file& file,
                                          std::size_t granule,
                                          std::size_t& remaining,
                                          byte_sink& out) const {
  const std::size_t cylinder = granule / geometry_.granules_per_cylinder;
  const std::size_t in_cylinder = granule % geometry_.granules_per_cylinder;
  if (cylinder >= disk_.cylinders())
    return problem(disk_status::extent_outside_disk, file.name,
                   {cylinder, 0, 0});
  for (std::size_t k = 0; k < geometry_.sectors_per_granule && remaining > 0;
       ++k) {
    const std::size_t logical = in_cylinder * geometry_.sectors_per_granule + k;
    const sector_address at{cylinder, logical / geometry_.sectors_per_track,
                            logical % geometry_.sectors_per_track};
    disk_sector sector;
    if (!disk_.find_sector(at.cylinder, at.side,
                           static_cast<std::uint8_t>(at.sector), sector))
      return not_found(false, file.name, at);
    if (sector.crc_error)
      return problem(disk_status::file_crc_error, file.name, at);
    if (sector.size != sector_size)
      return problem(disk_status::file_sector_missing, file.name, at);
    std::uint8_t bytes[sector_size];
    const std::size_t count = remaining < sector_size ? remaining : sector_size;
    for (std::size_t i = 0; i < count; ++i) bytes[i] = sector.at(i);
    if (!out.write(bytes, count))
      return length_problem(disk_status::no_room_for_file, file);
    remaining -= count;
  }
  return {};
}

// The extents in order, the primary entry's first, then each extension's
// that the links lead to; a link back to an entry already met is a loop.
disk_problem ldos_directory::read(const disk_file& file, byte_sink& out) const {
  // What the image's bytes or the sectors of the disk's layout hold bounds
  // what a file can give: a container may store a sector of one repeated
  // byte as that byte (IMD), so that its bytes alone are too few.
  const std::size_t layout_bytes =
      disk_.cylinders() * geometry_.sides * geometry_.sectors_per_track * 256;
  if (file.size > disk_.size() && file.size > layout_bytes)
    return length_problem(disk_status::file_longer_than_image, file);
  std::size_t remaining = file.size;
  bool met[entry_count] = {};
  std::size_t entry = file.entry;
  if (!holds_entry(entry))
    return problem(disk_status::broken_extension, file.name);
  met[entry] = true;
  const std::uint8_t* bytes = entry_bytes(entry);
  for (std::size_t slot = 0; remaining > 0;) {
    if (slot == extent_slots)
      return length_problem(disk_status::file_short, file);
    const std::uint8_t first = bytes[entry_extents + 2 * slot];
    const std::uint8_t second = bytes[entry_extents + 2 * slot + 1];
    if (first == extent_end || (slot == extent_slots - 1 && first < 0xFE))
      return length_problem(disk_status::file_short, file);
    if (first == extent_link) {
      if (!holds_entry(second))
        return problem(disk_status::broken_extension, file.name);
      if (met[second]) return problem(disk_status::extension_loop, file.name);
      met[second] = true;
      bytes = entry_bytes(second);
      if ((bytes[0] & (entry_in_use | entry_extension)) !=
          (entry_in_use | entry_extension))
        return problem(disk_status::broken_extension, file.name);
      slot = 0;
      continue;
    }
    // A run of granules from a cylinder's granule, crossing into the next
    // cylinders when it is longer than what is left of this one.
    const std::size_t start =
        first * geometry_.granules_per_cylinder + (second >> 5);
    const std::size_t count = (second & 0x1F) + std::size_t{1};
    for (std::size_t i = 0; i < count && remaining > 0; ++i) {
      const disk_problem read = read_granule(file, start + i, remaining, out);
      if (!read.ok()) return read;
    }
    ++slot;
  }
  return {};
}

disk_problem ldos_directory::read(const disk_file& file, std::uint8_t* buffer,
                                  std::size_t capacity,
                                  std::size_t& length) const {
  text_room sink(buffer, capacity);
  const disk_problem result = read(file, sink);
  length = sink.size();
  return result;
}

}  // namespace vanto
