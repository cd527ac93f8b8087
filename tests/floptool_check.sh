#!/bin/bash
# Checks the disk-image reader against MAME's floptool, a reader and
# writer this project did not write: each image, converted by floptool to
# JV3, must list and read the same through the core, file by file.
#   floptool_check.sh FLOPTOOL DISK_LISTING WORK DISKS_DIR CORPUS_DIR
# The images: L631BIN.DSK (a DMK made by other tools), utility.dsk, and the
# made disks of the fuzz corpus in DMK, JV3 and IMD. Left out: CP/M disks
# (floptool's JV3 writer numbers their sectors from 0 and writes less data
# than its headers count), made disks with CRC faults (its JV3 writer keeps
# no CRC-error flag), and images it does not take (a DMK cut short, JV1).
set -eu
floptool=$1 listing=$2 work=$3 disks=$4 corpus=$5
rm -rf "$work"
mkdir -p "$work"

failed=0
checked=0
# check IMAGE FORMAT
check() {
  local image=$1 format=$2 name
  name=$(basename "$image")
  if ! "$floptool" flopconvert "$format" jv3 "$image" "$work/$name.jv3" \
      >"$work/$name.log" 2>&1; then
    echo "floptool could not convert $name:" >&2
    cat "$work/$name.log" >&2
    failed=1
    return
  fi
  "$listing" "$image" >"$work/$name.txt"
  "$listing" "$work/$name.jv3" >"$work/$name.jv3.txt"
  if ! grep -q '^ok$' "$work/$name.txt"; then
    echo "$name: its directory was not read:" >&2
    head -1 "$work/$name.txt" >&2
    failed=1
  elif ! diff -u "$work/$name.txt" "$work/$name.jv3.txt" >&2; then
    echo "$name reads otherwise after floptool made it JV3" >&2
    failed=1
  fi
  checked=$((checked + 1))
}

check "$disks/L631BIN.DSK" dmk
check "$disks/utility.dsk" jv3
for image in "$corpus"/dmk_sd_once "$corpus"/dmk_sd_twice \
    "$corpus"/dmk_dd_two_sides "$corpus"/jv3_dd_two_sides \
    "$corpus"/granule_field_zero "$corpus"/imd_*; do
  case $(basename "$image") in
    imd_*) check "$image" imd ;;
    jv3_* | granule_*) check "$image" jv3 ;;
    *) check "$image" dmk ;;
  esac
done
echo "$checked images checked against floptool" >&2
exit "$failed"
