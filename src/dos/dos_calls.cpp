/*
 * Most calls load a function number and arguments into a `registers` and issue int 21h through
 * call_dos, which stores the returned registers back and turns the carry flag into `ok`.
 * call_with_path and call_with_handle fill in the two common layouts. Addresses go as bare 16-bit
 * offsets, which works only while the segment registers hold the program's own segment. The last
 * two functions read memory directly, without DOS.
 */
#include "dos_calls.h"

namespace vanto::dos {

namespace {

struct registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t di = 0;
};

// Calls DOS, leaving in `r` what it returned; SI receives the carry flag
// spread over all its bits.
dos_result call_dos(registers& r) {
  std::uint16_t carry = 0;
  // Subtracting SI from itself with borrow gives 0 when carry is clear and 0xFFFF when it is set.
  // The memory clobber is needed because DOS reads and writes buffers whose addresses the compiler
  // sees only as integers.
  asm volatile(
      "int $0x21\n\t"
      "sbbw %%si, %%si"
      : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+D"(r.di), "=S"(carry)
      :
      : "cc", "memory");
  return {r.ax, carry == 0};
}

// Offsets in the one segment that code, data and stack share.
std::uint16_t near_address(const void* pointer) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

dos_result call_with_path(std::uint16_t ax, const char* path,
                          std::uint16_t cx = 0) {
  registers r;
  r.ax = ax;
  r.cx = cx;
  r.dx = near_address(path);
  return call_dos(r);
}

dos_result call_with_handle(std::uint16_t ax, std::uint16_t handle,
                            const void* buffer = nullptr,
                            std::uint16_t count = 0) {
  registers r;
  r.ax = ax;
  r.bx = handle;
  r.cx = count;
  r.dx = near_address(buffer);
  return call_dos(r);
}

}  // namespace

std::uint16_t version() {
  registers r;
  r.ax = 0x3000;
  return call_dos(r).value;
}

void set_interrupt_vector(std::uint8_t number, void (*handler)()) {
  registers r;
  r.ax = static_cast<std::uint16_t>(0x2500 | number);
  r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(handler));
  call_dos(r);
}

dos_result open_file(const char* path, std::uint8_t access) {
  return call_with_path(static_cast<std::uint16_t>(0x3D00 | access), path);
}

dos_result create_file(const char* path, std::uint16_t attributes) {
  return call_with_path(0x3C00, path, attributes);
}

dos_result create_new_file(const char* path, std::uint16_t attributes) {
  return call_with_path(0x5B00, path, attributes);
}

// Success can still mean fewer bytes than `count`, and zero at the end of the file, so `value` has
// to be looked at.
dos_result read(std::uint16_t handle, void* into, std::uint16_t count) {
  return call_with_handle(0x3F00, handle, into, count);
}

// A full disk gives a short count with `ok` set, and a `count` of zero cuts or extends the file to
// its current position.
dos_result write(std::uint16_t handle, const void* data, std::uint16_t count) {
  return call_with_handle(0x4000, handle, data, count);
}

dos_result close(std::uint16_t handle) {
  return call_with_handle(0x3E00, handle);
}

dos_result duplicate_handle(std::uint16_t handle) {
  return call_with_handle(0x4500, handle);
}

dos_result commit_file(std::uint16_t handle) {
  return call_with_handle(0x6800, handle);
}

// Directory entries of files still open are not brought up to date by this; that takes closing or
// commit_file.
void flush_buffers() {
  registers r;
  r.ax = 0x0D00;
  call_dos(r);
}

// DOS keeps the address, and find_next resumes from what find_first left in the area, so it must
// stay in place and unchanged between them.
void set_find_area(find_area& area) {
  registers r;
  r.ax = 0x1A00;
  r.dx = near_address(area.data());
  call_dos(r);
}

dos_result find_first(const char* pattern, std::uint16_t attributes) {
  return call_with_path(0x4E00, pattern, attributes);
}

dos_result find_next() {
  registers r;
  r.ax = 0x4F00;
  return call_dos(r);
}

dos_result remove_file(const char* path) {
  return call_with_path(0x4100, path);
}

dos_result rename_file(const char* from, const char* to) {
  registers r;
  r.ax = 0x5600;
  r.dx = near_address(from);
  r.di = near_address(to);  // ES:DI; ES is the program's segment too
  return call_dos(r);
}

dos_result file_attributes(const char* path) {
  registers r;
  r.ax = 0x4300;
  r.dx = near_address(path);
  const dos_result result = call_dos(r);
  return {result.ok ? r.cx : result.value, result.ok};  // attributes in CX
}

dos_result seek_to(std::uint16_t handle, std::uint32_t offset) {
  registers r;
  r.ax = 0x4200;
  r.bx = handle;
  r.cx = static_cast<std::uint16_t>(offset >> 16);
  r.dx = static_cast<std::uint16_t>(offset);
  return call_dos(r);
}

dos_result seek_to_end(std::uint16_t handle, std::uint32_t& length) {
  registers r;
  r.ax = 0x4202;
  r.bx = handle;
  const dos_result result = call_dos(r);
  // The position comes back in DX:AX: 1 and 0x86A0 make 100,000. After a failure AX is an error
  // code, so `length` means something only when `ok` is set.
  length = std::uint32_t{r.dx} << 16 | r.ax;
  return result;
}

std::uint16_t program_prefix_word(std::uint16_t offset) {
  std::uint16_t value;
  asm volatile("movw (%%bx), %0" : "=a"(value) : "b"(offset) : "memory");
  return value;
}

std::uint8_t far_byte(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t value;
  // FS, present from the 80386 on, takes the far segment so that DS stays the program's own.
  asm volatile(
      "movw %1, %%fs\n\t"
      "movb %%fs:(%%bx), %0"
      : "=a"(value)
      : "r"(segment), "b"(offset)
      : "memory");
  return value;
}

}  // namespace vanto::dos
