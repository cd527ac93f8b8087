// What the disk tests share: the DMK writer's options changed in one
// place, a disk moved as a double-stepping drive reads it, each way the
// tests write a container by name, the sentence of a refusal, and the real
// images of tests/data/trs80-disks with the listings their NOTICE.md gives.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "disk_image.h"
#include "disk_writer.h"
#include "ldos_directory.h"
#include "test_support.h"

namespace vanto::testing {

inline dmk_options dmk_with(void (*change)(dmk_options&)) {
  dmk_options options;
  change(options);
  return options;
}

// Cylinder c of `disk` moved to track 2c of a disk of twice the tracks: a
// 40-track disk read in an 80-track drive.
inline test_disk double_stepped(const test_disk& disk) {
  test_disk moved = disk;
  moved.cylinders = disk.cylinders * 2;
  for (auto& sector : moved.sectors) {
    sector.id_cylinder = static_cast<int>(sector.cylinder);
    sector.cylinder *= 2;
  }
  return moved;
}

// One way of writing a disk in a container, and the container it makes.
struct container_writer {
  std::string name;
  std::function<disk_bytes(const test_disk&)> write;
  disk_format format;
};

// Each way the tests write a container, once: a table's row takes one by
// its name.
inline const container_writer& writer(const std::string& name) {
  static const std::vector<container_writer> writers = {
      {"DMK", [](const test_disk& d) { return write_dmk(d, {}); },
       disk_format::dmk},
      {"DMK single density once, option 40H",
       [](const test_disk& d) {
         return write_dmk(
             d, dmk_with([](auto& o) { o.single_stored_flag = true; }));
       },
       disk_format::dmk},
      {"DMK single density once, option 80H",
       [](const test_disk& d) {
         return write_dmk(
             d, dmk_with([](auto& o) { o.ignore_density_flag = true; }));
       },
       disk_format::dmk},
      {"DMK single density once, no option",
       [](const test_disk& d) {
         return write_dmk(
             d, dmk_with([](auto& o) { o.single_stored_unflagged = true; }));
       },
       disk_format::dmk},
      {"DMK double-stepped",
       [](const test_disk& d) { return write_dmk(double_stepped(d), {}); },
       disk_format::dmk},
      {"JV1", [](const test_disk& d) { return write_jv1(d); },
       disk_format::jv1},
      {"JV3", [](const test_disk& d) { return write_jv3(d, {}); },
       disk_format::jv3},
      {"IMD", [](const test_disk& d) { return write_imd(d, {}); },
       disk_format::imd},
      {"IMD, sectors whole",
       [](const test_disk& d) { return write_imd(d, {false}); },
       disk_format::imd},
  };
  for (const auto& known : writers)
    if (known.name == name) return known;
  throw std::invalid_argument("no container writer " + name);
}

// A JV3 writer with free headers every `free_every` sectors (0: none) and
// a second header block after `second_block_after` sectors (0: none).
inline container_writer jv3_writer(std::size_t free_every,
                                   std::size_t second_block_after) {
  return {"JV3",
          [=](const test_disk& d) {
            jv3_options options;
            options.free_every = free_every;
            options.second_block_after = second_block_after;
            return write_jv3(d, options);
          },
          disk_format::jv3};
}

// The sentence of `problem`, as write_disk_problem writes it.
inline std::string sentence(const disk_problem& problem) {
  memory_sink sink;
  EXPECT_TRUE(write_disk_problem(sink, problem));
  return sink.text();
}

// A file of tests/data/trs80-disks; one that is missing fails the test.
inline disk_bytes read_disk_file(const std::string& name) {
  return read_file(std::filesystem::path(VANTO_DISKS_DIR) / name);
}

struct notice_file {
  std::string name;
  std::size_t size;
  std::string attributes;  // as DIR shows them: "SYS,INV,EXEC", "FULL"
};

// The listing that tests/data/trs80-disks/NOTICE.md gives for `image`,
// under its heading, in DIR's order.
inline std::vector<notice_file> notice_listing(const std::string& image) {
  const disk_bytes text = read_disk_file("NOTICE.md");
  std::istringstream notice(std::string(text.begin(), text.end()));
  std::vector<notice_file> files;
  std::string line;
  bool inside = false;
  while (std::getline(notice, line)) {
    if (line.rfind("## ", 0) == 0) inside = line.rfind("## " + image, 0) == 0;
    if (!inside || line.rfind("| ", 0) != 0 || line.find("/") == line.npos)
      continue;
    std::istringstream row(line);
    std::string bar, name, size, attributes;
    row >> bar >> name >> bar >> size >> bar >> attributes;
    files.push_back({name, std::stoul(size), attributes});
  }
  return files;
}

}  // namespace vanto::testing
