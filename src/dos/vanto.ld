/* VANTO.COM: a flat image that DOS loads at offset 100H of its segment,
   made from what this script links by copying out its loaded bytes. */
ENTRY(_start)
SECTIONS {
  . = 0x100;
  /* The start's 8086 part first (the processor check), then the start on
     a 386, which it runs into. */
  .text : {
    KEEP(*(.text.start))
    KEEP(*(.text.start_on_386))
    *(.text .text.*)
  }
  ASSERT(start_on_386 == start_8086_end,
         "the start's 8086 part must run into start_on_386")
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  /* Nothing runs before dos_main: no constructors may need to. */
  .init_array : { *(.init_array*) *(.ctors*) }
  ASSERT(SIZEOF(.init_array) == 0, "static constructors are not run")
  __bss_start = .;
  .bss (NOLOAD) : { *(.bss .bss.*) *(COMMON) }
  __bss_end = .;
  /* The stack needs this much below its top: the run's frame (the image,
     the earlier TRS80.ROM that may be written back, the input's buffer,
     the paths), which dos_main's first instructions set aside with the
     registers it saves (llvm-objdump -d VANTO.ELF shows how much), and the
     calls below it. */
  __stack_floor = __bss_end + 36864;
  ASSERT(__stack_floor <= 0xFFF0, "code, data and stack do not fit 64 KB")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) }
}
