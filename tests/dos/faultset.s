# FAULTSET.COM N: tells FAULT.COM which calls to fail (see fault.s).
        .code16
        .text
        .globl _start
_start: movw    $0x81, %si          # the command tail: one digit
skip:   lodsb
        cmpb    $' ', %al
        je      skip
        subb    $'0', %al
        movb    %al, %bl
        movw    $0xFA17, %ax
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21
