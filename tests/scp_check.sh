#!/bin/bash
# Checks the SCP reader and the tests' SCP writer against trs80-base, a
# peer disk tool this project did not write (from tests/web's lock file):
# L631BIN.DSK and the made DMK disks, written as SCP of two revolutions by
# bitstream_image, are read by trs80-base into JV3 (scp_check.mjs); that
# JV3, and the SCP through the core, must list and read as the DMK does.
#   scp_check.sh NODE NODE_MODULES DISK_LISTING BITSTREAM_IMAGE WORK \
#     DISKS_DIR CORPUS_DIR
set -eu
node=$1 modules=$2 listing=$3 bitstream=$4 work=$5 disks=$6 corpus=$7
here=$(dirname "$0")
rm -rf "$work"
mkdir -p "$work"
failed=0
for image in "$disks/L631BIN.DSK" "$corpus"/dmk_sd_once \
    "$corpus"/dmk_sd_twice "$corpus"/dmk_dd_two_sides; do
  name=$(basename "$image")
  "$bitstream" scp "$image" "$work/$name.scp"
  if ! "$node" "$here/scp_check.mjs" "$modules" "$work/$name.scp" \
      "$work/$name.jv3" 2>"$work/$name.log"; then
    echo "trs80-base could not read $name.scp:" >&2
    cat "$work/$name.log" >&2
    failed=1
    continue
  fi
  "$listing" "$image" >"$work/$name.before"
  if ! grep -q '^ok$' "$work/$name.before"; then
    echo "$name: its directory was not read" >&2
    failed=1
  fi
  for read in "$work/$name.jv3" "$work/$name.scp"; do
    if ! diff -u "$work/$name.before" <("$listing" "$read") >&2; then
      echo "$(basename "$read") reads otherwise than $name" >&2
      failed=1
    fi
  done
done
exit "$failed"
