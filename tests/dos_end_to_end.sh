#!/bin/sh
# Runs VANTO.COM under DOSBox (a 386, the normal core) as a DOS user would,
# in one DOSBox session: the cases of tests/dos/cases.sh, each in a place
# of its own (a folder mounted as C:, or a floppy image mounted as A:),
# with the program started by its path from the place's root; then the
# files each case leaves, its report byte for byte and its ERRORLEVEL are
# checked against its row. With SESSION corpus, each load module of the
# corpus instead, against its expected image.
#   sh tests/dos_end_to_end.sh SESSION VANTO.COM SOURCE_DIR WORK_DIR [CORPUS]
# SESSION is cases or corpus.
set -eu

session=$1
source_dir=$3
corpus=${5:-}
platform=dosbox

# shellcheck source-path=SCRIPTDIR source=dos/harness.sh
. "$source_dir/tests/dos/harness.sh"
# shellcheck source-path=SCRIPTDIR source=dos/cases.sh
. "$source_dir/tests/dos/cases.sh"
# The scratch folder is D:, where the helper programs are.
harness_start "$4/$session" "$2" "D:\\" "$platform"
dosbox_link
mkdir -p "$work/OUT" "$work/cases"
write_reports
write_roms "$source_dir"
batch=$work/RUN.BAT
# DOSBox's FAT driver gives a file one cluster too many (fsck_dosbox_cluster):
# mtools reads such a file only unchecked.
export MTOOLS_SKIP_CHECK=1

# --- A case's place: a folder here, mounted as C:, or a floppy, as A:. ---
out_files() {  # key
  for _kind in err txt; do
    _from=$work/OUT/$(echo "$1.$_kind" | tr '[:lower:]' '[:upper:]')
    if [ -f "$_from" ]; then cp "$_from" "$work/$1.$_kind"; else rm -f "$work/$1.$_kind"; fi
  done
}
# The place of the case KEY, whose row's setup has run.
open_place() {  # key, kind (folder or floppy)
  place_image='' place_folder=$work/cases/$1
  [ "$2" != floppy ] || place_image=$work/$1.img place_folder=''
}

# The batch lines of case KEY, in place PLACE: drive C: for a folder, A:
# for a floppy.
add_run() {  # key
  _drive=C _mount="MOUNT C \"$(dosbox_path "$place_folder")\""
  [ -z "$place_image" ] ||
    _drive=A _mount="IMGMOUNT A \"$(dosbox_path "$place_image")\" -t floppy"
  {
    crlf "$_mount" "$_drive:" "CD \\"
    cat "$work/$1.before" 2>/dev/null || true
    # DOSBox keeps BLASTER too: gone with the others for a case without.
    [ -z "$case_empty_environment" ] || crlf "SET BLASTER="
    run_lines "$_drive:\\" "D:\\OUT\\$1.TXT"
    record_errorlevel "$1" 'D:\OUT'
    restore_lines "Z:\\"
    cat "$work/$1.after" 2>/dev/null || true
    crlf "D:" "MOUNT -u $_drive"
  } >>"$batch"
}

case $session in
cases)
  build_helper fault "$source_dir" "$work/FAULT.COM"
  for helper in faultset hog; do
    build_helper "$helper" "$source_dir" "$work/$(echo "$helper" | tr '[:lower:]' '[:upper:]').COM"
  done
  crlf "D:\\FAULT.COM" >"$batch"
  case_table >"$work/table"
  : >"$work/keys"
  count=0
  while IFS='|' read -r name setup status report files names differences <&3; do
    runs_on "$differences" "$platform" || continue
    count=$((count + 1))
    key=$(printf 'C%02d' "$count")
    if grep -q -F -x -e "$name" "$work/names" 2>/dev/null; then
      echo "two rows named $name" >&2
      exit 1
    fi
    echo "$name" >>"$work/names"
    case_begin "$key" "" "$work/cases/$key"
    "$setup"
    kind=folder
    [ -z "$place_image" ] || kind=floppy
    echo "$key|$kind|$name" >>"$work/keys"
    place_names >"$work/$key.names"
    add_run "$key"
  done 3<"$work/table"
  crlf "EXIT" >>"$batch"
  started=$(date +%s)
  dosbox_session D "$work" 300
  echo "DOSBox session: $count cases, $(($(date +%s) - started))s" >&2

  while IFS='|' read -r case_name setup status report files names differences <&3; do
    runs_on "$differences" "$platform" || continue
    line=$(grep -F "|$case_name" "$work/keys" | awk -F'|' -v n="$case_name" '$3 == n')
    key=${line%%|*} kind=${line#*|} kind=${kind%%|*}
    open_place "$key" "$kind"
    check_row "$key" "$platform" "$status" "$report" "$files" "$names" "$differences"
    if [ "$kind" = floppy ]; then
      if has_token "$differences" exact_fat; then
        fsck_clean "$place_image" "the floppy" floppy
      else
        fsck_clean "$place_image" "the floppy" floppy dosbox_cluster
      fi
    fi
  done 3<"$work/table"
  ;;

corpus)
  if [ -z "$corpus" ] || [ ! -d "$corpus/expected" ]; then
    echo "no corpus at '$corpus'" >&2
    exit 1
  fi
  : >"$batch"
  count=0
  for file in "$corpus"/*.cmd "$corpus"/*.CMD "$corpus"/edge/*.cmd \
    "$corpus"/edge/*.CMD; do
    [ -f "$file" ] || continue
    count=$((count + 1))
    key=$(printf 'M%03d' "$count")
    case_begin "$key" "" "$work/cases/$key"
    base=$(basename "$file")
    add_file program TOOLS/VANTO.COM
    cp "$file" "$place_folder/TOOLS/MODELA.III"
    printf '%s|%s\n' "$key" "$corpus/expected/${base%.*}.rom" >>"$work/keys"
    add_run "$key"
  done
  crlf "EXIT" >>"$batch"
  dosbox_session D "$work" 300
  while IFS='|' read -r key expected <&3; do
    case_name="corpus $(basename "$expected" .rom)"
    open_place "$key" folder
    out_files "$key"
    expect_run "$work/$key.err" "$work/$key.txt" 0 0
    cmp -s "$place_folder/TOOLS/TRS80.ROM" "$expected" || fail "TRS80.ROM differs from $expected"
  done 3<"$work/keys"
  ;;

*)
  echo "no such session: $session" >&2
  exit 2
  ;;
esac

echo "DOSBox $session: $count cases, $failures failures"
[ "$failures" -eq 0 ]
