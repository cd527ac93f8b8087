#!/bin/sh
# Makes the one self-contained page: the template with the WebAssembly
# module embedded, compressed with gzip (the page inflates it with the
# browser's DecompressionStream) and then as base64, so that it works
# opened straight from disk.
#   sh make-page.sh TEMPLATE MODULE.wasm OUTPUT.html
set -eu
# -n: no name or time in the header, so that the same module gives the
# same page.
data=$(gzip -9 -n -c "$2" | base64 -w0)
# base64 holds neither "&" nor "\", which awk's gsub would treat specially.
awk -v data="$data" '{ gsub(/@VANTO_WASM_GZIP_BASE64@/, data); print }' "$1" >"$3.new"
mv "$3.new" "$3"
