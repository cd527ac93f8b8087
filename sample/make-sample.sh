#!/bin/sh
# Writes the project's sample load module (to sample/MODELA.III, or to the
# path given). Record by record:
#   05 06 "SAMPLE"                 module header, read past
#   01 02 00 00 + 256 bytes        block at 0000H, length byte 2 = 256 bytes:
#                                  "VANTO SAMPLE IMAGE - NOT A ROM. " x 8
#   01 00 00 01 + 254 bytes        block at 0100H, length byte 0 = 254 bytes:
#                                  00 01 02 ... FD
#   01 12 20 00 "OVERLAPPING DATA" block at 0020H over part of the first
#   02 02 00 00                    transfer address 0000H
#   01 0A 30 00 "AFTER XF"         block after the transfer record, still placed
#   01 12 F8 37 + 16 bytes         block at 37F8H: the 8 bytes from 3800H on
#                                  fall outside the image and are dropped
set -eu
out=${1:-$(dirname "$0")/MODELA.III}

. "$(dirname "$0")/../scripts/bytes.sh"

{
  bytes 5 6; printf 'SAMPLE'
  bytes 1 2 0 0
  for _ in 1 2 3 4 5 6 7 8; do printf 'VANTO SAMPLE IMAGE - NOT A ROM. '; done
  bytes 1 0 0 1; counting 0 253
  bytes 1 18 32 0; printf 'OVERLAPPING DATA'
  bytes 2 2 0 0
  bytes 1 10 48 0; printf 'AFTER XF'
  bytes 1 18 248 55; printf 'END OF THE IMAGE'
} >"$out"
