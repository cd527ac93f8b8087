#!/bin/sh
# The DOS artifacts under DOSBox, as a DOS user meets them: the floppy
# image attached as drive B: with MODELA.III copied onto it and VANTO run
# from there (C:\ current), and the FreeDOS package unpacked with
# MODELA.III put into BIN\ and C:\BIN\VANTO run from the package's root.
# shellcheck source-path=SCRIPTDIR source=checks.sh
. "$(dirname "$0")/checks.sh"

dosbox_link
floppy=$work/B.IMG
cp "$dist/vanto-$version-dos.img" "$floppy"
mcopy -i "$floppy" "$sample" ::MODELA.III
mkdir -p "$work/c/OUT" "$work/package"
unzip -q "$dist/vanto-$version-dos.zip" -d "$work/package"
cp "$sample" "$work/package/BIN/MODELA.III"

{
  crlf "IMGMOUNT B \"$(dosbox_path "$floppy")\" -t floppy" "C:" "CD \\"
  crlf "B:\\VANTO.COM > C:\\OUT\\1.TXT"
  record_errorlevel 1 'C:\OUT'
  crlf "MOUNT E \"$(dosbox_path "$work/package")\"" "E:" "CD \\"
  crlf "E:\\BIN\\VANTO.COM > C:\\OUT\\2.TXT"
  record_errorlevel 2 'C:\OUT'
  crlf "C:" "EXIT"
} >"$work/c/RUN.BAT"
dosbox_session C "$work/c" 120

write_reports
case_name="VANTO from the floppy in B:"
expect_run "$work/c/OUT/1.ERR" "$work/c/OUT/1.TXT" 0 0
# DOSBox's own FAT driver gives a file that ends on a cluster's end one
# cluster too many (harness.sh): mtools reads it only unchecked.
MTOOLS_SKIP_CHECK=1 get "$floppy" TRS80.ROM "$work/floppy.rom"
expect_same "$work/floppy.rom" "$sample_rom" "the floppy's TRS80.ROM"
fsck_clean "$floppy" "B:" floppy dosbox_cluster
case_name="VANTO from the unpacked package"
expect_run "$work/c/OUT/2.ERR" "$work/c/OUT/2.TXT" 0 0
expect_same "$work/package/BIN/TRS80.ROM" "$sample_rom" "the package's TRS80.ROM"
finish
