// Writes the disk-image fuzz target's seed corpus, small disks made with
// the tests' image writer: each container, the traps of real images, and
// the directory's hostile shapes; TD0 in both forms. A JV3 image with a second
// header block is at least 380 KB (the first block's 2901 headers each own a
// slot), too large to fuzz well; the unit tests hold that case. With --check it
// compares the folder with what it would write instead, so that the committed
// corpus stays what this program makes. With --hostile it writes instead the
// hostile shapes, megabytes each, which are made for a run and never kept.
// With --zips (or --check-zips) it writes (or compares) the archive fuzz
// targets' seeds instead: zip, gzip and tar archives of these disks, and
// the damaged and hostile archives the page reads as unzip does.
//   make_disk_corpus [--check | --hostile | --zips | --check-zips] FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bitstream_writer.h"
#include "disk_writer.h"
#include "hostile_disks.h"
#include "packed_writer.h"
#include "td0_writer.h"
#include "zip_writer.h"

namespace {

using vanto::testing::disk_bytes;
using vanto::testing::ldos_disk;
using vanto::testing::ldos_layout;
using vanto::testing::test_disk;
using vanto::testing::test_file;

// A load module of a few blocks at 0000H, and its end record.
disk_bytes small_load_module() {
  disk_bytes module = {0x05, 0x06, 'M', 'O', 'D', 'E', 'L', 'A'};
  for (std::size_t block = 0; block < 3; ++block) {
    module.insert(module.end(),
                  {0x01, 0x00, 0x00, static_cast<std::uint8_t>(block)});
    for (std::size_t i = 0; i < 254; ++i)
      module.push_back(static_cast<std::uint8_t>(block * 31 + i));
  }
  module.insert(module.end(), {0x02, 0x02, 0x00, 0x00});
  return module;
}

disk_bytes counting(std::size_t count, std::uint8_t seed) {
  disk_bytes data(count);
  for (std::size_t i = 0; i < count; ++i)
    data[i] = static_cast<std::uint8_t>(seed + i * 3);
  return data;
}

ldos_layout small_layout(std::size_t cylinders, bool double_density,
                         std::size_t sides) {
  ldos_layout layout;
  layout.cylinders = cylinders;
  layout.sides = sides;
  layout.double_density = double_density;
  layout.per_track = double_density ? 18 : 10;
  layout.per_granule = double_density ? 6 : 5;
  layout.directory_cylinder = 2;
  return layout;
}

// MODELA/III, a file in five single granules (an extension entry), and one
// run across a cylinder boundary. Returns the scattered file's entry code.
std::uint8_t add_files(ldos_disk& disk, std::size_t cylinders) {
  const std::size_t gpc = disk.granules_per_cylinder();
  disk.add({"MODELA", "III", small_load_module(), 0, {}});
  test_file scattered{"SCATTER", "BIN", counting(5 * 256, 7), 0, {}};
  for (std::size_t i = 0; i < 5; ++i)
    scattered.runs.push_back({cylinders * gpc - 1 - i, 1});
  const std::uint8_t entry = disk.add(scattered);
  disk.add({"CROSS", "Z80", counting(700, 9), 0, {{4 * gpc - 1, 2}}});
  return entry;
}

test_disk standard(const ldos_layout& layout) {
  ldos_disk disk(layout);
  add_files(disk, layout.cylinders);
  return disk.finish();
}

struct seed {
  const char* name;
  std::function<disk_bytes()> make;
};

// A few short tracks of 128-byte sectors: HFE and SCP small enough to
// fuzz well, no directory on them.
test_disk short_tracks(bool double_density) {
  test_disk disk =
      vanto::testing::formatted_disk(3, 1, 3, double_density, 0, 128);
  disk.find(1, 0, 1)->bad_data_crc = true;
  return disk;
}
constexpr std::size_t short_track_cells = 12000;

std::vector<seed> seeds() {
  using namespace vanto::testing;
  return {
      {"hfe_dd",
       [] {
         ldos_disk disk(small_layout(3, true, 1));
         disk.add({"MODELA", "III", small_load_module(), 0, {}});
         return write_hfe(disk.finish(), {});
       }},
      {"hfe_v3_sd",
       [] {
         hfe_options options;
         options.v3 = true;
         options.track_cells = short_track_cells;
         return write_hfe(short_tracks(false), options);
       }},
      {"scp_dd",
       [] {
         scp_options options;
         options.track_cells = short_track_cells;
         revolution_damage noise{1.0, true, false};
         noise.sector = 2;
         options.damage = {noise};
         return write_scp(short_tracks(true), options);
       }},
      {"scp_dd_modela",
       [] {
         ldos_disk disk(small_layout(3, true, 1));
         disk.add({"MODELA", "III", small_load_module(), 0, {}});
         return write_scp(disk.finish(), {});
       }},
      {"scp_sd_weak",
       [] {
         scp_options options;
         options.track_cells = short_track_cells;
         revolution_damage weak{0.97, false, true};
         options.damage = {weak, {0.97}};
         return write_scp(short_tracks(false), options);
       }},
      {"dmk_sd_once",
       [] {
         dmk_options options;
         options.single_stored_flag = true;
         options.track_length = 0x0CC0;
         return write_dmk(standard(small_layout(8, false, 1)), options);
       }},
      {"dmk_sd_twice",
       [] { return write_dmk(standard(small_layout(8, false, 1)), {}); }},
      {"dmk_dd_two_sides",
       [] { return write_dmk(standard(small_layout(6, true, 2)), {}); }},
      {"dmk_claims_two_sides",
       [] {
         dmk_options options;
         options.header_sides = 2;
         options.tracks_cut = 1;
         return write_dmk(standard(small_layout(6, true, 1)), options);
       }},
      {"jv1", [] { return write_jv1(standard(small_layout(8, false, 1))); }},
      {"jv3_dd_two_sides",
       [] {
         jv3_options options;
         options.free_every = 9;
         return write_jv3(standard(small_layout(6, true, 2)), options);
       }},
      {"granule_field_zero",
       [] {
         ldos_layout layout = small_layout(6, true, 2);
         layout.granule_field_zero = true;
         layout.sides_bit = false;
         return write_jv3(standard(layout), {});
       }},
      {"extension_loop",
       [] {
         ldos_disk disk(small_layout(8, false, 1));
         const std::uint8_t scattered = add_files(disk, 8);
         // The extension's next slot links back to the primary entry,
         // which claims more records than the extents hold.
         const std::uint8_t extension = disk.entry(scattered)[31];
         disk.entry(extension)[24] = 0xFE;
         disk.entry(extension)[25] = scattered;
         disk.entry(scattered)[20] = 40;
         return write_jv1(disk.finish());
       }},
      {"crc_errors",
       [] {
         test_disk disk = standard(small_layout(8, false, 1));
         disk.find(1, 0, 2)->bad_data_crc = true;
         disk.find(7, 0, 4)->bad_id_crc = true;
         return write_dmk(disk, {});
       }},
      {"cp_m",
       [] { return write_jv3(formatted_disk(6, 1, 10, true, 1, 512), {}); }},
      {"imd_dd_two_sides",
       [] { return write_imd(standard(small_layout(6, true, 2)), {}); }},
      {"imd_sd_whole",
       [] { return write_imd(standard(small_layout(8, false, 1)), {false}); }},
      {"raw_35_sd",
       [] { return write_raw(standard(small_layout(35, false, 1)), 10); }},
      {"dmk_double_stepped",
       [] {
         test_disk disk = standard(small_layout(8, false, 1));
         disk.cylinders *= 2;
         for (auto& sector : disk.sectors) {
           sector.id_cylinder = static_cast<int>(sector.cylinder);
           sector.cylinder *= 2;
         }
         dmk_options options;
         options.single_stored_flag = true;
         options.track_length = 0x0CC0;
         return write_dmk(disk, options);
       }},
      {"td0_sd_plain",
       [] {
         td0_options options;
         options.comment = "made by the tests";
         return write_td0(standard(small_layout(8, false, 1)), options);
       }},
      {"td0_dd_advanced",
       [] {
         td0_options options;
         options.compressed = true;
         return write_td0(standard(small_layout(6, true, 2)), options);
       }},
      {"td0_runs_advanced",
       [] {
         td0_options options;
         options.compressed = true;
         options.coding = td0_coding::runs;
         return write_td0(standard(small_layout(4, false, 1)), options);
       }},
  };
}

// The archives, small: each kind of member, and each shape that unzip
// reads or refuses otherwise than a plain archive.
std::vector<seed> zip_seeds() {
  using namespace vanto::testing;
  const disk_bytes disk = write_dmk(standard(small_layout(6, true, 2)), {});
  const disk_bytes modela = small_load_module();
  return {
      {"one_disk.zip",
       [=] {
         return make_zip({{"LD4.DSK", disk, 8, 0}}).file;
       }},
      {"set.zip",
       [=] {
         return make_zip({{"README.TXT", disk_bytes(40, 'A'), 8, 0},
                          {"DISKS/", {}, 0, 0},
                          {"DISKS/LD4.DSK", disk, 8, 0},
                          {"MODELA.III", modela, 0, 0},
                          {"SECRET.DSK", modela, 0, 0x0001},
                          {"LATER.DSK", modela, 8, 0x0008}})
             .file;
       }},
      // gzip and tar, as the page's whole reading meets them.
      {"one_disk.dsk.gz", [=] { return gzip_file(disk, "LD4.DSK"); }},
      {"set.tar",
       [=] {
         return tar_file({{"DISKS/LD4.DSK", disk},
                          {"MODELA.III", modela},
                          {"MORE.GZ", gzip_file(modela)}});
       }},
      {"set.tar.gz",
       [=] {
         return gzip_file(
             tar_file({{"DISKS/LD4.DSK", disk}, {"MODELA.III", modela}}));
       }},
      {"nested.zip",
       [=] {
         return make_zip(
                    {{"INNER.ZIP", make_zip({{"M", modela, 0, 0}}).file, 8, 0}})
             .file;
       }},
      {"bad_crc.zip",
       [=] {
         made_zip zip = make_zip({{"MODELA.III", modela, 0, 0}});
         zip.file[zip.locals[0] + 50] ^= 1;
         return zip.file;
       }},
      {"one_member_three_entries.zip",
       [=] {
         made_zip one = make_zip({{"A", modela, 0, 0}});
         const disk_bytes central(
             one.file.begin() + static_cast<long>(one.centrals[0]),
             one.file.begin() + static_cast<long>(one.end));
         disk_bytes file(one.file.begin(),
                         one.file.begin() + static_cast<long>(one.end));
         for (int n = 1; n < 3; ++n)
           file.insert(file.end(), central.begin(), central.end());
         const std::size_t end = file.size();
         file.insert(file.end(), one.file.begin() + static_cast<long>(one.end),
                     one.file.end());
         set16(file, end + 8, 3);
         set16(file, end + 10, 3);
         set32(file, end + 12, end - one.centrals[0]);
         return file;
       }},
      {"padded_stream.zip",
       [=] {
         disk_bytes packed = stored_deflate(modela);
         packed.resize(packed.size() + 16, 0);
         made_zip zip = make_zip({{"MODELA.III", packed, 0, 0}});
         const std::uint32_t crc = vanto::crc32(modela.data(), modela.size());
         for (const auto& [at, method] :
              {std::pair{zip.locals[0], std::size_t{8}},
               std::pair{zip.centrals[0], std::size_t{10}}}) {
           set16(zip.file, at + method, 8);
           set32(zip.file, at + method + 6, crc);
           set32(zip.file, at + method + 14, modela.size());
         }
         return zip.file;
       }},
      {"self_extractor.zip",
       [=] {
         disk_bytes file(64, 0x90);
         file[0] = 'M';
         file[1] = 'Z';
         const disk_bytes zip = make_zip({{"MODELA.III", modela, 0, 0}}).file;
         file.insert(file.end(), zip.begin(), zip.end());
         return file;
       }},
  };
}

bool same_file(const std::filesystem::path& file, const disk_bytes& content) {
  std::ifstream in(file, std::ios::binary);
  const disk_bytes kept{std::istreambuf_iterator<char>(in),
                        std::istreambuf_iterator<char>()};
  return in.good() || in.eof() ? kept == content : false;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  const bool hostile = argc == 3 && std::string(argv[1]) == "--hostile";
  const bool check_zips = argc == 3 && std::string(argv[1]) == "--check-zips";
  const bool zips =
      check_zips || (argc == 3 && std::string(argv[1]) == "--zips");
  if (argc != 2 && !check && !hostile && !zips) {
    std::fprintf(stderr,
                 "usage: make_disk_corpus [--check | --hostile | --zips | "
                 "--check-zips] FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[argc - 1];
  const auto hostile_shapes = vanto::testing::hostile_disks();
  std::vector<seed> made = zips ? zip_seeds() : seeds();
  if (hostile) {
    made.clear();
    for (const auto& [name, make] : hostile_shapes)
      made.push_back({name.c_str(), make});
  }
  bool same = true;
  for (const auto& [name, make] : made) {
    const disk_bytes content = make();
    const std::filesystem::path file = folder / name;
    if (check || check_zips) {
      if (!same_file(file, content)) {
        std::fprintf(stderr, "make_disk_corpus: %s differs\n", name);
        same = false;
      }
      continue;
    }
    std::filesystem::create_directories(folder);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
    if (!out) {
      std::fprintf(stderr, "make_disk_corpus: cannot write %s\n", name);
      return 1;
    }
  }
  return same ? 0 : 1;
}
