#!/bin/sh
# Makes the one self-contained page: the template with the WebAssembly
# module embedded as base64, so that it works opened straight from disk.
#   sh make-page.sh TEMPLATE MODULE.wasm OUTPUT.html
set -eu
data=$(base64 -w0 "$2")
# base64 holds neither "&" nor "\", which awk's gsub would treat specially.
awk -v data="$data" '{ gsub(/@VANTO_WASM_BASE64@/, data); print }' "$1" >"$3.new"
mv "$3.new" "$3"
