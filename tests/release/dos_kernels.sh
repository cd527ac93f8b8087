#!/bin/sh
# The floppy image on real DOS kernels, FreeDOS and MS-DOS 4.00, booted in
# qemu from the boot floppies in tests/data/dos-floppies: the release's
# floppy, with MODELA.III copied onto it, is drive B:, and the boot's
# AUTOEXEC.BAT runs B:\VANTO.COM from A:\, keeps its report and
# ERRORLEVEL on A:, and powers the machine off (POWEROFF.COM).
. "$(dirname "$0")/checks.sh"
floppies=$source_dir/tests/data/dos-floppies

build_helper poweroff "$source_dir" "$work/POWEROFF.COM"
report_for 0 >"$work/report.0"
{
  crlf "B:\\VANTO.COM > A:\\OUT.TXT"
  record_errorlevel 1 'A:'
  crlf "A:\\POWEROFF.COM"
} >"$work/AUTOEXEC.BAT"

# boot KERNEL BOOT_FLOPPY: one boot; its files are left in $work/KERNEL.
boot() {
  at=$work/$1
  mkdir -p "$at"
  cp "$floppies/$2" "$at/a.img"
  cp "$dist/vanto-$version-dos.img" "$at/b.img"
  mcopy -i "$at/b.img" "$sample" ::MODELA.III
  mcopy -o -i "$at/a.img" "$work/POWEROFF.COM" "$work/AUTOEXEC.BAT" ::/
  status=0
  # -icount keeps the machine's time its own (see qemu_dos_end_to_end.sh).
  timeout 120 qemu-system-i386 -m 4 -display none -no-reboot \
    -icount shift=5,sleep=off \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
    -drive "file=$at/a.img,if=floppy,index=0,format=raw" \
    -drive "file=$at/b.img,if=floppy,index=1,format=raw" -boot a \
    >"$at/qemu.log" 2>&1 || status=$?
  # POWEROFF.COM writes 0 to the debug-exit port: qemu ends with 1.
  if [ "$status" -ne 1 ]; then
    fail "$1: qemu ended with $status: $(cat "$at/qemu.log")"
    return
  fi
  for file in OUT.TXT 1.ERR; do
    mcopy -n -i "$at/a.img" "::/$file" "$at/$file" 2>/dev/null || : >"$at/$file"
  done
  mcopy -n -i "$at/b.img" ::/TRS80.ROM "$at/TRS80.ROM" 2>/dev/null || : >"$at/TRS80.ROM"
  [ "$(tr -d ' \r\n' <"$at/1.ERR")" = 0 ] ||
    fail "$1: ERRORLEVEL $(cat "$at/1.ERR")"
  expect_same "$at/OUT.TXT" "$work/report.0" "$1's report"
  expect_same "$at/TRS80.ROM" "$sample_rom" "$1's TRS80.ROM"
  fsck.fat -n "$at/b.img" >"$at/fsck.txt" 2>&1 || fail "$1: B: $(cat "$at/fsck.txt")"
}

boot freedos freedos-boot.img
boot msdos4 msdos4.img
finish
