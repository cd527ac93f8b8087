#include "disk_identity.h"

#include "disk_containers.h"
#include "load_module.h"
#include "text_room.h"

namespace vanto {

namespace {

constexpr dump_layout dump_layouts[] = {
    {35, 1, 10}, {40, 1, 10}, {80, 1, 10}, {35, 2, 10},
    {40, 2, 10}, {80, 2, 10}, {35, 1, 18}, {40, 1, 18},
    {80, 1, 18}, {35, 2, 18}, {40, 2, 18}, {80, 2, 18},
};

// The GAT gives the layout the dump was read in.
bool gat_confirms(const ldos_directory& directory, const dump_layout& layout) {
  const ldos_geometry& geometry = directory.geometry();
  return geometry.sides == layout.sides &&
         geometry.sectors_per_track == layout.sectors_per_track &&
         geometry.sectors_per_granule ==
             sectors_per_granule_for(layout.sectors_per_track);
}

// The first layout whose directory opens, whose GAT gives it and whose
// hash index matches the entries; else the first whose GAT gives it.
bool open_dump(const std::uint8_t* bytes, std::size_t size, disk_image& disk,
               ldos_directory& directory, disk_problem& problem) {
  const dump_layout* gat_only = nullptr;
  for (const dump_layout& layout : dump_layouts) {
    if (!disk.open_dump(bytes, size, layout)) continue;
    problem = directory.open();
    if (!problem.ok() || !gat_confirms(directory, layout)) continue;
    if (directory.hash_index_agrees()) return true;
    if (gat_only == nullptr) gat_only = &layout;
  }
  if (gat_only == nullptr) return false;
  disk.open_dump(bytes, size, *gat_only);
  problem = directory.open();
  return true;
}

}  // namespace

bool may_be_disk_image(const std::uint8_t* head, std::size_t head_size,
                       std::size_t file_size) {
  const bool flux = scp_header_sound(head, head_size);
  return head_size > 0 &&
         file_size <= (flux ? largest_flux_image : largest_disk_image) &&
         !is_read_record_type(head[0]);
}

// A raw dump is read in a layout its GAT gives, one whose hash index
// agrees first; a hash index that disagrees is told in a note
// (write_disk_notes). Only then JV1, whose length and first bytes are all
// the evidence it has.
bool open_disk_file(const std::uint8_t* bytes, std::size_t size,
                    disk_image& disk, ldos_directory& directory,
                    disk_problem& problem) {
  problem = {};
  if (!may_be_disk_image(bytes, size, size)) {
    disk.open(bytes, 0);  // whatever it held before, it holds no disk now
    return false;
  }
  disk.open(bytes, size);
  if (disk.damaged() || disk.format() == disk_format::dmk ||
      disk.format() == disk_format::imd || disk.format() == disk_format::td0 ||
      disk.format() == disk_format::hfe || disk.format() == disk_format::scp) {
    problem = directory.open();
    return true;
  }
  if (open_dump(bytes, size, disk, directory, problem)) return true;
  disk.open(bytes, size);
  if (disk.format() == disk_format::unknown) {
    problem = {};  // a layout tried above may have left its refusal here
    return false;
  }
  problem = directory.open();
  return true;
}

namespace {

bool needs_hash_index_note(const disk_image& disk,
                           const ldos_directory& directory,
                           const disk_problem& problem) {
  return disk.format() == disk_format::raw && problem.ok() &&
         !directory.hash_index_agrees();
}

}  // namespace

bool has_disk_notes(const disk_image& disk, const ldos_directory& directory) {
  return needs_numbering_note(disk) || disk.cut().missing_bytes > 0 ||
         needs_hash_index_note(disk, directory, disk_problem{});
}

bool write_disk_notes(byte_sink& sink, const disk_image& disk,
                      const ldos_directory& directory,
                      const disk_problem& problem) {
  const std::size_t none[1] = {};
  bool written = false;
  const auto separate = [&] {
    const bool ok = !written || write_pattern(sink, "; ", none);
    written = true;
    return ok;
  };
  if (needs_numbering_note(disk) &&
      !(separate() && write_numbering_note(sink, disk)))
    return false;
  if (disk.cut().missing_bytes > 0 &&
      !(separate() && write_cut_note(sink, disk)))
    return false;
  if (needs_hash_index_note(disk, directory, problem))
    return separate() &&
           write_pattern(sink,
                         "the hash index of its directory disagrees with its "
                         "entries, so DOS would not find some of its files by "
                         "name",
                         none);
  return true;
}

}  // namespace vanto
