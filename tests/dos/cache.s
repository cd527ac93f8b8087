# CACHE.COM N: a delayed-write cache of hard disk N (0 for the BIOS's
# drive 80H, 1 for 81H), resident on int 13h and int 21h. The disk's
# writes (AH=03H, and the extended 43H that FreeDOS uses on a partition
# marked for LBA) are held in a buffer here instead of going to the disk;
# its reads (02H, 42H) are answered from the disk, then from the buffer
# where it holds a sector. It writes only when it must, as a cache that
# writes behind does: everything held is written out, oldest first, when
# DOS is asked to flush (int 21h AH=0DH) or to commit a file (68H, 6AH),
# after DOS has written its own buffers, which come through here too; and
# a full buffer writes out its oldest sector to take a new one. Nothing
# else writes: not a timer, not a program's end. The machine switched off
# loses whatever is held, as a real cache does at a power cut.
# Sectors are known by their number from the disk's start (LBA): a CHS
# request is turned into that through the geometry the BIOS gives (08H),
# and one past the first 64 K sectors is passed on untouched (the test
# disks are smaller). Write-out goes through the BIOS's extended write
# (43H), which qemu's BIOS has, a sector at a time. The long reads and
# writes (0AH, 0BH) are passed on too: DOS does not use them.
        .include "resident.s"
        .code16
        .text
        .globl _start
_start: jmp     install

        .set    slots, 32               # sectors held, 512 bytes each

previous13: .word 0, 0                  # the handlers these pass calls on to
previous21: .word 0, 0
drive:      .byte 0x80
sectors:    .word 0                     # of a track
heads:      .word 0
oldest:     .word 0                     # the oldest slot, times 2
held:       .word 0                     # how many slots hold a sector
# The request being served: its first sector, how many, and where in
# memory.
first:      .word 0
count:      .word 0
at_offset:  .word 0
at_segment: .word 0
keys:       .fill slots, 2, 0           # the sector each slot holds
packet:     .byte 16, 0                 # one extended write of one sector
            .word 1
packet_at:  .word 0, 0
packet_lba: .word 0, 0, 0, 0

handler13:
        cmpb    %cs:drive, %dl
        jne     pass13
        cmpb    $0x02, %ah
        je      chs
        cmpb    $0x03, %ah
        je      chs
        cmpb    $0x42, %ah
        je      lba
        cmpb    $0x43, %ah
        je      lba
pass13: ljmp    *%cs:previous13

# A request by cylinder, head and sector: AL sectors at ES:BX.
chs:    pushw   %ax
        pushw   %bx
        pushw   %cx
        pushw   %dx
        movw    %bx, %cs:at_offset
        movw    %es, %cs:at_segment
        xorb    %ah, %ah
        movw    %ax, %cs:count
        movb    %dh, %bl                # the head
        movb    %cl, %bh
        andb    $0x3F, %bh              # the sector, from 1
        movw    %cx, %ax                # the cylinder: CH, and CL's top bits
        xchgb   %ah, %al
        shrb    $6, %ah
        mulw    %cs:heads
        addb    %bl, %al
        adcb    $0, %ah
        mulw    %cs:sectors
        addb    %bh, %al
        adcb    $0, %ah
        decw    %ax
        movw    %ax, %cs:first
        popw    %dx
        popw    %cx
        popw    %bx
        popw    %ax
        jmp     serve

# A request by sector number, in the packet at DS:SI.
lba:    cmpw    $0, 10(%si)
        jne     pass13
        cmpw    $0, 12(%si)
        jne     pass13
        cmpw    $0, 14(%si)
        jne     pass13
        pushw   %ax
        movw    2(%si), %ax
        movw    %ax, %cs:count
        movw    4(%si), %ax
        movw    %ax, %cs:at_offset
        movw    6(%si), %ax
        movw    %ax, %cs:at_segment
        movw    8(%si), %ax
        movw    %ax, %cs:first
        popw    %ax

serve:  testb   $1, %ah                 # 03H and 43H write
        jnz     write
        pushf                           # a read: the disk's sectors first
        lcall   *%cs:previous13
        jc      failed
        pushw   %ax
        movw    $read_held, %ax
        call    each_sector
        popw    %ax
        jmp     done
write:  movw    $hold, %ax
        call    each_sector
        movw    %cs:count, %ax          # AL: the sectors written, for 03H
done:   pushw   %bp
        movw    %sp, %bp
        andw    $0xFFFE, 6(%bp)         # the caller's flags, carry clear
        popw    %bp
        iret
failed: pushw   %bp
        movw    %sp, %bp
        orw     $1, 6(%bp)              # the caller's flags, carry set
        popw    %bp
        iret

# Calls the routine at AX for each sector of the request, with the
# sector's number in AX and its place in memory at ES:DI (and DS:SI).
each_sector:
        pushw   %bx
        pushw   %cx
        pushw   %dx
        pushw   %si
        pushw   %di
        pushw   %ds
        pushw   %es
        movw    %ax, %bx
        movw    %cs:count, %cx
        movw    %cs:first, %ax
        movw    %cs:at_segment, %dx
        jcxz    2f
1:      movw    %dx, %ds
        movw    %dx, %es
        movw    %cs:at_offset, %si
        movw    %si, %di
        pushw   %ax
        pushw   %bx
        pushw   %cx
        pushw   %dx
        call    *%bx
        popw    %dx
        popw    %cx
        popw    %bx
        popw    %ax
        incw    %ax
        addw    $512 / 16, %dx          # the next sector's paragraphs
        loop    1b
2:      popw    %es
        popw    %ds
        popw    %di
        popw    %si
        popw    %dx
        popw    %cx
        popw    %bx
        ret

# Sector AX of the disk, just read to ES:DI: the one held, if any.
read_held:
        call    find
        jc      3f
        movw    %bx, %si
        shlw    $8, %si
        addw    $buffer, %si
        pushw   %ds
        pushw   %cs
        popw    %ds
        movw    $256, %cx
        cld
        rep movsw
        popw    %ds
3:      ret

# Sector AX, to be written from DS:SI: held, in its slot if it has one,
# else in a new one (the oldest written out first if none is free).
hold:   call    find
        jnc     5f
        cmpw    $slots, %cs:held
        jb      4f
        call    write_oldest
4:      movw    %cs:oldest, %bx
        addw    %cs:held, %bx
        addw    %cs:held, %bx
        cmpw    $slots * 2, %bx
        jb      6f
        subw    $slots * 2, %bx
6:      movw    %ax, %cs:keys(%bx)
        incw    %cs:held
5:      movw    %bx, %di
        shlw    $8, %di
        addw    $buffer, %di
        pushw   %cs
        popw    %es
        movw    $256, %cx
        cld
        rep movsw
        ret

# The slot that holds sector AX: CF clear and BX its number times 2
# (its key's offset; times 256, its sector's), or CF set.
find:   movw    %cs:held, %cx
        movw    %cs:oldest, %bx
        jcxz    8f
7:      cmpw    %ax, %cs:keys(%bx)
        je      9f
        addw    $2, %bx
        cmpw    $slots * 2, %bx
        jb      10f
        xorw    %bx, %bx
10:     loop    7b
8:      stc
        ret
9:      clc
        ret

# Writes out every sector held, oldest first. Keeps every register and
# the flags.
write_all:
        pushf
11:     cmpw    $0, %cs:held
        je      12f
        call    write_oldest
        jmp     11b
12:     popf
        ret

# Writes out the oldest sector held and frees its slot. Keeps every
# register.
write_oldest:
        pushw   %ax
        pushw   %bx
        pushw   %dx
        pushw   %si
        pushw   %ds
        movw    %cs:oldest, %bx
        movw    %cs:keys(%bx), %ax
        movw    %ax, %cs:packet_lba
        movw    %bx, %ax
        shlw    $8, %ax
        addw    $buffer, %ax
        movw    %ax, %cs:packet_at
        movw    %cs, %cs:packet_at+2
        pushw   %cs
        popw    %ds
        movw    $packet, %si
        movw    $0x4300, %ax
        movb    %cs:drive, %dl
        pushf
        lcall   *%cs:previous13         # an error has no one to be told
        addw    $2, %bx
        cmpw    $slots * 2, %bx
        jb      13f
        xorw    %bx, %bx
13:     movw    %bx, %cs:oldest
        decw    %cs:held
        popw    %ds
        popw    %si
        popw    %dx
        popw    %bx
        popw    %ax
        ret

handler21:
        cmpb    $0x0D, %ah
        je      flush
        cmpb    $0x68, %ah
        je      flush
        cmpb    $0x6A, %ah
        je      flush
        ljmp    *%cs:previous21
flush:  pushf                           # DOS's own buffers, into this one
        lcall   *%cs:previous21
        call    write_all               # keeps DOS's answer, flags too
        jc      failed
        jmp     done

install:
        movw    $0x81, %si              # N, from the command tail
14:     lodsb
        cmpb    $' ', %al
        je      14b
        subb    $'0', %al
        addb    %al, drive
        movb    $0x08, %ah              # the disk's geometry
        movb    drive, %dl
        int     $0x13
        movb    %cl, %al
        andw    $0x3F, %ax
        movw    %ax, sectors
        movb    %dh, %al
        incw    %ax
        movw    %ax, heads
        movw    $0x3513, %ax
        int     $0x21
        movw    %bx, previous13
        movw    %es, previous13+2
        movw    $0x2513, %ax
        movw    $handler13, %dx
        int     $0x21
        stay_resident_on_int21 handler21, previous21, buffer+slots*512

buffer:                                 # the slots' sectors, past the file
