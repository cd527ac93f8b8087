# OLDCPU.COM N PROGRAM.COM: runs PROGRAM.COM as though on an older
# processor, as far as its first DOS call: it is stepped one instruction at
# a time (the trap flag, int 1), and the flags each PUSHF leaves on the
# stack get bits 12 to 15 as that processor keeps them in real mode:
#   0  an 8086 (all set)
#   2  an 80286 (all clear)
#   3  a 386 (as they are; the machine is one)
# A POPF that would clear the trap flag keeps it, so that stepping goes on;
# the timer and the other interrupts are held off while it steps. Stepping
# ends at the program's first INT. Ends with the program's exit status.
        .code16
        .text
        .globl _start
_start: movw    $stack_top, %sp     # a stack inside the memory kept
        movw    $0x81, %si          # the command tail: N, then the path
1:      lodsb
        cmpb    $' ', %al
        je      1b
        movw    $0xFFFF, set_bits   # 8086
        movw    $0xFFFF, kept_bits
        cmpb    $'0', %al
        je      2f
        movw    $0, set_bits        # 386
        cmpb    $'3', %al
        je      2f
        movw    $0x0FFF, kept_bits  # 286
2:      lodsb
        cmpb    $' ', %al
        je      2b
        leaw    -1(%si), %dx        # the path...
3:      lodsb
        cmpb    $'\r', %al
        jne     3b
        movb    $0, -1(%si)         # ...ended by a zero
        movw    %dx, path
        andw    $0xF000, set_bits

        movw    $end_of_program + 15, %bx # keep this program's memory only
        movb    $4, %cl
        shrw    %cl, %bx
        movb    $0x4A, %ah
        int     $0x21
        jc      failed
        movw    $0x3501, %ax        # int 1, kept to be put back
        int     $0x21
        movw    %bx, previous_step
        movw    %es, previous_step + 2
        movw    $0x2501, %ax
        movw    $step, %dx
        int     $0x21

        movw    %cs, %ax            # load the program, not started
        movw    %ax, tail + 2
        movw    %ax, fcb1 + 2
        movw    %ax, fcb2 + 2
        movw    %ax, %es
        movw    $parameters, %bx
        movw    path, %dx
        movw    $0x4B01, %ax
        int     $0x21
        jc      failed
        pushw   %cs
        popw    %ds
        movw    child_cs, %es       # its program segment prefix (a .COM)
        movw    $ended, %es:0x0A    # where it ends: here
        movw    %cs, %es:0x0C

        inb     $0x21, %al          # no interrupts while stepping
        movb    %al, interrupt_mask
        movb    $0xFF, %al
        outb    %al, $0x21
        movw    child_ip, %ax       # the first instruction, run before
        movw    %ax, last           # the first trap
        movw    child_cs, %ax
        movw    %ax, last + 2
        cli
        movw    child_ss, %ss
        movw    child_sp, %sp
        pushf                       # started with the trap flag set, and
        popw    %ax                 # interrupts on for when stepping ends
        orw     $0x0300, %ax
        pushw   %ax
        pushw   child_cs
        pushw   child_ip
        movw    child_sp, %bx
        movw    child_cs, %ax
        movw    %ax, %es
        movw    %ax, %ds
        movw    %ss:(%bx), %ax      # the AX that DOS gives it
        iret

ended:  pushw   %cs
        popw    %ds
        call    stop_stepping
        lds     previous_step, %dx
        movw    $0x2501, %ax
        int     $0x21
        movb    $0x4D, %ah          # its exit status, as this one's
        int     $0x21
        movb    $0x4C, %ah
        int     $0x21
failed: movw    $0x4C01, %ax
        int     $0x21

# The trap after each instruction: [bp+2] is the next one's address, [bp+6]
# its flags, [bp+8] the top of its stack.
step:   pushw   %bp
        movw    %sp, %bp
        pushw   %ax
        pushw   %bx
        pushw   %ds
        cmpb    $0, %cs:stepping_done
        jne     off
        ldsw    %cs:last, %bx       # the instruction just run
        movb    (%bx), %al
        cmpb    $0xCD, %al          # an INT: the program calls DOS
        je      done
        cmpb    $0x9C, %al          # a PUSHF: its word as the processor's
        jne     1f
        movw    8(%bp), %ax
        andw    %cs:kept_bits, %ax
        orw     %cs:set_bits, %ax
        movw    %ax, 8(%bp)
1:      ldsw    2(%bp), %bx         # the next one a POPF: the trap flag kept
        cmpb    $0x9D, (%bx)
        jne     2f
        orw     $0x0100, 8(%bp)
2:      movw    2(%bp), %ax
        movw    %ax, %cs:last
        movw    4(%bp), %ax
        movw    %ax, %cs:last + 2
        jmp     back
done:   movb    $1, %cs:stepping_done
        pushw   %cs
        popw    %ds
        call    stop_stepping
off:    andw    $0xFEFF, 6(%bp)
back:   popw    %ds
        popw    %bx
        popw    %ax
        popw    %bp
        iret

stop_stepping:                      # DS: this program's
        movb    interrupt_mask, %al
        outb    %al, $0x21
        ret

previous_step:  .word 0, 0
last:           .word 0, 0
set_bits:       .word 0
kept_bits:      .word 0
interrupt_mask: .byte 0
stepping_done:  .byte 0
path:           .word 0
parameters:     .word 0             # the environment: a copy of this one's
tail:           .word empty_tail, 0
fcb1:           .word 0x5C, 0
fcb2:           .word 0x6C, 0
child_sp:       .word 0
child_ss:       .word 0
child_ip:       .word 0
child_cs:       .word 0
empty_tail:     .byte 0, 0x0D
        .balign 2
stack:          .fill 512, 1, 0
stack_top:
end_of_program:
