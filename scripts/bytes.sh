# shellcheck shell=sh
# Shell helpers for writing binary files with POSIX printf; sourced by the
# scripts that make the sample and the fuzz corpus.

# bytes N...: writes each decimal value 0-255 as one byte.
bytes() {
  for byte in "$@"; do
    # shellcheck disable=SC2059  # the format is the escape being built
    printf "\\$(printf '%03o' "$byte")"
  done
}

# counting FIRST LAST: writes the bytes FIRST, FIRST+1, ..., LAST.
counting() {
  i=$1
  while [ "$i" -le "$2" ]; do
    bytes "$i"
    i=$((i + 1))
  done
}
