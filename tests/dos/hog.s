# HOG.COM N: stays resident holding all of its memory block but N KB, so
# that the next program DOS starts gets a block of about N KB.
        .code16
        .text
        .globl _start
_start:
        movw    $0x81, %si          # the command tail
        xorw    %cx, %cx            # N, in KB
skip:   lodsb
        cmpb    $' ', %al
        je      skip
digit:  subb    $'0', %al
        jb      done
        cmpb    $9, %al
        ja      done
        movw    %cx, %bx            # N = N * 10 + the digit
        shlw    $3, %cx
        addw    %bx, %cx
        addw    %bx, %cx
        xorb    %ah, %ah
        addw    %ax, %cx
        lodsb
        jmp     digit
done:   shlw    $6, %cx             # KB to paragraphs
        movw    2, %dx              # the segment past this block
        movw    %cs, %ax
        subw    %ax, %dx            # the block, in paragraphs
        subw    %cx, %dx            # what stays resident
        movw    $0x3100, %ax        # terminate and stay resident
        int     $0x21
