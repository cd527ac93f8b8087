#!/bin/bash
# Checks the disk-image reader against MAME's floptool, a reader and
# writer this project did not write: each image, converted by floptool to
# JV3 (and the single-density disks of one side also to JV1), must list and
# read the same through the core, file by file.
#   floptool_check.sh FLOPTOOL DISK_LISTING WORK DISKS_DIR CORPUS_DIR
# The images: L631BIN.DSK (a DMK made by other tools), utility.dsk, and the
# made disks of the fuzz corpus in DMK, JV3 and IMD. Left out: CP/M disks
# (floptool's JV3 writer numbers their sectors from 0 and writes less data
# than its headers count), made disks with CRC faults (its JV3 writer keeps
# no CRC-error flag), and images it does not take (a DMK cut short, JV1).
# (floptool's JV1 has 35 cylinders whatever the disk had: the directory
# reads the same.)
set -eu
floptool=$1 listing=$2 work=$3 disks=$4 corpus=$5 bitstream=$6
rm -rf "$work"
mkdir -p "$work"

failed=0
checked=0
# check IMAGE FORMAT [OUTPUT_FORMAT]
check() {
  local image=$1 format=$2 output=${3:-jv3} name
  name=$(basename "$image").$output
  if ! "$floptool" flopconvert "$format" "$output" "$image" \
      "$work/$name" >"$work/$name.log" 2>&1; then
    echo "floptool could not convert $name:" >&2
    cat "$work/$name.log" >&2
    failed=1
    return
  fi
  "$listing" "$image" >"$work/$name.before"
  "$listing" "$work/$name" >"$work/$name.after"
  if ! grep -q '^ok$' "$work/$name.before"; then
    echo "$(basename "$image"): its directory was not read:" >&2
    head -1 "$work/$name.before" >&2
    failed=1
  elif ! diff -u "$work/$name.before" "$work/$name.after" >&2; then
    echo "$(basename "$image") reads otherwise after floptool made it $output" >&2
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
for image in "$corpus"/dmk_sd_once "$corpus"/dmk_sd_twice; do
  check "$image" dmk jv1
done
check "$corpus"/imd_sd_whole imd jv1

# check_hfe DMK: its HFE reads as it does through the core, and as
# floptool's JV3 of the HFE does.
check_hfe() {
  local image=$1 name
  name=$(basename "$image").hfe
  "$bitstream" hfe "$image" "$work/$name" 80
  check "$work/$name" hfe
  if ! diff -u <("$listing" "$image") <("$listing" "$work/$name") >&2; then
    echo "$name does not read as $(basename "$image") does" >&2
    failed=1
  fi
}
check_hfe "$disks/L631BIN.DSK"
for image in "$corpus"/dmk_sd_once "$corpus"/dmk_sd_twice \
    "$corpus"/dmk_dd_two_sides; do
  check_hfe "$image"
done
echo "$checked conversions checked against floptool" >&2
exit "$failed"
