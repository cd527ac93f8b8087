#!/bin/sh
# Writes the fuzzer's seed corpus (to fuzz/corpus, or to the folder given):
# the sample, and one small file per kind of record and per edge of the
# format. Values are decimal; each line says what the file holds.
set -eu
here=$(dirname "$0")
out=${1:-$here/corpus}
. "$here/../scripts/bytes.sh"
mkdir -p "$out"

cp "$here/../sample/MODELA.III" "$out/sample"
: >"$out/empty"
# Length byte 0, 1, 2: 254, 255, 256 data bytes; 3: one; 255: 253.
{ bytes 1 0 0 1; counting 0 253; } >"$out/length_0"
{ bytes 1 1 0 2; counting 0 254; } >"$out/length_1"
{ bytes 1 2 0 0; counting 0 255; } >"$out/length_2"
bytes 1 3 0 48 170 >"$out/length_3"
{ bytes 1 255 0 32; counting 0 252; } >"$out/length_255"
# A block at 37F8H whose second half lies beyond the image.
{ bytes 1 18 248 55; counting 1 16; } >"$out/cross_3800"
# A block at FFFFH, then one inside the image.
{ bytes 1 18 255 255; counting 1 16; bytes 1 3 0 16 85; } >"$out/at_ffff"
# Cut inside a header, inside a load address, inside a payload.
bytes 1 4 0 32 17 34 1 >"$out/truncated_header"
bytes 1 4 0 >"$out/truncated_address"
bytes 5 16 65 66 >"$out/truncated_payload"
# A type the reader does not handle, with blocks after it.
bytes 1 3 0 38 17 3 4 0 39 170 187 1 3 0 39 51 >"$out/unknown_then_blocks"
# Transfer address, module header, then a block.
bytes 2 2 0 0 5 0 1 3 0 40 68 >"$out/transfer_then_block"
