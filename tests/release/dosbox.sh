#!/bin/sh
# The DOS artifacts under DOSBox, as a DOS user meets them: the floppy
# image attached as drive B: with MODELA.III copied onto it and VANTO run
# from there (C:\ current), and the FreeDOS package unpacked with
# MODELA.III put into BIN\ and C:\BIN\VANTO run from the package's root.
. "$(dirname "$0")/checks.sh"

floppy=$work/B.IMG
cp "$dist/vanto-$version-dos.img" "$floppy"
mcopy -i "$floppy" "$sample" ::MODELA.III
mkdir -p "$work/c/OUT" "$work/package"
unzip -q "$dist/vanto-$version-dos.zip" -d "$work/package"
cp "$sample" "$work/package/BIN/MODELA.III"

batch=$work/c/RUN.BAT
{
  crlf "IMGMOUNT B \"$floppy\" -t floppy" "C:" "CD \\"
  crlf "B:\\VANTO.COM > C:\\OUT\\1.TXT"
  record_errorlevel 1 'C:\OUT'
  crlf "MOUNT E \"$work/package\"" "E:" "CD \\"
  crlf "E:\\BIN\\VANTO.COM > C:\\OUT\\2.TXT"
  record_errorlevel 2 'C:\OUT'
  crlf "C:" "EXIT"
} >"$batch"
dosbox_batch "$work" C "$work/c" 120

report_for 0 >"$work/report.0"
expect_run() {  # case, what it is
  [ "$(tr -d ' \r\n' <"$work/c/OUT/$1.ERR" 2>/dev/null)" = 0 ] ||
    fail "$2: ERRORLEVEL $(cat "$work/c/OUT/$1.ERR" 2>/dev/null || echo "not recorded")"
  expect_same "$work/c/OUT/$1.TXT" "$work/report.0" "$2's report"
}
expect_run 1 "VANTO from the floppy in B:"
mcopy -n -i "$floppy" ::TRS80.ROM "$work/floppy.rom" || fail "no TRS80.ROM on the floppy"
expect_same "$work/floppy.rom" "$sample_rom" "the floppy's TRS80.ROM"
# No fsck.fat here: DOSBox's own FAT driver gives a file that ends on a
# cluster's end one cluster too many (the DOS kernels' test checks that).
expect_run 2 "VANTO from the unpacked package"
expect_same "$work/package/BIN/TRS80.ROM" "$sample_rom" "the package's TRS80.ROM"
finish
