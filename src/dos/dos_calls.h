// The DOS services the program uses, called through int 21h. Paths are
// ASCIIZ strings in the program's own segment, which a .COM program shares
// with DOS's data segment register.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vanto::dos {

// AX as DOS left it, and whether the carry flag said success.
struct dos_result {
  std::uint16_t value;
  bool ok;
};

inline constexpr std::uint16_t error_file_not_found = 2;
inline constexpr std::uint16_t error_access_denied = 5;
inline constexpr std::uint16_t error_not_same_device = 0x11;
inline constexpr std::uint16_t error_no_more_files = 0x12;
inline constexpr std::uint16_t error_file_exists = 0x50;
inline constexpr std::uint16_t error_cannot_make_entry = 0x52;

inline constexpr std::uint16_t attribute_read_only = 0x01;
inline constexpr std::uint16_t attribute_hidden = 0x02;
inline constexpr std::uint16_t attribute_system = 0x04;
inline constexpr std::uint16_t attribute_volume_label = 0x08;
inline constexpr std::uint16_t attribute_directory = 0x10;
inline constexpr std::uint16_t attribute_archive = 0x20;

inline constexpr std::uint16_t standard_output_handle = 1;
inline constexpr std::uint16_t standard_error_handle = 2;

// The major version number in the low byte (2 for DOS 2.x, 3 for DOS 3.x,
// and so on), the minor one in the high byte (10 for 3.10).
std::uint16_t version();

// Points interrupt `number` at `handler`, in the program's segment.
void set_interrupt_vector(std::uint8_t number, void (*handler)());

inline constexpr std::uint8_t open_read_only = 0;
inline constexpr std::uint8_t open_read_write = 2;
dos_result open_file(const char* path, std::uint8_t access);
// Creates or truncates a file, with these attributes.
dos_result create_file(const char* path, std::uint16_t attributes);
// DOS 3 and later: creates a file that does not exist yet, failing with
// error_file_exists when it does.
dos_result create_new_file(const char* path, std::uint16_t attributes);
dos_result read(std::uint16_t handle, void* into, std::uint16_t count);
dos_result write(std::uint16_t handle, const void* data, std::uint16_t count);
dos_result close(std::uint16_t handle);
// A second handle to the same file; closing it writes the file's buffers
// and directory entry, as closing the first would, and keeps that open.
dos_result duplicate_handle(std::uint16_t handle);
// DOS 3.30 and later: writes the file's buffers and directory entry.
dos_result commit_file(std::uint16_t handle);
// Writes every buffer DOS holds to its disk.
void flush_buffers();
dos_result remove_file(const char* path);
dos_result rename_file(const char* from, const char* to);
dos_result file_attributes(const char* path);
// Moves the file's position to `offset` from its start.
dos_result seek_to(std::uint16_t handle, std::uint32_t offset);
// Moves the file's position to its end, which is its length.
dos_result seek_to_end(std::uint16_t handle, std::uint32_t& length);

// The disk transfer area that find_first and find_next fill; the found
// name, ASCIIZ, is at found_name_offset.
inline constexpr std::size_t found_name_offset = 0x1E;
using find_area = std::array<char, 43>;
void set_find_area(find_area& area);
// The first entry that matches `pattern` (with wildcards) and has no
// attribute beyond `attributes`, then the next ones.
dos_result find_first(const char* pattern, std::uint16_t attributes);
dos_result find_next();

// A word of the program segment prefix, which a .COM program's data
// segment starts with.
std::uint16_t program_prefix_word(std::uint16_t offset);
// A byte of memory outside the program's segment.
std::uint8_t far_byte(std::uint16_t segment, std::uint16_t offset);

}  // namespace vanto::dos
