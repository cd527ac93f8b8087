#include "disk_identity.h"

#include "load_module.h"

namespace vanto {

namespace {

constexpr dump_layout dump_layouts[] = {
    {35, 1, 10}, {40, 1, 10}, {80, 1, 10}, {35, 2, 10},
    {40, 2, 10}, {80, 2, 10}, {35, 1, 18}, {40, 1, 18},
    {80, 1, 18}, {35, 2, 18}, {40, 2, 18}, {80, 2, 18},
};

// The sectors a granule holds on a track of these: 2 x 5 single density,
// 3 x 6 double.
std::size_t granule_for(std::size_t sectors_per_track) {
  return sectors_per_track == 10 ? 5 : 6;
}

bool directory_confirms(const ldos_directory& directory,
                        const dump_layout& layout) {
  const ldos_geometry& geometry = directory.geometry();
  return geometry.sides == layout.sides &&
         geometry.sectors_per_track == layout.sectors_per_track &&
         geometry.sectors_per_granule ==
             granule_for(layout.sectors_per_track) &&
         directory.hash_index_agrees();
}

}  // namespace

bool may_be_disk_image(const std::uint8_t* head, std::size_t head_size,
                       std::size_t file_size) {
  const bool flux =
      head_size >= 3 && head[0] == 'S' && head[1] == 'C' && head[2] == 'P';
  return head_size > 0 &&
         file_size <= (flux ? largest_flux_image : largest_disk_image) &&
         !is_read_record_type(head[0]);
}

bool open_disk_file(const std::uint8_t* bytes, std::size_t size,
                    disk_image& disk, ldos_directory& directory,
                    disk_problem& problem) {
  problem = {};
  if (!may_be_disk_image(bytes, size, size)) {
    disk.open(bytes, 0);  // whatever it held before, it holds no disk now
    return false;
  }
  disk.open(bytes, size);
  if (disk.format() == disk_format::dmk || disk.format() == disk_format::imd ||
      disk.format() == disk_format::hfe || disk.format() == disk_format::scp) {
    problem = directory.open();
    return true;
  }
  for (const dump_layout& layout : dump_layouts) {
    if (!disk.open_dump(bytes, size, layout)) continue;
    problem = directory.open();
    if (problem.ok() && directory_confirms(directory, layout)) return true;
  }
  disk.open(bytes, size);
  if (disk.format() == disk_format::unknown) {
    problem = {};  // a layout tried above may have left its refusal here
    return false;
  }
  problem = directory.open();
  return true;
}

}  // namespace vanto
