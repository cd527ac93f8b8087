// The files of a run on a hosted system. The image goes to a new file beside
// TRS80.ROM, which replaces TRS80.ROM only once it is complete and on disk,
// so that a failed run leaves an earlier TRS80.ROM exactly as it was and no
// moment shows a partial one.
#pragma once

#include <cstdio>
#include <filesystem>

#include "rom_build.h"

namespace vanto {

class host_rom_files final : public rom_files,
                             private byte_source,
                             private byte_sink {
 public:
  host_rom_files(std::filesystem::path input_path,
                 std::filesystem::path output_path);
  ~host_rom_files();
  host_rom_files(const host_rom_files&) = delete;
  host_rom_files& operator=(const host_rom_files&) = delete;

  bool open_input() override;
  bool create_output() override;
  byte_source& input() override { return *this; }
  byte_sink& output() override { return *this; }
  void close_input() override;
  bool close_output() override;
  bool put_output_in_place() override;
  void discard_output() override;

 private:
  read_result read(std::uint8_t* into, std::size_t capacity) override;
  bool write(const std::uint8_t* data, std::size_t size) override;

  bool create_replacement(std::filesystem::perms mode);

  std::filesystem::path input_path_;
  std::filesystem::path output_path_;
  // What TRS80.ROM stands for: itself, or the final target of the symbolic
  // link of that name, which is replaced while the link stays.
  std::filesystem::path target_path_;
  // The new file while it is being written; empty when the target is
  // written in place (a device, say, which cannot be replaced).
  std::filesystem::path new_path_;
  std::FILE* input_ = nullptr;
  int output_ = -1;
};

}  // namespace vanto
