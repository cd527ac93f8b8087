#!/bin/sh
# The floppy image on real DOS kernels, FreeDOS and MS-DOS 4.00, booted in
# qemu from the boot floppies in tests/data/dos-floppies: the release's
# floppy, with MODELA.III copied onto it, is drive B:, and the boot's
# AUTOEXEC.BAT runs B:\VANTO.COM from A:\, keeps its report and
# ERRORLEVEL on a small hard disk, C:, and powers the machine off
# (POWEROFF.COM).
# shellcheck source-path=SCRIPTDIR source=checks.sh
. "$(dirname "$0")/checks.sh"
floppies=$source_dir/tests/data/dos-floppies

build_helper poweroff "$source_dir" "$work/POWEROFF.COM"
write_reports
{
  crlf "@ECHO OFF" "B:\\VANTO.COM > C:\\OUT.TXT"
  record_errorlevel 1 'C:'
  crlf "A:\\POWEROFF.COM"
} >"$work/AUTOEXEC.BAT"

# One boot of KERNEL from its floppy; its files are left in $work/KERNEL.
boot() {  # kernel, boot floppy
  at=$work/$1
  case_name=$1
  mkdir -p "$at"
  boot_floppy "$1" "$floppies/$2" "$at/a.img" "$work/POWEROFF.COM" "$work/AUTOEXEC.BAT"
  cp "$dist/vanto-$version-dos.img" "$at/b.img"
  mcopy -i "$at/b.img" "$sample" ::MODELA.III
  hard_disk "$1" "$at/c.img" 32 fat12
  status=$(qemu_boot 120 "$at/a.img" "$at/debug.txt" "$at/b.img" - "$at/c.img")
  # POWEROFF.COM writes 0 to the debug-exit port: qemu ends with 1.
  if [ "$status" -ne 1 ]; then
    fail "qemu ended with $status: $(cat "$at/debug.txt.qemu")"
    return
  fi
  get "$at/c.img@@$partition_offset" OUT.TXT "$at/OUT.TXT"
  get "$at/c.img@@$partition_offset" 1.ERR "$at/1.ERR"
  expect_run "$at/1.ERR" "$at/OUT.TXT" 0 0
  get "$at/b.img" TRS80.ROM "$at/TRS80.ROM"
  expect_same "$at/TRS80.ROM" "$sample_rom" "$1's TRS80.ROM"
  fsck_clean "$at/b.img" "B:" floppy
}

boot freedos freedos-boot.img
boot msdos4 msdos4.img
finish
