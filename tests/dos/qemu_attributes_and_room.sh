# shellcheck shell=bash
# The attributes_and_room session of tests/qemu_dos_end_to_end.sh:
#   a TRS80.ROM that is hidden, system, or both keeps those attributes
#   after a run that replaces it (set and read from outside with mattrib,
#   on C:);
#   a floppy with room to rewrite TRS80.ROM but not for a second copy (one
#   free cluster), and a floppy whose root directory is full (224 entries):
#   each run succeeds by rewriting TRS80.ROM in place, which a program
#   that opened it with truncation would have done; the image is whole,
#   nothing is left beside it, and fsck.fat finds the floppy clean;
#   a floppy with no room even for that (4 KiB free): 74, the earlier
#   TRS80.ROM as it was, nothing beside it, the floppy clean.
# One boot a floppy, as B:. Expects what tests/qemu_dos_end_to_end.sh sets
# up.

. "$source_dir/tests/dos/qemu.sh"

build_helper poweroff "$source_dir" "$work/files/POWEROFF.COM"
write_reports "$work"
printf 'old ROM' >"$work/old.rom"
# An earlier ROM as long as the image, so that rewriting it needs no room.
head -c 14336 /dev/zero | tr '\0' 'o' >"$work/long-old.rom"
new_rom=$source_dir/tests/data/sample.rom
sample=$source_dir/sample/MODELA.III
boot_floppy "$work/boot.img" "$work/files/POWEROFF.COM"

# C: the attribute cases, one folder each, and the reports.
hd=$work/c.img
hard_disk "$hd" 32
part=$hd@@$partition_offset
mmd -i "$part" ::/OUT
attribute_cases=(H S SH)
for folder in "${attribute_cases[@]}"; do
  mmd -i "$part" "::/$folder"
  mcopy -i "$part" "$program" "::/$folder/VANTO.COM"
  mcopy -i "$part" "$sample" "::/$folder/MODELA.III"
  mcopy -i "$part" "$work/old.rom" "::/$folder/TRS80.ROM"
  flags=()
  case $folder in *H*) flags+=(+h) ;; esac
  case $folder in *S*) flags+=(+s) ;; esac
  mattrib -i "$part" +a "${flags[@]}" "::/$folder/TRS80.ROM"
done
declare -A attributes_before
for folder in "${attribute_cases[@]}"; do
  attributes_before[$folder]=$(attributes_of "$part" "$folder/TRS80.ROM")
done

# The floppies: VANTO.COM, MODELA.III and an earlier TRS80.ROM in the root.
floppy_with_rom() {  # image, earlier ROM
  rm -f "$1"
  mformat -C -i "$1" -f 1440 ::
  [ "$kernel" != msdos4 ] || msdos4_boot_record "$1" 0
  mcopy -i "$1" "$program" ::/VANTO.COM
  mcopy -i "$1" "$sample" ::/MODELA.III
  mcopy -i "$1" "$2" ::/TRS80.ROM
}
# One free cluster (512 bytes): a file takes the rest.
floppy_with_rom "$work/one-cluster.img" "$work/long-old.rom"
free=$(mdir -i "$work/one-cluster.img" ::/ | sed -n 's/ *\([0-9 ]*\) bytes free/\1/p' | tr -d ' ')
head -c $((free - 512)) /dev/zero >"$work/FILLER"
mcopy -i "$work/one-cluster.img" "$work/FILLER" ::/FILLER
# A full root directory: 221 empty files beside the three.
floppy_with_rom "$work/full-root.img" "$work/old.rom"
fillers=()
for i in $(seq 1 221); do
  : >"$work/F$i"
  fillers+=("$work/F$i")
done
mcopy -i "$work/full-root.img" "${fillers[@]}" ::/
# No room even to rewrite TRS80.ROM: 4 KiB free.
floppy_with_rom "$work/full.img" "$work/old.rom"
free=$(mdir -i "$work/full.img" ::/ | sed -n 's/ *\([0-9 ]*\) bytes free/\1/p' | tr -d ' ')
head -c $((free - 4096)) /dev/zero >"$work/FILLER"
mcopy -i "$work/full.img" "$work/FILLER" ::/FILLER
room_cases=(one-cluster full-root full)

# A run's ERRORLEVEL and report, as the batch kept them on C:\OUT.
expect_run() {  # label, its report's name, its ERRORLEVEL's, status, report
  get "$part" "OUT/$3.ERR" "$work/check.err"
  if [ ! -f "$work/check.err" ]; then
    fail "$1: did not run"
    return
  fi
  local level
  level=$(tr -d ' \r\n' <"$work/check.err")
  [ "$level" = "$4" ] || fail "$1: ERRORLEVEL $level, not $4"
  get "$part" "OUT/$2.TXT" "$work/check.txt"
  cmp -s "$work/check.txt" "$work/report.$5" ||
    fail "$1: reported $(tr '\r\n' '  ' <"$work/check.txt")"
}

failures=0
fail() {
  echo "FAIL $*" >&2
  failures=$((failures + 1))
}

# Boot N: a floppy as B:, its run, and (in the first) the attribute cases.
SECONDS=0
n=0
for floppy_case in "${room_cases[@]}"; do
  n=$((n + 1))
  names_before=$(names_in "$work/$floppy_case.img" "")
  {
    crlf "@ECHO OFF" "B:\\VANTO.COM > C:\\OUT\\$n.TXT"
    record_errorlevel "$n" 'C:\OUT'
    if [ "$n" = 1 ]; then
      for folder in "${attribute_cases[@]}"; do
        crlf "C:\\$folder\\VANTO.COM > C:\\OUT\\$folder.TXT"
        record_errorlevel "$folder" 'C:\OUT'
      done
    fi
    crlf "A:\\POWEROFF.COM"
  } >"$work/AUTOEXEC.$n"
  cp "$work/boot.img" "$work/boot$n.img"
  mcopy -o -i "$work/boot$n.img" "$work/AUTOEXEC.$n" ::/AUTOEXEC.BAT
  status=$(boot_once "$work/boot$n.img" "$work/debug$n.txt" \
    -b "$work/$floppy_case.img" "$hd")
  [ "$status" = 1 ] || fail "the boot with $floppy_case ended with status $status"

  if [ "$floppy_case" = full ]; then
    expect_run "$floppy_case" "$n" "$n" 74 74
    expected_rom=$work/old.rom
  else
    expect_run "$floppy_case" "$n" "$n" 0 0
    expected_rom=$new_rom
  fi
  get "$work/$floppy_case.img" TRS80.ROM "$work/check.rom"
  cmp -s "$work/check.rom" "$expected_rom" ||
    fail "$floppy_case: TRS80.ROM is not $(basename "$expected_rom")"
  names=$(names_in "$work/$floppy_case.img" "")
  [ "$names" = "$names_before" ] || fail "$floppy_case: the root holds $names"
  fsck_clean "$work/$floppy_case.img" "$floppy_case" floppy
done

for folder in "${attribute_cases[@]}"; do
  expect_run "$folder" "$folder" "$folder" 0 0
  get "$part" "$folder/TRS80.ROM" "$work/check.rom"
  cmp -s "$work/check.rom" "$new_rom" || fail "$folder: TRS80.ROM is not the new image"
  names=$(names_in "$part" "$folder")
  [ "$names" = "$(sorted_names MODELA.III TRS80.ROM VANTO.COM)" ] ||
    fail "$folder: it holds $names"
  after=$(attributes_of "$part" "$folder/TRS80.ROM")
  [ "$after" = "${attributes_before[$folder]}" ] ||
    fail "$folder: TRS80.ROM's attributes were '${attributes_before[$folder]}', now '$after'"
done
fsck_clean "$hd" "C:"

echo "$kernel_name attributes and little room: ${SECONDS}s, $failures failures"
[ "$failures" -eq 0 ]
