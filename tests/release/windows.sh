#!/bin/sh
# The Windows zip as a Windows user meets it: unpacked, MODELA.III put
# beside vanto.exe, and the program started under wine by its full path
# from another folder; it must build TRS80.ROM beside itself.
. "$(dirname "$0")/checks.sh"

folder=$work/unpacked
unzip -q "$dist/vanto-$version-windows.zip" -d "$folder"
cp "$sample" "$folder/MODELA.III"
mkdir -p "$work/elsewhere"

# As scripts/test-windows.sh starts it: the server first, so that no
# background process of wine's holds this script's output open.
export WINEPREFIX="$work/wine-prefix" WINEDEBUG=-all,err+all
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1

status=0
(cd "$work/elsewhere" && wine "$folder/vanto.exe" </dev/null >"$work/report.txt" \
  2>"$work/stderr.txt") ||
  status=$?
wineserver -k || true
wineserver -w || true

[ "$status" -eq 0 ] || fail "vanto.exe ended with status $status"
report_for 0 >"$work/report.0"
expect_same "$work/report.txt" "$work/report.0" "the report"
expect_same "$folder/TRS80.ROM" "$sample_rom" "TRS80.ROM"
# The sample's last block runs past 37FFH, which the note says.
grep -q "^vanto: note: 8 bytes (3800H-3807H)" "$work/stderr.txt" ||
  fail "standard error: $(cat "$work/stderr.txt")"
# ls: the names are the test's own, without blanks or newlines.
# shellcheck disable=SC2012
[ "$(cd "$folder" && ls | tr '\n' ' ')" = "LICENSE.TXT MODELA.III README.TXT TRS80.ROM vanto.exe " ] ||
  fail "the folder holds $(cd "$folder" && ls | tr '\n' ' ')"
[ -z "$(ls "$work/elsewhere")" ] || fail "the current folder got $(ls "$work/elsewhere")"
finish
