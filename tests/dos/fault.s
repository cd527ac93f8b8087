# FAULT.COM: stays resident on int 21h and fails one kind of DOS call the
# way a real system can, as FAULTSET.COM N chooses (0 lets all pass):
#   1  rename (56H) fails: access denied
#   2  delete (41H) fails: access denied
#   3  writes (40H) to the next file created whose name ends in "W"
#      (VANTO000.NEW) take half of what is asked, as a disk does that has
#      room to rewrite TRS80.ROM but none for a second copy
#   4  the first close (3EH) of the next file created whose name ends in
#      "W" (VANTO000.NEW) fails, and the file is left open
#   5  reads of the next file opened whose name ends in "I" (3FH) fail:
#      access denied
#   6  DOS 2.0, to .COM programs (whose code segment starts with their
#      program segment prefix, not the shell's): version 2.0 (30H), and
#      every function above 57H answered as DOS 2.0's dispatcher does:
#      AL=0, the carry flag unchanged
#   8  DOS 3.10, to .COM programs as in mode 6: version 3.10 (30H), and
#      every function above 62H, the last that DOS 3.10 has (68H, the
#      commit, among them), refused as invalid: carry set, AX=1
#   7  reads of the next file opened whose name ends in "I" (MODELA.III,
#      not the batch file that the shell reads) wait until a key is
#      waiting, after writing "W" to port E9H (qemu's debug console), so
#      that a test can press Ctrl-C while the program reads
        .include "resident.s"
        .code16
        .text
        .globl _start
_start: jmp     install

previous:   .word 0, 0          # the handler this one passes calls on to
mode:       .byte 0
close_done: .byte 0
slow:       .word 0xFFFF            # the file ending in "I" (modes 5, 7)
made:       .word 0xFFFF            # the file ending in "W" (mode 4)
ending:     .byte 0

handler:
        cmpw    $0xFA17, %ax        # FAULTSET.COM: BL is the mode
        jne     1f
        movb    %bl, %cs:mode
        movb    $0, %cs:close_done
        movw    $0xFFFF, %cs:slow
        movw    $0xFFFF, %cs:made
        iret
1:      cmpb    $1, %cs:mode
        jne     2f
        cmpb    $0x56, %ah
        je      access_denied
2:      cmpb    $2, %cs:mode
        jne     3f
        cmpb    $0x41, %ah
        je      access_denied
3:      cmpb    $3, %cs:mode
        jne     4f
        cmpb    $0x40, %ah
        jne     track
        cmpw    %cs:made, %bx
        jne     pass
        shrw    $1, %cx             # half of it goes to DOS
        jmp     pass
4:      cmpb    $4, %cs:mode
        jne     5f
        cmpb    $0x3E, %ah
        jne     track
        cmpw    %cs:made, %bx
        jne     track
        cmpb    $0, %cs:close_done
        jne     track
        movb    $1, %cs:close_done
        movw    $6, %ax             # invalid handle, and nothing closed
        jmp     fail
5:      cmpb    $5, %cs:mode
        jne     6f
        cmpb    $0x3F, %ah
        jne     track
        cmpw    %cs:slow, %bx
        je      access_denied
        jmp     track
6:      cmpb    $6, %cs:mode
        je      60f
        cmpb    $8, %cs:mode
        jne     7f
60:     pushw   %bp                 # the caller's code segment...
        movw    %sp, %bp
        pushw   %ds
        movw    4(%bp), %ds
        cmpw    $0x20CD, 0          # ...starts with INT 20H: a PSP
        popw    %ds
        popw    %bp
        jne     pass
        cmpb    $0x30, %ah
        jne     61f
        movw    $0x0002, %ax        # DOS 2.0
        cmpb    $8, %cs:mode
        jne     62f
        movw    $0x0A03, %ax        # DOS 3.10
62:     xorw    %bx, %bx
        xorw    %cx, %cx
        iret
61:     cmpb    $8, %cs:mode
        je      63f
        cmpb    $0x57, %ah
        jbe     7f
        xorb    %al, %al            # unknown to DOS 2.0; flags as they came
        iret
63:     cmpb    $0x62, %ah
        jbe     pass
        movw    $1, %ax             # unknown to DOS 3.10: invalid function
        jmp     fail
7:      cmpb    $7, %cs:mode
        jne     pass
# Modes 3, 4, 5 and 7: the handles of the next files opened or created
# whose names end in "I" and in "W".
track:  cmpb    $0x3D, %ah
        je      70f
        cmpb    $0x3C, %ah
        je      70f
        cmpb    $0x5B, %ah
        jne     72f
70:     pushw   %si                 # the name's last character
        movw    %dx, %si
71:     cmpb    $0, (%si)
        je      73f
        incw    %si
        jmp     71b
73:     pushw   %ax
        movb    -1(%si), %al
        movb    %al, %cs:ending
        popw    %ax
        popw    %si
        cmpb    $'I', %cs:ending
        je      78f
        cmpb    $'W', %cs:ending
        jne     pass
78:     pushf                       # open it, and keep its handle
        lcall   *%cs:previous
        jc      74f
        cmpb    $'W', %cs:ending
        je      80f
        movw    %ax, %cs:slow
        clc
        jmp     74f
80:     movw    %ax, %cs:made
        clc
74:     lret    $2                  # with the carry flag DOS gave
72:     cmpb    $0x3E, %ah          # closed: its reads are done with
        jne     77f
        cmpw    %cs:made, %bx       # its handle may serve another file
        jne     79f
        movw    $0xFFFF, %cs:made
79:     cmpw    %cs:slow, %bx
        jne     pass
        movw    $0xFFFF, %cs:slow
        jmp     pass
77:     cmpb    $7, %cs:mode
        jne     pass
75:     cmpb    $0x3F, %ah
        jne     pass
        cmpw    %cs:slow, %bx
        jne     pass
        pushw   %ax
        movb    $'W', %al
        outb    %al, $0xE9
76:     movb    $1, %ah             # a key waiting?
        int     $0x16
        jz      76b
        popw    %ax
        movw    $0xFFFF, %cs:slow   # once: DOS may call again after Ctrl-C
pass:   ljmp    *%cs:previous

access_denied:
        movw    $5, %ax
fail:   sti
        stc
        lret    $2                  # the caller's flags dropped, carry set

install:
        stay_resident_on_int21 handler, previous, install
