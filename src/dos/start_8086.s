# The first code of VANTO.COM, the part of its start that must run on any
# processor: the rest of the program runs 386 code, so on an older one it
# stops here, before anything else runs, with a line that says why and no
# file touched. Assembled by GNU as under `.arch i8086`, which refuses any
# instruction an 8086 does not have.
        .code16
        .arch   i8086
        .section .text.start, "ax", @progbits
        .globl  _start
_start:
# The word at offset 2 of the program segment prefix is the segment just
# past the program's block. A stack set above a block of less than 64 KB
# (as DOSBox sets it) is moved into it before the first push.
        movw    2, %ax
        movw    %cs, %bx
        subw    %bx, %ax
        cmpw    $0x1000, %ax
        jae     1f
        movb    $4, %cl
        shlw    %cl, %ax
        cmpw    %ax, %sp
        jbe     1f
        andw    $0xFFFE, %ax
        movw    %ax, %sp
1:
# Bits 12 to 15 of FLAGS tell the processors apart in real mode: an 8086
# (and an 80186) keeps them all set, an 80286 keeps them all clear, a 386
# lets a program change them.
        pushf                       # the flags as they came, kept
        pushf
        popw    %ax
        andw    $0x0FFF, %ax        # bits 12 to 15 cleared...
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      older_processor     # ...stay set: an 8086
        movw    $0xF000, %ax        # set...
        pushw   %ax
        popf
        pushf
        popw    %ax
        testw   $0xF000, %ax
        jnz     a_386               # ...stay clear: an 80286

older_processor:
        movw    $older_processor_report_size, %cx
        movw    $older_processor_report, %dx
# Writes the CX bytes at DX to standard output and ends the run with
# exit_internal_error (70), as every run that cannot start ends; also the
# end of the run that has too little memory.
        .globl  vanto_report_and_end
vanto_report_and_end:
        movw    $0x4000, %ax
        movw    $1, %bx
        int     $0x21
        movw    $0x4C46, %ax
        int     $0x21
older_processor_report:
        .ascii  "A 386 is needed to make ROM image. Program terminated\r\n"
        .set    older_processor_report_size, . - older_processor_report

a_386:  popf
# The program goes on in start_on_386 (start.cpp), which the linker script
# places right here.
        .globl  start_8086_end
start_8086_end:

