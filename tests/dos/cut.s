# CUT.COM N: the power cut. It writes DOS's buffers to the disks (AH=0DH,
# so that what ran before it is on them), then stays resident on int 21h.
# The next program started (4BH) is counted: each int 21h call it makes,
# its exit (4CH) too. At its N-th call, before that call is done, the
# machine is switched off: the value 10H is written to qemu's
# isa-debug-exit device (port F4H; qemu ends with status 21H), with
# nothing flushed. Port E9H (qemu's debug console) is told "cut N at AH"
# then, or "calls N" when the program ends first; before each call it
# is told "ah AH", the trace of the run's calls. N and AH in hex.
# N is decimal; 0 only counts.
        .include "resident.s"
        .code16
        .text
        .globl _start
_start: jmp     install

previous:   .word 0, 0          # the handler this one passes calls on to
limit:      .word 0
calls:      .word 0
counting:   .byte 0             # 0 before the program, 1 while it runs, 2 after

handler:
        cmpb    $1, %cs:counting
        je      1f
        ja      pass
        cmpb    $0x4B, %ah          # the program starts: count from here
        jne     pass
        movb    $1, %cs:counting
        jmp     pass
1:      incw    %cs:calls
        pushw   %ax                 # "ah AH": the trace of the calls
        pushw   %cx
        pushw   %si
        movw    $said_ah, %si
        call    say
        movb    %ah, %al
        xorb    %ah, %ah
        call    say_hex
        movb    $'\n', %al
        outb    %al, $0xE9
        popw    %si
        popw    %cx
        popw    %ax
        pushw   %ax
        movw    %cs:calls, %ax
        cmpw    %cs:limit, %ax
        popw    %ax
        je      power_off
        cmpb    $0x4C, %ah
        je      2f
        cmpb    $0x00, %ah
        jne     pass
2:      movb    $2, %cs:counting    # its end: say how many calls it made
        pushw   %ax
        pushw   %si
        movw    $said_calls, %si
        call    say
        movw    %cs:calls, %ax
        call    say_hex
        movb    $'\n', %al
        outb    %al, $0xE9
        popw    %si
        popw    %ax
pass:   ljmp    *%cs:previous

power_off:
        movb    %ah, %bl
        movw    $said_cut, %si
        call    say
        movw    %cs:calls, %ax
        call    say_hex
        movw    $said_at, %si
        call    say
        movb    %bl, %al
        xorb    %ah, %ah
        call    say_hex
        movb    $'\n', %al
        outb    %al, $0xE9
        movw    $0xF4, %dx
        movb    $0x10, %al
        outb    %al, %dx
        cli
3:      hlt                         # never reached under qemu
        jmp     3b

# Writes the text at CS:SI, ended by 0, to port E9H.
say:    movb    %cs:(%si), %al
        testb   %al, %al
        jz      4f
        outb    %al, $0xE9
        incw    %si
        jmp     say
4:      ret

# Writes AX in hex to port E9H.
say_hex:
        movw    $4, %cx
5:      rolw    $4, %ax
        pushw   %ax
        andb    $0x0F, %al
        addb    $'0', %al
        cmpb    $'9', %al
        jbe     6f
        addb    $'A' - '9' - 1, %al
6:      outb    %al, $0xE9
        popw    %ax
        loop    5b
        ret

said_ah:    .asciz "ah "
said_calls: .asciz "calls "
said_cut:   .asciz "cut "
said_at:    .asciz " at "

install:
        movw    $0x81, %si          # N, from the command tail
        xorw    %bx, %bx
7:      lodsb
        cmpb    $' ', %al
        je      7b
8:      subb    $'0', %al
        cmpb    $9, %al
        ja      9f
        cbtw
        xchgw   %ax, %bx
        movw    $10, %cx
        mulw    %cx
        addw    %ax, %bx
        lodsb
        jmp     8b
9:      movw    %bx, limit
        movb    $0x0D, %ah          # what ran before is on the disks
        int     $0x21
        stay_resident_on_int21 handler, previous, install
