# POWEROFF.COM: ends qemu, whose isa-debug-exit device listens on port
# F4H; elsewhere it just ends.
        .code16
        .text
        .globl _start
_start: movw    $0xF4, %dx
        xorb    %al, %al
        outb    %al, %dx
        int     $0x20
