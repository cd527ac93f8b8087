// Start-up of the .COM program. DOS loads it at offset 100H of one segment
// that code, data and stack share, and clears none of its memory.
extern "C" int dos_main();

extern "C" [[gnu::naked, gnu::section(".text.start"), gnu::used]] void
_start() {
  asm volatile(
      // .bss is not in the file; DOS leaves whatever was in memory there.
      "cld\n\t"
      "movw $__bss_start, %di\n\t"
      "movw $__bss_end, %cx\n\t"
      "subw %di, %cx\n\t"
      "xorb %al, %al\n\t"
      "rep stosb\n\t"
      // The compiled code addresses the stack through ESP.
      "movzwl %sp, %esp\n\t"
      "calll dos_main\n\t"
      "movb $0x4C, %ah\n\t"  // exit, with the status in AL
      "int $0x21");
}
