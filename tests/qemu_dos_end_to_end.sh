#!/bin/bash
# Runs VANTO.COM on a real DOS kernel, FreeDOS's or MS-DOS 4.00's, from the
# boot floppies of tests/data/dos-floppies, booted in qemu (software
# emulation), with a FAT16 hard disk as C:, the boot floppy itself (FAT12)
# as A: and a write-protected floppy as B:. One boot runs every case, each
# in a folder of its own, from an AUTOEXEC.BAT written here; small programs
# built here from GNU as sources fail DOS calls on request (FAULT.COM,
# FAULTSET.COM), hold memory (HOG.COM), make a program see an older
# processor (OLDCPU.COM) and power the machine off (POWEROFF.COM). Ctrl-C
# is pressed through qemu's monitor while the program waits in a read. The files each case leaves, its report and its
# ERRORLEVEL are then checked here, and the file systems with fsck.fat.
# Both kernels are held to the same expectations; where one of them
# differs, it is said below.
#   bash tests/qemu_dos_end_to_end.sh KERNEL VANTO.COM SOURCE_DIR WORK_DIR \
#     DOS_DIR [SESSION]
# KERNEL is freedos or msdos4; DOS_DIR holds the boot floppies. SESSION is
# cases (these, the default), power_cuts (tests/dos/qemu_power_cuts.sh)
# or attributes_and_room (tests/dos/qemu_attributes_and_room.sh).
set -euo pipefail

kernel=$1
program=$2
source_dir=$3
work=$4
dos_dir=$5
session=${6:-cases}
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

rm -rf "$work"
mkdir -p "$work/files"
failures=0

. "$source_dir/tests/dos/batch.sh"
fail() {
  echo "FAIL $case_name: $*" >&2
  failures=$((failures + 1))
}

case $session in
  cases) ;;
  power_cuts | attributes_and_room)
    . "$source_dir/tests/dos/qemu_$session.sh"
    exit
    ;;
  *)
    echo "no such session: $session" >&2
    exit 2
    ;;
esac

# --- Helper programs, from source. ---
for helper in poweroff fault faultset hog oldcpu; do
  build_helper "$helper" "$source_dir" "$work/files/${helper^^}.COM"
done

# --- Reports and images to compare with. ---
write_reports "$work"
printf 'old ROM' >"$work/old.rom"
sample=$source_dir/sample/MODELA.III
sample_rom=$source_dir/tests/data/sample.rom
cp "$program" "$work/files/VANTO.COM"

# --- The disks. ---
# C: an 8 MB hard disk, one FAT16 partition (type 06) from sector 63.
hd=$work/c.img
part=$hd@@32256
truncate -s 8M "$hd"
echo 'start=63, type=06' | sfdisk -q "$hd"
mformat -i "$part" -T $((8 * 2048 - 63)) -h 16 -s 63 -H 63 -c 2 ::
mmd -i "$part" ::/OUT
# A: the boot floppy, in a copy; B: a floppy that qemu write-protects.
boot=$work/a.img
cp "$floppy" "$boot"
chmod u+w "$boot"
for helper in POWEROFF FAULT FAULTSET HOG OLDCPU; do
  mcopy -i "$boot" "$work/files/$helper.COM" "::/$helper.COM"
done
locked=$work/b.img
mformat -C -i "$locked" -f 1440 ::
if [ "$kernel" = msdos4 ]; then
  # Its floppy has no CONFIG.SYS: the files, buffers and shell of FreeDOS's.
  crlf "FILES=20" "BUFFERS=20" "SHELL=A:\\COMMAND.COM A:\\ /E:512 /P" \
    >"$work/CONFIG.SYS"
  mcopy -o -i "$boot" "$work/CONFIG.SYS" ::/CONFIG.SYS
  msdos4_boot_record "$hd" 32256
  msdos4_boot_record "$locked" 0
fi
mcopy -i "$locked" "$work/files/VANTO.COM" ::/
mcopy -i "$locked" "$sample" ::/MODELA.III
mcopy -i "$locked" "$work/old.rom" ::/TRS80.ROM

batch=$work/AUTOEXEC.BAT
# PATH comes after the first case; VER says which kernel booted.
crlf "@ECHO OFF" "$ver > C:\\OUT\\VER.TXT" >"$batch"
count=0

# Puts files into folder $2 of the disk image $1 (as mtools names it: a
# file, or file@@offset).
put() {
  local image=$1 folder=$2
  shift 2
  mmd -i "$image" "::/$folder" 2>/dev/null || true
  while [ $# -gt 0 ]; do
    mcopy -o -i "$image" "$1" "::/$folder/$2"
    shift 2
  done
}

# Adds a case: its name, then the batch lines that run it, the last of
# them the program's with its output in C:\OUT\<n>.TXT (@OUT@). The
# ERRORLEVEL goes to C:\OUT\<n>.ERR; the lines in $after follow, once it
# is kept.
after=()
add_case() {
  count=$((count + 1))
  eval "name_$count=\$1"
  shift
  local n=$count line
  for line in "$@"; do crlf "${line//@OUT@/C:\\OUT\\$n.TXT}" >>"$batch"; done
  {
    record_errorlevel "$n" 'C:\OUT'
    for line in "${after[@]}"; do crlf "$line"; done
    crlf "C:" "CD \\"
  } >>"$batch"
  after=()
}

# --- The cases. ---
# The empty environment first, before the batch sets a variable: MS-DOS
# 4.00's COMMAND.COM, once a variable has been set in a boot, leaves
# stale bytes behind when the last one is removed (a block of 00 and the
# bytes of its own messages, with no 00 00 before the program's path).
put "$part" T3 "$work/files/VANTO.COM" VANTO.COM "$sample" MODELA.III \
  "$work/old.rom" TRS80.ROM
: >"$work/empty.iii"
put "$part" T3X "$work/empty.iii" MODELA.III "$work/old.rom" TRS80.ROM
after=("SET COMSPEC=A:\\COMMAND.COM" "SET PATH=A:\\")
add_case "no variables at all, from a folder with its own files" \
  "C:" "CD \\T3X" "SET PATH=" "SET PROMPT=" "SET COMSPEC=" \
  "C:\\T3\\VANTO.COM > @OUT@"

put "$part" T1 "$work/files/VANTO.COM" VANTO.COM "$sample" MODELA.III
add_case "a new TRS80.ROM on FAT16" "C:\\T1\\VANTO.COM > @OUT@"

put "$part" T2 "$work/files/VANTO.COM" VANTO.COM "$sample" MODELA.III \
  "$work/old.rom" TRS80.ROM
add_case "an old TRS80.ROM replaced" "C:\\T2\\VANTO.COM > @OUT@"

put "$part" T4 "$work/files/VANTO.COM" VANTO.COM "$sample" MODELA.III \
  "$work/old.rom" TRS80.ROM
after=("A:\\FAULTSET.COM 0")
add_case "DOS 2.0: no path of its own, no AH=5BH" "A:\\FAULT.COM" \
  "A:\\FAULTSET.COM 6" "CD \\T4" "VANTO.COM > @OUT@"

fault_case() {  # name, mode, folder
  put "$part" "$3" "$work/files/VANTO.COM" VANTO.COM "$sample" MODELA.III \
    "$work/old.rom" TRS80.ROM
  after=("A:\\FAULTSET.COM 0")
  add_case "$1" "A:\\FAULTSET.COM $2" "C:\\$3\\VANTO.COM > @OUT@"
}
fault_case "a rename refused" 1 T5
fault_case "deletes refused" 2 T6
fault_case "no room for a second copy" 3 T7
fault_case "a close that fails and leaves the file open" 4 T8
fault_case "a read error" 5 T9

put "$boot" F1 "$work/files/VANTO.COM" VANTO.COM "$sample" MODELA.III \
  "$work/old.rom" TRS80.ROM
add_case "an old TRS80.ROM replaced on a FAT12 floppy" "A:\\F1\\VANTO.COM > @OUT@"

add_case "a write-protected floppy" "B:\\VANTO.COM > @OUT@"

put "$part" TC "$work/files/VANTO.COM" VANTO.COM "$sample" MODELA.III \
  "$work/old.rom" TRS80.ROM
after=("A:\\FAULTSET.COM 0" "BREAK OFF")
add_case "Ctrl-C while reading" "BREAK ON" "A:\\FAULTSET.COM 7" \
  "C:\\TC\\VANTO.COM > @OUT@"
ctrl_c_case=$count

# VANTO.COM's processor check, run with FLAGS as an 8086 and an 80286
# keep them (OLDCPU.COM), and stepped the same way on this machine's own
# processor, a 386 or later.
processor_case() {  # name, OLDCPU.COM's mode, folder
  put "$part" "$3" "$work/files/VANTO.COM" VANTO.COM "$sample" MODELA.III \
    "$work/old.rom" TRS80.ROM
  add_case "$1" "A:\\OLDCPU.COM $2 C:\\$3\\VANTO.COM > @OUT@"
}
processor_case "an 8086" 0 T86
first_processor_case=$count
processor_case "an 80286" 2 T286
processor_case "a 386, stepped" 3 T386

# Memory last: what HOG.COM holds stays held.
put "$part" TM "$work/files/VANTO.COM" VANTO.COM "$sample" MODELA.III
add_case "a block of 48 KB is enough" "A:\\HOG.COM 48" "C:\\TM\\VANTO.COM > @OUT@"
put "$part" TL "$work/files/VANTO.COM" VANTO.COM "$sample" MODELA.III \
  "$work/old.rom" TRS80.ROM
add_case "a block of 30 KB is too little" "A:\\HOG.COM 30" "C:\\TL\\VANTO.COM > @OUT@"
crlf "A:\\POWEROFF.COM" >>"$batch"
mcopy -o -i "$boot" "$batch" ::/AUTOEXEC.BAT

# --- One boot. ---
# -icount keeps the emulated machine's time its own, which stops the BIOS
# from hanging now and then before DOS starts when boots run side by side.
debug=$work/debugcon.txt
monitor=$work/qmp.sock
: >"$debug"
# A boot that has not powered off by the deadline has hung: its screen is
# shown, and the cases that ran are still checked.
SECONDS=0
deadline=120
timeout $((deadline + 30)) qemu-system-i386 -m 4 -display none -no-reboot \
  -icount shift=5,sleep=off \
  -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
  -debugcon "file:$debug" -qmp "unix:$monitor,server=on,wait=off" \
  -drive "file=$boot,if=floppy,index=0,format=raw" \
  -drive "file=$locked,if=floppy,index=1,format=raw,readonly=on" \
  -drive "file=$hd,if=ide,index=0,format=raw" -boot a \
  >"$work/qemu.log" 2>&1 &
qemu=$!

# Ctrl-C once FAULT.COM says that the program waits in a read.
press_ctrl_c() {
  until grep -q W "$debug" 2>/dev/null; do
    sleep 0.1
    [ "$SECONDS" -lt "$deadline" ] || return 1
    kill -0 "$qemu" 2>/dev/null || return 1
  done
  {
    echo '{"execute":"qmp_capabilities"}'
    echo '{"execute":"send-key","arguments":{"keys":[{"type":"qcode","data":"ctrl"},{"type":"qcode","data":"c"}]}}'
    sleep 1
  } | timeout 10 socat - "UNIX-CONNECT:$monitor" >"$work/qmp.log" 2>&1
}
press_ctrl_c || echo "Ctrl-C was not pressed" >&2
# The text screen, read through the monitor: what a hung boot shows.
screen_text() {
  printf '%s\n' '{"execute":"qmp_capabilities"}' \
    '{"execute":"human-monitor-command","arguments":{"command-line":"xp /4000bx 0xb8000"}}' |
    timeout 10 socat - "UNIX-CONNECT:$monitor" 2>/dev/null |
    grep -o '0x[0-9a-f][0-9a-f]' | awk 'NR % 2 == 1' | sed 's/^0x/\\x/' |
    tr -d '\n' | { read -r codes; printf '%b' "$codes"; } |
    tr -c '[:print:]' ' ' | fold -w 80 | sed 's/ *$//' | grep -v '^$' || true
}
while kill -0 "$qemu" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
  sleep 0.1
done
hung=no
if kill -0 "$qemu" 2>/dev/null; then
  hung=yes
  echo "the boot hung; its screen:" >&2
  screen_text >&2
  kill "$qemu"
fi
status=0
wait "$qemu" || status=$?
echo "$kernel_name boot: ${SECONDS}s" >&2
# POWEROFF.COM writes 0 to the debug-exit port: qemu ends with (0 << 1) | 1.
if [ "$hung" = no ] && [ "$status" -ne 1 ]; then
  echo "qemu ended with $status; its output:" >&2
  cat "$work/qemu.log" >&2
  exit 1
fi

# --- The checks. ---
get() {  # image, path, local copy
  rm -f "$3"
  mcopy -n -i "$1" "::/$2" "$3" 2>/dev/null || : >"$3.missing"
}
expect_run() {  # case number, exit status, expected report
  case_name=$(eval "echo \$name_$1")
  get "$part" "OUT/$1.ERR" "$work/$1.err"
  if [ -e "$work/$1.err.missing" ]; then
    fail "did not run"
    return
  fi
  level=$(tr -d ' \r\n' <"$work/$1.err")
  [ "$level" = "$2" ] || fail "ERRORLEVEL $level, not $2"
  get "$part" "OUT/$1.TXT" "$work/$1.txt"
  cmp -s "$work/$1.txt" "$work/report.$3" ||
    fail "report differs: $(od -c "$work/$1.txt" | head -n 12)"
}
expect_names() {  # image, folder, the names it must hold
  local image=$1 folder=$2
  shift 2
  local listing
  listing=$(mdir -b -i "$image" "::/$folder" | sed 's|.*/||' | sort | tr '\n' ' ')
  [ "$listing" = "$(printf '%s\n' "$@" | sort | tr '\n' ' ')" ] ||
    fail "$folder holds $listing"
}
expect_file() {  # image, path, what it must hold
  get "$1" "$2" "$work/check.bin"
  cmp -s "$work/check.bin" "$3" || fail "$2 is not $(basename "$3")"
}

# A case whose folder holds the program, MODELA.III and TRS80.ROM, and
# nothing else but the names given after the image TRS80.ROM must be.
expect_case() {  # case, status, report, disk, folder, TRS80.ROM's image, more names
  local disk=$4 folder=$5
  expect_run "$1" "$2" "$3"
  expect_file "$disk" "$folder/TRS80.ROM" "$6"
  shift 6
  expect_names "$disk" "$folder" MODELA.III TRS80.ROM VANTO.COM "$@"
}
new_rom=$sample_rom old_rom=$work/old.rom
expect_case 1 0 0 "$part" T3 "$new_rom"
expect_file "$part" T3X/TRS80.ROM "$old_rom"
expect_names "$part" T3X MODELA.III TRS80.ROM
expect_case 2 0 0 "$part" T1 "$new_rom"
expect_case 3 0 0 "$part" T2 "$new_rom"
expect_case 4 0 0 "$part" T4 "$new_rom"
# A refused rename is written in place instead.
expect_case 5 0 0 "$part" T5 "$new_rom"
# Where nothing can be deleted, the earlier ROM stays under the backup name.
expect_case 6 0 0 "$part" T6 "$new_rom" VANTO000.OLD
expect_file "$part" T6/VANTO000.OLD "$old_rom"
# No room for a second copy: TRS80.ROM is rewritten in place.
expect_case 7 0 0 "$part" T7 "$new_rom"
expect_case 8 74 74 "$part" T8 "$old_rom"
expect_case 9 74 74r "$part" T9 "$old_rom"
expect_case 10 0 0 "$boot" F1 "$new_rom"
# The write-protected floppy, with no question asked: no new file can be
# made there, so the ROM is written in place, and that write fails.
expect_run 11 74 74
expect_file "$locked" TRS80.ROM "$old_rom"
# A stopped run prints nothing; MS-DOS 4.00 itself echoes the Ctrl-C it
# finds to standard output, redirected or not.
ctrl_c_report=130
if [ "$kernel" = msdos4 ]; then
  crlf "^C" >"$work/report.130echoed"
  ctrl_c_report=130echoed
fi
expect_case "$ctrl_c_case" 130 "$ctrl_c_report" "$part" TC "$old_rom"
# An older processor is told so, and nothing is touched.
expect_case "$first_processor_case" 70 70cpu "$part" T86 "$old_rom"
expect_case $((first_processor_case + 1)) 70 70cpu "$part" T286 "$old_rom"
expect_case $((first_processor_case + 2)) 0 0 "$part" T386 "$new_rom"
expect_case $((first_processor_case + 3)) 0 0 "$part" TM "$new_rom"
expect_case $((first_processor_case + 4)) 70 70 "$part" TL "$old_rom"

case_name="the boot"
[ "$hung" = no ] || fail "hung before it powered off"
get "$part" OUT/VER.TXT "$work/ver.txt"
grep -q "$ver_says" "$work/ver.txt" ||
  fail "VER does not say $ver_says: $(cat "$work/ver.txt")"
case_name="file systems"
fsck.fat -n "$boot" >"$work/fsck-a.log" 2>&1 || fail "A: $(cat "$work/fsck-a.log")"
dd if="$hd" of="$work/c-part.img" bs=512 skip=63 status=none
fsck.fat -n "$work/c-part.img" >"$work/fsck-c.log" 2>&1 || fail "C: $(cat "$work/fsck-c.log")"

echo "$kernel_name: $count cases, $failures failures"
[ "$failures" -eq 0 ]
