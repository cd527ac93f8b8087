#!/bin/sh
# Makes the one self-contained page: the template with the WebAssembly
# module embedded, shrunk by binaryen's wasm-opt, compressed as gzip by
# zopfli (smaller than gzip -9 gives, and inflated alike by the browser's
# DecompressionStream) and then as base64, so that it works opened
# straight from disk.
#   sh make-page.sh TEMPLATE MODULE.wasm OUTPUT.html
set -eu
wasm-opt -Oz "$2" -o "$3.wasm"
# zopfli writes no name or time in the header, so that the same module
# gives the same page.
data=$(zopfli -c --gzip "$3.wasm" | base64 -w0)
rm -f "$3.wasm"
# base64 holds neither "&" nor "\", which awk's gsub would treat specially.
# The comments and the indentation are for the template's readers, not the
# browser's: the page goes without them. No line of the template is inside
# a <pre> or a template string, where leading blanks would count.
awk -v data="$data" '
  /^<script>/ { script = 1 }
  /^<\/script>/ { script = 0 }
  script && /^[ \t]*\/\// { next }
  script { sub(/;  \/\/ .*$/, ";") }
  /^[ \t]*\/\*/ { comment = 1 }
  comment { if (/\*\//) comment = 0; next }
  { sub(/^[ \t]+/, "") }
  /^$/ { next }
  { gsub(/@VANTO_WASM_GZIP_BASE64@/, data); print }' "$1" >"$3.new"
mv "$3.new" "$3"
