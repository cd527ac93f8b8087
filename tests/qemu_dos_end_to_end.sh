#!/bin/bash
# Runs VANTO.COM on a real DOS kernel, FreeDOS's or MS-DOS 4.00's, from the
# boot floppies of tests/data/dos-floppies, booted in qemu (software
# emulation; tests/dos/harness.sh's qemu_boot). The cases of
# tests/dos/cases.sh: those in a folder of their own share one boot, with
# an 8 MB FAT16 hard disk as C: that holds the folders; each floppy case
# has a boot of its own, with its floppy as B: and a small hard disk for
# the reports. The batch of each boot is its AUTOEXEC.BAT; small programs
# built from GNU as sources fail DOS calls on request (FAULT.COM,
# FAULTSET.COM), hold memory (HOG.COM), make a program see an older
# processor (OLDCPU.COM) and power the machine off (POWEROFF.COM). Ctrl-C
# is pressed through qemu's monitor while the program waits in a read.
# Then each case's files, report and ERRORLEVEL are checked against its
# row, and the file systems with fsck.fat.
#   bash tests/qemu_dos_end_to_end.sh KERNEL VANTO.COM SOURCE_DIR WORK_DIR \
#     DOS_DIR [SESSION]
# KERNEL is freedos or msdos4; DOS_DIR holds the boot floppies. SESSION is
# cases (the default) or power_cuts (tests/dos/qemu_power_cuts.sh).
set -euo pipefail

kernel=$1
source_dir=$3
dos_dir=$5
session=${6:-cases}
platform=$kernel
# What the kernel's VER line says: FreeCOM names the kernel with /R.
case $kernel in
  freedos)
    floppy=$dos_dir/freedos-boot.img kernel_name=FreeDOS
    ver="VER /R" ver_says="FreeDOS kernel"
    ;;
  msdos4)
    floppy=$dos_dir/msdos4.img kernel_name="MS-DOS 4.00"
    ver=VER ver_says="MS-DOS Version 4.00"
    ;;
  *)
    echo "no such kernel: $kernel (freedos or msdos4)" >&2
    exit 2
    ;;
esac
if [ ! -f "$floppy" ]; then
  echo "no $kernel_name floppy at $floppy" >&2
  exit 1
fi

case $session in
  cases) ;;
  power_cuts)
    exec bash "$source_dir/tests/dos/qemu_power_cuts.sh" "$kernel" "$kernel_name" \
      "$floppy" "$2" "$source_dir" "$4"
    ;;
  *)
    echo "no such session: $session" >&2
    exit 2
    ;;
esac
# shellcheck source-path=SCRIPTDIR source=dos/harness.sh
. "$source_dir/tests/dos/harness.sh"
# shellcheck source-path=SCRIPTDIR source=dos/cases.sh
. "$source_dir/tests/dos/cases.sh"
# The helper programs are on the boot floppy, A:.
harness_start "$4" "$2" "A:\\" "$platform"
mkdir -p "$work/files"
write_reports
write_roms "$source_dir"

for helper in poweroff fault faultset hog oldcpu; do
  build_helper "$helper" "$source_dir" "$work/files/${helper^^}.COM"
done
boot_floppy "$kernel" "$floppy" "$work/boot.img" "$work/files"/*.COM

# C: of the folder cases.
hd=$work/c.img
hard_disk "$kernel" "$hd" 32
part=$hd@@$partition_offset
mmd -i "$part" ::/OUT

# --- A case's place: folder KEY on C:, or a floppy, as B:. ---
out_files() {  # key
  local disk=$part
  [ -z "${floppy_boot:-}" ] || disk=$work/$1.hd@@$partition_offset
  get "$disk" "OUT/$1.ERR" "$work/$1.err"
  get "$disk" "OUT/$1.TXT" "$work/$1.txt"
}
open_place() {  # key, kind (folder or floppy)
  if [ "$2" = floppy ]; then
    place_image=$work/$1.img place_folder='' floppy_boot=yes
  else
    place_image=$part place_folder=$1 floppy_boot=''
  fi
}

# The batch lines of case KEY, started from its place's root: C:\KEY, or
# B:\ for a floppy. Its report goes to C:\OUT.
add_run() {  # key
  local drive=C root=\\$1
  [ "$place_image" = "$part" ] || { drive=B && root=''; }
  crlf "$drive:" "CD ${root:-\\}"
  cat "$work/$1.before" 2>/dev/null || true
  run_lines "$drive:$root\\" "C:\\OUT\\$1.TXT"
  record_errorlevel "$1" 'C:\OUT'
  restore_lines "A:\\"
  cat "$work/$1.after" 2>/dev/null || true
  crlf "C:" "CD \\"
}

# --- The cases, in one batch for C: and one a floppy. ---
# VER says which kernel booted; FAULT.COM stays resident, passing every
# call until FAULTSET.COM says otherwise.
batch=$work/AUTOEXEC.BAT
crlf "@ECHO OFF" "$ver > C:\\OUT\\VER.TXT" "A:\\FAULT.COM" >"$batch"
case_table >"$work/table"
: >"$work/keys"
count=0
declare -A seen
while IFS='|' read -r name setup status report files names differences <&3; do
  runs_on "$differences" "$platform" || continue
  [ -z "${seen[$name]:-}" ] || { echo "two rows named $name" >&2; exit 1; }
  seen[$name]=yes
  count=$((count + 1))
  key=$(printf 'C%02d' "$count")
  case_begin "$key" "$part" "$key"
  "$setup"
  kind=folder
  [ "$place_image" = "$part" ] || kind=floppy
  echo "$key|$kind|$name" >>"$work/keys"
  place_names >"$work/$key.names"
  if [ "$kind" = folder ]; then
    add_run "$key" >>"$batch"
  else
    hard_disk "$kernel" "$work/$key.hd" 32 fat12
    mmd -i "$work/$key.hd@@$partition_offset" ::/OUT
    {
      crlf "@ECHO OFF"
      add_run "$key"
      crlf "A:\\POWEROFF.COM"
    } >"$work/$key.bat"
    has_token "$differences" readonly && echo readonly >"$work/$key.readonly"
  fi
done 3<"$work/table"
crlf "A:\\POWEROFF.COM" >>"$batch"

# --- The boots. ---
# One boot: its AUTOEXEC.BAT, its floppy B: and its hard disk; prints
# qemu's status, and shows the screen of a boot that hung.
boot() {  # name, batch, floppy B: or -, readonly or -, hard disk
  local boot=$work/boot-$1.img status
  cp "$work/boot.img" "$boot"
  mcopy -o -i "$boot" "$2" ::/AUTOEXEC.BAT
  status=$(qemu_boot 120 "$boot" "$work/debug-$1.txt" "$3" "$4" "$5")
  rm -f "$boot"
  echo "$status"
}
# Ctrl-C, once FAULT.COM says that the program waits in a read.
press_ctrl_c() {
  local debug=$work/debug-main.txt waited=0
  until grep -q W "$debug" 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
    [ "$waited" -lt 1200 ] || return 1
    [ -e "$work/main.status" ] && return 1
  done
  press_keys "$debug.qmp" ctrl c
}
SECONDS=0
{ boot main "$batch" - - "$hd" >"$work/main.status.part" && mv "$work/main.status.part" "$work/main.status"; } &
main=$!
# The floppies' boots go one at a time beside it.
floppy_boots() {
  local key status
  for bat in "$work"/C*.bat; do
    [ -e "$bat" ] || continue
    key=$(basename "$bat" .bat)
    status=$(boot "$key" "$bat" "$work/$key.img" \
      "$([ -e "$work/$key.readonly" ] && echo readonly || echo -)" "$work/$key.hd")
    echo "$status" >"$work/$key.status"
  done
}
floppy_boots &
floppies=$!
press_ctrl_c || echo "Ctrl-C was not pressed" >&2
# A boot still going near qemu_boot's deadline has hung: its screen says
# where.
until [ -e "$work/main.status" ] || [ "$SECONDS" -ge 110 ]; do sleep 0.2; done
if [ ! -e "$work/main.status" ]; then
  echo "the boot of the folder cases hangs; its screen:" >&2
  screen_text "$work/debug-main.txt.qmp" >&2
fi
wait "$main" "$floppies"
echo "$kernel_name boots: ${SECONDS}s" >&2

# --- The checks. ---
# POWEROFF.COM writes 0 to the debug-exit port: qemu ends with (0 << 1) | 1.
boot_ended() {  # name, label
  local status
  status=$(cat "$work/$1.status" 2>/dev/null || echo none)
  [ "$status" = 1 ] && return 0
  case_name=$2
  if [ "$status" = 124 ]; then
    fail "the boot hung"
  else
    fail "qemu ended with $status: $(cat "$work/debug-$1.txt.qemu" 2>/dev/null)"
  fi
  return 1
}
boot_ended main "the boot of the folder cases" || true
while IFS='|' read -r case_name setup status report files names differences <&3; do
  runs_on "$differences" "$platform" || continue
  line=$(awk -F'|' -v n="$case_name" '$3 == n' "$work/keys")
  key=${line%%|*} kind=${line#*|} kind=${kind%%|*}
  open_place "$key" "$kind"
  if [ "$kind" = floppy ]; then
    boot_ended "$key" "$case_name" || continue
  fi
  check_row "$key" "$platform" "$status" "$report" "$files" "$names" "$differences"
  [ "$kind" != floppy ] || fsck_clean "$place_image" "the floppy" floppy
done 3<"$work/table"

case_name="the boot"
get "$part" OUT/VER.TXT "$work/ver.txt"
grep -q "$ver_says" "$work/ver.txt" 2>/dev/null ||
  fail "VER does not say $ver_says: $(cat "$work/ver.txt" 2>/dev/null)"
case_name="C:"
fsck_clean "$hd" "C:" partition

echo "$kernel_name: $count cases, $failures failures"
[ "$failures" -eq 0 ]
