#!/bin/bash
# Checks the disk-image reader against MAME's floptool, a reader and
# writer this project did not write: each image, converted by floptool to
# JV3 (and the single-density disks of one side also to JV1), must list and
# read the same through the core, file by file.
# Then the tests' TD0 writer: each of those images (but the CP/M disk and
# the one with CRC faults) written as TD0, plain and in the advanced form,
# must list, read and hold every sector the same through the core and
# through floptool's conversion of the TD0 to JV3 (whose writer keeps no
# deleted-data mark of double density, a DMK's neither: the marks are
# compared between the source and the core's reading of the TD0).
#   floptool_check.sh FLOPTOOL DISK_LISTING WORK DISKS_DIR CORPUS_DIR TD0_WRITER BITSTREAM_WRITER
# The images: L631BIN.DSK (a DMK made by other tools), utility.dsk, the
# made disks of the fuzz corpus in DMK, JV3 and IMD, and one of their JV3s
# cut short. Left out: CP/M disks
# (floptool's JV3 writer numbers their sectors from 0 and writes less data
# than its headers count), made disks with CRC faults (its JV3 writer keeps
# no CRC-error flag), and images it does not take (a DMK cut short, JV1).
# (floptool's JV1 has 35 cylinders whatever the disk had: the directory
# reads the same.)
set -eu
floptool=$1 listing=$2 work=$3 disks=$4 corpus=$5 td0_writer=$6 bitstream=$7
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
# A JV3 cut 8 bytes short, inside the data of a sector no file holds:
# floptool reads what is there, and so must the core.
head -c -8 "$corpus"/granule_field_zero >"$work/jv3_cut_short"
check "$work/jv3_cut_short" jv3
check "$corpus"/imd_sd_whole imd jv1
# check_td0 IMAGE [--advanced]
check_td0() {
  local image=$1 form=${2:-} name kind
  name=$(basename "$image")${form:+.advanced}.td0
  if ! "$td0_writer" ${form:+"$form"} "$image" "$work/$name"; then
    echo "the TD0 writer could not write $name" >&2
    failed=1
    return
  fi
  if ! "$floptool" flopconvert td0 jv3 "$work/$name" "$work/$name.jv3" \
      >"$work/$name.log" 2>&1; then
    echo "floptool could not read $name:" >&2
    cat "$work/$name.log" >&2
    failed=1
    return
  fi
  for kind in files sectors; do
    local option=
    [ "$kind" = sectors ] && option=--sectors
    "$listing" ${option:+"$option"} "$image" >"$work/$name.$kind.before"
    "$listing" ${option:+"$option"} "$work/$name" >"$work/$name.$kind.td0"
    "$listing" ${option:+"$option"} "$work/$name.jv3" >"$work/$name.$kind.jv3"
    if ! diff -u "$work/$name.$kind.before" "$work/$name.$kind.td0" >&2; then
      echo "$name: the core reads its $kind otherwise than the source's" >&2
      failed=1
    elif [ "$kind" = sectors ]; then
      cut -d' ' -f1-4,6 "$work/$name.$kind.before" >"$work/$name.unmarked"
      cut -d' ' -f1-4,6 "$work/$name.$kind.jv3" >"$work/$name.unmarked.jv3"
      if ! diff -u "$work/$name.unmarked" "$work/$name.unmarked.jv3" >&2; then
        echo "$name: floptool reads its sectors otherwise than the core" >&2
        failed=1
      fi
    elif ! diff -u "$work/$name.$kind.before" "$work/$name.$kind.jv3" >&2; then
      echo "$name: floptool reads its $kind otherwise than the core" >&2
      failed=1
    fi
  done
  checked=$((checked + 1))
}

for image in "$disks/L631BIN.DSK" "$disks/utility.dsk" "$corpus"/*; do
  case $(basename "$image") in
    cp_m | crc_errors) continue ;;
  esac
  check_td0 "$image"
  check_td0 "$image" --advanced
done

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
