// Lists what the core reads off a disk image, for comparing one image with
// another program's conversion of it: the directory's sentence, then each
// file's name, length, the sentence of its read, and the FNV-1a hash of
// its bytes, a line each. With --sectors, instead every sector that a
// controller finds, track by track: cylinder, side, id, size, whether its
// mark is a deleted-data one, and the hash of its bytes.
//   disk_listing [--sectors] IMAGE
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "disk_identity.h"

namespace {

class kept_bytes final : public vanto::byte_sink {
 public:
  bool write(const std::uint8_t* data, std::size_t size) override {
    kept.insert(kept.end(), data, data + size);
    return true;
  }
  std::string text() const { return {kept.begin(), kept.end()}; }
  std::vector<std::uint8_t> kept;
};

std::string sentence(const vanto::disk_problem& problem) {
  kept_bytes text;
  vanto::write_disk_problem(text, problem);
  return problem.ok() ? "ok" : text.text();
}

std::uint32_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t hash = 2166136261u;
  for (const std::uint8_t b : bytes) hash = (hash ^ b) * 16777619u;
  return hash;
}

void list_sectors(const vanto::disk_image& disk) {
  for (std::size_t c = 0; c < disk.cylinders(); ++c)
    for (std::size_t s = 0; s < disk.sides(); ++s)
      for (std::size_t id = 0; id < 256; ++id) {
        vanto::disk_sector found;
        if (!disk.find_sector(c, s, static_cast<std::uint8_t>(id), found))
          continue;
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < found.size; ++i)
          bytes.push_back(found.at(i));
        std::printf("%zu %zu %zu %zu %s %08x\n", c, s, id, found.size,
                    found.mark == 0xFB ? "data" : "deleted", fnv1a(bytes));
      }
}

}  // namespace

int main(int argc, char** argv) {
  const bool sectors = argc == 3 && std::string(argv[1]) == "--sectors";
  if (argc != 2 + (sectors ? 1 : 0)) {
    std::fprintf(stderr, "usage: disk_listing [--sectors] IMAGE\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  if (!in.is_open() || in.bad()) {
    std::fprintf(stderr, "disk_listing: cannot read %s\n", path);
    return 1;
  }
  const auto disk = std::make_unique<vanto::disk_image>();
  vanto::ldos_directory directory(*disk);
  vanto::disk_problem problem;
  if (!vanto::open_disk_file(image.data(), image.size(), *disk, directory,
                             problem)) {
    std::printf("no disk image\n");
    return 0;
  }
  if (sectors) {
    list_sectors(*disk);
    return 0;
  }
  std::printf("%s\n", sentence(problem).c_str());
  if (!problem.ok()) return 0;
  vanto::disk_file file;
  for (std::size_t entry = 0; entry < vanto::ldos_directory::entry_count;
       ++entry) {
    if (!directory.file_at(entry, file)) continue;
    kept_bytes bytes;
    const std::string read = sentence(directory.read(file, bytes));
    std::printf("%.*s %zu %s %08x\n", static_cast<int>(file.name.length),
                file.name.text.data(), file.size, read.c_str(),
                fnv1a(bytes.kept));
  }
  return 0;
}
