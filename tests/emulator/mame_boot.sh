#!/bin/sh
# Boots TRS80.ROM in MAME's Model III and Model 4 drivers and reads what
# the machine shows. The test program is the project's own: a small Z80
# load module written below, byte by byte. Through VANTO it becomes a ROM
# whose fixed bytes 1-4 (XOR A; LD (405BH),A) run on into code that shows
# one line; the module's own bytes 1-4 jump to code that shows another, and
# an image of zeros shows neither. So a boot passes only when the image
# lies where the machine reads its ROM and carries the fixed bytes.
#
# Usage: mame_boot.sh VANTO MAME SCRATCH
# Prints one line per case on standard output; MAME's messages of a failed
# case go to standard error.
set -eu
vanto=$1 mame=$2 scratch=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/bytes.sh
. "$here/../../scripts/bytes.sh"

# Each text is a whole screen row, 64 characters.
fixed_text='VANTO BOOT TEST: THE FIXED BYTES RAN, THEN THE TEST PROGRAM'
module_text='VANTO BOOT TEST: THE LOAD MODULE'"'"'S OWN BYTES 1-4 RAN'
row() { printf '%-64s' "$1"; }

# The test program, as load-module records (type 1: length = data + 2,
# address low byte first). The text is copied from the third ROM chip's
# range by code in the second chip's, so that each of the Model III's three
# ROM files must be in its place; none of it lies at 37E8H-37E9H, where the
# Model III's CPU reads the printer's status, not ROM.
write_test_program() {
  # 0000H  DI
  # 0001H  JR 0010H; 00 00        bytes 1-4, replaced by the fixed bytes
  # 0005H  LD HL,3400H; JP 2000H  where the fixed bytes run on to
  # 0010H  LD HL,3440H; JP 2000H  where the module's own bytes jump to
  bytes 1 24 0x00 0x00
  bytes 0xF3 0x18 0x0D 0x00 0x00
  bytes 0x21 0x00 0x34 0xC3 0x00 0x20 0x00 0x00 0x00 0x00 0x00
  bytes 0x21 0x40 0x34 0xC3 0x00 0x20
  # 0066H  RETN: a non-maskable interrupt changes nothing
  bytes 1 4 0x66 0x00 0xED 0x45
  # 2000H  LD DE,3C00H; LD BC,64; LDIR; JR $   the text to the top row
  bytes 1 12 0x00 0x20
  bytes 0x11 0x00 0x3C 0x01 0x40 0x00 0xED 0xB0 0x18 0xFE
  # 3400H  the two texts
  bytes 1 130 0x00 0x34
  row "$fixed_text"
  row "$module_text"
  # transfer address 0000H
  bytes 2 2 0x00 0x00
}

# ROM_IMAGE DRIVER FOLDER: the image as the driver's ROM files, with a
# character generator of zeros (the screen is read from memory).
lay_out_roms() {
  mkdir -p "$3/$2"
  case $2 in
    trs80m3)
      dd if="$1" of="$3/$2/8041364.u104" bs=4096 count=2 2>/dev/null
      dd if="$1" of="$3/$2/8040332.u105" bs=4096 skip=2 count=1 2>/dev/null
      dd if="$1" of="$3/$2/8040316c.u106" bs=2048 skip=6 count=1 2>/dev/null
      ;;
    trs80m4) cp "$1" "$3/$2/trs80m4.rom" ;;
  esac
  head -c 2048 /dev/zero >"$3/$2/8044316a.u36"
}

# DRIVER FOLDER: boots the driver on the ROM files in FOLDER/roms and
# prints the screen's rows. MAME's own files go to FOLDER only: no
# configuration of the user's (or of root's, in CI) is read or written.
boot() {
  (cd "$2" && HOME=$2 "$mame" "$1" -rompath roms -inipath . \
    -cfg_directory cfg -nvram_directory nvram -homepath . \
    -snapshot_directory snap -video none -sound none -nothrottle \
    -skip_gameinfo -seconds_to_run 5 -autoboot_script "$here/read-screen.lua" \
    </dev/null 2>mame.err) >"$2/mame.out" || {
    echo "mame_boot: $1 ended with status $?" >&2
    cat "$2/mame.err" >&2
    return 1
  }
  grep -q '^screen end$' "$2/mame.out" || {
    echo "mame_boot: $1 did not show its screen" >&2
    cat "$2/mame.out" "$2/mame.err" >&2
    return 1
  }
  sed -n 's/^screen: //p' "$2/mame.out"
}

rm -rf "$scratch"
mkdir -p "$scratch/run"
write_test_program >"$scratch/run/MODELA.III"
cp "$vanto" "$scratch/run/vanto"
(cd "$scratch/run" && ./vanto >report.txt)
test "$(wc -c <"$scratch/run/TRS80.ROM")" -eq 14336
# The same image with the module's own bytes 1-4, and one of zeros.
cp "$scratch/run/TRS80.ROM" "$scratch/module-bytes.rom"
bytes 0x18 0x0D 0x00 0x00 |
  dd of="$scratch/module-bytes.rom" bs=1 seek=1 conv=notrunc 2>/dev/null
head -c 14336 /dev/zero >"$scratch/zeros.rom"

failures=0
# name          image                      drivers          top row
cases="
vanto_rom       run/TRS80.ROM              fixed
module_bytes    module-bytes.rom           module
zeros           zeros.rom                  none
"
while read -r name image shows; do
  [ -n "$name" ] || continue
  for driver in trs80m3 trs80m4; do
    folder="$scratch/$name-$driver"
    mkdir -p "$folder"
    lay_out_roms "$scratch/$image" "$driver" "$folder/roms"
    if ! screen=$(boot "$driver" "$folder"); then
      failures=$((failures + 1))
      continue
    fi
    top=$(printf '%s\n' "$screen" | head -n 1)
    case $shows in
      fixed) want=$(row "$fixed_text") ;;
      module) want=$(row "$module_text") ;;
      none) want= ;;
    esac
    if [ -n "$want" ] && [ "$top" = "$want" ]; then
      echo "ok $name $driver: $top" | sed 's/ *$//'
    elif [ -z "$want" ] && ! printf '%s\n' "$screen" | grep -q 'VANTO BOOT TEST'; then
      echo "ok $name $driver: no test text on the screen"
    else
      echo "FAILED $name $driver: the screen shows" >&2
      printf '%s\n' "$screen" >&2
      failures=$((failures + 1))
    fi
  done
done <<CASES
$cases
CASES
[ "$failures" -eq 0 ]
