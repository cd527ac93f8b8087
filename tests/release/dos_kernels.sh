#!/bin/sh
# The floppy image on real DOS kernels, FreeDOS and MS-DOS 4.00, booted in
# qemu from the boot floppies in tests/data/dos-floppies: the release's
# floppy, with MODELA.III copied onto it, is drive B:, and the boot's
# AUTOEXEC.BAT runs B:\VANTO.COM from A:\, keeps its report and
# ERRORLEVEL on a small hard disk, C:, and powers the machine off
# (POWEROFF.COM). Then the floppy booted alone, as a user may boot it by
# mistake: its boot sector says that it holds no system, waits for a key,
# and boots again.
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

# COUNT: true once the screen of the machine whose monitor listens on
# $monitor/qmp shows the floppy's message COUNT times, within 30 seconds.
shows_message() {
  tries=60
  until [ "$(screen_text "$monitor/qmp" | grep -cxF "$message" || true)" -eq "$1" ]; do
    [ "$tries" -gt 0 ] || return 1
    tries=$((tries - 1))
    sleep 0.5
  done
}

boot_alone() {
  case_name="the floppy booted alone"
  message='This disk holds VANTO and no system.'
  # A socket's path has a small limit: the monitor's is in a short folder.
  monitor=$(mktemp -d /tmp/vanto.XXXXXX)
  qemu-system-i386 -m 4 -display none \
    -drive "file=$dist/vanto-$version-dos.img,if=floppy,format=raw,readonly=on" \
    -boot a -qmp "unix:$monitor/qmp,server=on,wait=off" >"$work/alone.qemu" 2>&1 &
  qemu=$!
  if ! shows_message 1; then
    fail "no message; the screen showed: $(screen_text "$monitor/qmp")"
  elif sleep 1 && ! shows_message 1; then
    fail "did not wait for a key; the screen showed: $(screen_text "$monitor/qmp")"
  else
    screen_text "$monitor/qmp" | grep -qxF \
      'Insert a system disk and press any key when ready' ||
      fail "asks for no key; the screen showed: $(screen_text "$monitor/qmp")"
    press_keys "$monitor/qmp" spc
    shows_message 2 ||
      fail "a key did not boot again; the screen showed: $(screen_text "$monitor/qmp")"
  fi
  kill "$qemu" 2>/dev/null || true
  wait "$qemu" || true
  rm -rf "$monitor"
}

boot freedos freedos-boot.img
boot msdos4 msdos4.img
boot_alone
finish
