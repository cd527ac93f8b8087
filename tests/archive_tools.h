// Runs Debian's own gzip and tar on files a test writes, in a scratch
// folder of its own, and reads back what they made: the archives' tests
// read what tools this project did not write.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace vanto::testing {

class tool_folder {
 public:
  using file_bytes = std::vector<std::uint8_t>;

  void put(const std::string& name, const file_bytes& data) const {
    const auto path = folder_.path() / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
  }
  file_bytes get(const std::string& name) const {
    std::ifstream in(folder_.path() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in),
            std::istreambuf_iterator<char>()};
  }
  // Runs `command` in the folder; true when it exits 0.
  bool run(const std::string& command) const {
    const std::string line =
        "cd '" + folder_.path().string() + "' && " + command;
    return std::system(line.c_str()) == 0;
  }

 private:
  scratch_directory folder_;
};

}  // namespace vanto::testing
