// Start-up of the .COM program. DOS loads it at offset 100H of one segment
// that code, data and stack share, clears none of its memory, and gives it
// the largest free block: when that is less than 64 KB the stack starts at
// the block's top, and the program must not run with its stack over its
// own code or over memory that is not its own. The program's first code,
// start_8086.s, puts the stack inside the block and runs into this once it
// knows the processor is a 386.
extern "C" int dos_main();

extern "C" [[gnu::naked, gnu::section(".text.start_on_386"), gnu::used]] void
start_on_386() {
  asm volatile(
      "cld\n\t"
      "cmpw $__stack_floor, %sp\n\t"
      "jb 2f\n\t"
      // .bss is not in the file; DOS leaves whatever was in memory there.
      "movw $__bss_start, %di\n\t"
      "movw $__bss_end, %cx\n\t"
      "subw %di, %cx\n\t"
      "xorb %al, %al\n\t"
      "rep stosb\n\t"
      // The compiled code addresses the stack through ESP.
      "movzwl %sp, %esp\n\t"
      "calll dos_main\n\t"
      "movb $0x4C, %ah\n\t"  // exit, with the status in AL
      "int $0x21\n"
      // Too little memory: the report says so, and no file is touched.
      // The line and its size are the program's, beside its other texts.
      "2:\n\t"
      "movw no_memory_report_size, %cx\n\t"
      "movw $no_memory_report, %dx\n\t"
      "jmp vanto_report_and_end");
}

// While the program runs, Ctrl-C and Ctrl-Break (int 23h) only tell the
// run, which then leaves TRS80.ROM whole and ends; DOS goes on with the
// call it was in. DOS puts the handlers of the program's parent back when
// the program ends, however it ends.
extern "C" [[gnu::naked, gnu::used]] void on_break() {
  asm volatile(
      "movb $1, %cs:vanto_stop_requested\n\t"
      "iret");
}

// A critical error (int 24h: a drive not ready, a write-protected disk)
// fails the call that met it, which the run then reports, instead of
// asking the user "Abort, Retry, Ignore, Fail?". DOS before 3.1 has no
// Fail: there the handler returns straight to the program's call with the
// carry flag set and error 1FH (general failure), the documented way
// round DOS, which the program's next call above 0CH sets right.
extern "C" [[gnu::naked, gnu::used]] void on_critical_error() {
  asm volatile(
      "cmpb $0, %cs:vanto_dos_can_fail\n\t"
      "je 1f\n\t"
      "movb $3, %al\n\t"
      "iret\n"
      "1:\n\t"
      "addw $6, %sp\n\t"  // DOS's own call of the handler
      "popw %ax\n\t"      // the program's registers at its call
      "popw %bx\n\t"
      "popw %cx\n\t"
      "popw %dx\n\t"
      "popw %si\n\t"
      "popw %di\n\t"
      "popw %bp\n\t"
      "popw %ds\n\t"
      "popw %es\n\t"
      "pushw %bp\n\t"
      "movw %sp, %bp\n\t"
      "orw $1, 6(%bp)\n\t"  // the carry flag of the program's call
      "popw %bp\n\t"
      "movw $0x1F, %ax\n\t"
      "iret");
}
