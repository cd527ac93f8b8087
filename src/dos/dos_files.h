// The files of a run under DOS. The image goes to a new file of a unique
// name in the directory of TRS80.ROM, which replaces TRS80.ROM (delete,
// then rename) only once it is complete and closed.
#pragma once

#include <array>
#include <cstdint>

#include "program_path.h"
#include "rom_build.h"

namespace vanto::dos {

// Room for any path DOS accepts, and for the 13 bytes of a unique name.
using path_buffer = std::array<char, 96>;

class dos_rom_files final : public rom_files,
                            private byte_source,
                            private byte_sink {
 public:
  explicit dos_rom_files(const program_location<char>& where) : where_(where) {}

  // MODELA.III.
  bool open_input() override;
  byte_source& input() override { return *this; }
  void close_input() override;

  // The new file, and TRS80.ROM that it replaces.
  bool create_output() override;
  byte_sink& output() override { return *this; }
  bool close_output() override;
  bool put_output_in_place() override;
  void discard_output() override;

 private:
  // Through DOS, at most 32 KB a call.
  bool write(const std::uint8_t* data, std::size_t size) override;
  read_result read(std::uint8_t* into, std::size_t capacity) override;

  static constexpr std::size_t no_path = sizeof(path_buffer);
  std::size_t compose(path_buffer& path, std::string_view base_name,
                      std::string_view extension) const;
  bool create_new_file();

  program_location<char> where_;
  path_buffer input_path_{};
  path_buffer output_path_{};
  path_buffer new_path_{};
  std::uint16_t input_ = 0;
  std::uint16_t output_ = 0;
  bool input_open_ = false;
  bool output_open_ = false;
  bool new_file_exists_ = false;
  bool old_rom_exists_ = false;
};

}  // namespace vanto::dos
