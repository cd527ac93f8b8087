# What the resident helpers (CUT.COM, FAULT.COM, CACHE.COM) share,
# included by them.

# The end of a helper's start: puts `handler` on int 21h, keeping the
# handler before it in the far pointer `previous` that it passes calls on
# to, and ends the program resident up to `end` (int 21h AH=31H).
        .macro  stay_resident_on_int21 handler, previous, end
        movw    $0x3521, %ax        # the handler before this one
        int     $0x21
        movw    %bx, \previous
        movw    %es, \previous+2
        movw    $0x2521, %ax
        movw    $\handler, %dx
        int     $0x21
        movw    $\end+15, %dx       # keep the program up to here
        shrw    $4, %dx
        movw    $0x3100, %ax
        int     $0x21
        .endm
