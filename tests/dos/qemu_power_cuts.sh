# shellcheck shell=bash
# The power_cuts session of tests/qemu_dos_end_to_end.sh: the machine is
# switched off at each int 21h call of a run in turn, then booted anew for
# a second run. CUT.COM N cuts at the N-th call of the next program;
# each boot first runs VANTO.COM a second time on C:, the disk of the
# previous cut, and then cuts the run on D:, a fresh copy of the starting
# state. Two lanes of boots (odd N, even N) run side by side, each until
# its run ends before its cut: then every call has been cut once, and a
# whole run seen. For each starting state, an earlier TRS80.ROM in \R that
# the run replaces by renames (the new image made beside it):
#   left_over     on FAT16, as a run cut between its renames leaves it:
#                 no TRS80.ROM, the earlier one as VANTO000.OLD and a part
#                 of VANTO000.NEW, which the run clears first;
#   fat12_hidden  on FAT12, with clusters of one sector, a hidden and
#                 system TRS80.ROM, whose leftovers are hidden too;
#   fat16_dos2    on FAT16, under DOS 2.0 as FAULT.COM imitates it, where
#                 no call commits a file (68H) and a closed duplicate
#                 handle must do;
# and one rewritten in place:
#   in_place      the earlier TRS80.ROM is in a full root directory of 16
#                 entries: no second file can be made.
# After a cut, TRS80.ROM is the earlier file or the new image, or, between
# the two renames, absent with the earlier file under VANTOnnn.OLD; in
# place it may be torn, but only as a cut can tear it: the earlier length
# or the image's, each byte the image's or the earlier file's. The run's
# own files may stay.
# After the second run: ERRORLEVEL 0, TRS80.ROM the new image, nothing
# beside it, and fsck.fat finds no more than lost clusters.
# Expects what tests/qemu_dos_end_to_end.sh sets up.

. "$source_dir/tests/dos/qemu.sh"
failure_log=$work/failures
: >"$failure_log"
fail() {
  echo "FAIL $*" >&2
  echo "$*" >>"$failure_log"
}

for helper in cut poweroff fault faultset; do
  build_helper "$helper" "$source_dir" "$work/files/${helper^^}.COM"
done
write_reports "$work"
printf 'old ROM' >"$work/old.rom"
new_rom=$source_dir/tests/data/sample.rom
old_rom=$work/old.rom
sample=$source_dir/sample/MODELA.III
boot_floppy "$work/boot.img" "$work/files/CUT.COM" "$work/files/POWEROFF.COM" \
  "$work/files/FAULT.COM" "$work/files/FAULTSET.COM"

# The starting states: a disk, the ROM's folder on it, and the names that
# folder holds before and after a run.
fillers=()
for i in $(seq 1 12); do fillers+=("FILL$i"); done
start_state() {  # state
  local image=$work/$1.img
  case $1 in
    fat12_hidden | fat16_dos2 | left_over)
      hard_disk "$image" 32 "$([ "$1" != fat12_hidden ] || echo fat12)"
      rom_dir=R
      mmd -i "$image@@$partition_offset" ::/R
      ;;
    in_place)
      hard_disk "$image" 1
      rom_dir=
      for name in "${fillers[@]}"; do : >"$work/$name"; done
      ;;
  esac
  mmd -i "$image@@$partition_offset" ::/OUT
  mcopy -i "$image@@$partition_offset" "$program" "::/$rom_dir/VANTO.COM"
  mcopy -i "$image@@$partition_offset" "$sample" "::/$rom_dir/MODELA.III"
  mcopy -i "$image@@$partition_offset" "$old_rom" "::/$rom_dir/TRS80.ROM"
  [ "$1" != fat12_hidden ] ||
    mattrib -i "$image@@$partition_offset" +h +s "::/$rom_dir/TRS80.ROM"
  rom_attributes=$(attributes_of "$image@@$partition_offset" "$rom_dir/TRS80.ROM")
  if [ "$1" = left_over ]; then
    mren -i "$image@@$partition_offset" "::/R/TRS80.ROM" "::/R/VANTO000.OLD"
    head -c 2048 /dev/zero >"$work/part.new"
    mcopy -i "$image@@$partition_offset" "$work/part.new" "::/R/VANTO000.NEW"
  fi
  if [ "$1" = in_place ]; then
    for name in "${fillers[@]}"; do
      mcopy -i "$image@@$partition_offset" "$work/$name" "::/$name"
    done
    base_names=(MODELA.III TRS80.ROM VANTO.COM OUT "${fillers[@]}")
  else
    base_names=(MODELA.III TRS80.ROM VANTO.COM)
  fi
}

# What TRS80.ROM is after a cut: old, new, absent or torn (and its length).
tell_rom() {  # local copy
  if [ ! -f "$1" ]; then
    echo absent
  elif cmp -s "$1" "$old_rom"; then
    echo old
  elif cmp -s "$1" "$new_rom"; then
    echo new
  else
    echo "torn ($(wc -c <"$1") bytes)"
  fi
}

# Whether a TRS80.ROM cut during its rewrite in place is what such a cut
# can leave: the earlier length or the image's, and each byte the new
# image's or the earlier file's at its place.
torn_between() {  # local copy
  local length
  length=$(wc -c <"$1")
  [ "$length" = "$(wc -c <"$old_rom")" ] || [ "$length" = "$(wc -c <"$new_rom")" ] ||
    return 1
  # cmp -l: the place (from 1) and the octal bytes of each difference.
  local earlier
  { cmp -l "$1" "$new_rom" 2>/dev/null || true; } | while read -r place byte _; do
    earlier=$(od -A n -t o1 -j $((place - 1)) -N 1 "$old_rom" | tr -d ' ')
    [ -n "$earlier" ] && [ $((8#$earlier)) = $((8#$byte)) ] || return 1
  done
}

# The disk of a run after it was cut at call N.
check_after_cut() {  # image, label, CUT.COM's words
  local image=$1@@$partition_offset label=$2 name names rom=$tmp.rom
  names=$(names_in "$image" "$rom_dir")
  get "$image" "$rom_dir/TRS80.ROM" "$rom"
  echo "$(tell_rom "$rom") $(tr -d '\n' <"$3")" >>"$work/$state/after-cuts"
  if [ "$state" = in_place ]; then
    [ "$names" = "$(sorted_names "${base_names[@]}")" ] ||
      fail "$label: after the cut, ${rom_dir:-the root} holds $names"
    if [ ! -f "$rom" ]; then
      fail "$label: after the cut, no TRS80.ROM"
    elif ! torn_between "$rom"; then
      fail "$label: after the cut, TRS80.ROM is not made of the two files ($(wc -c <"$rom") bytes)"
    fi
  else
    for name in $names; do
      case $name in
        MODELA.III | TRS80.ROM | VANTO.COM | VANTO[0-9][0-9][0-9].NEW) ;;
        VANTO[0-9][0-9][0-9].OLD) ;;
        *) fail "$label: after the cut, $rom_dir holds $name" ;;
      esac
    done
    if [ -f "$rom" ]; then
      cmp -s "$rom" "$old_rom" || cmp -s "$rom" "$new_rom" ||
        fail "$label: after the cut, TRS80.ROM is neither file ($(wc -c <"$rom") bytes)"
    else
      local orphan=no
      for name in $names; do
        case $name in
          *.OLD)
            get "$image" "$rom_dir/$name" "$tmp.old"
            ! cmp -s "$tmp.old" "$old_rom" || orphan=yes
            ;;
        esac
      done
      [ "$orphan" = yes ] ||
        fail "$label: after the cut, no TRS80.ROM and no VANTOnnn.OLD with the earlier file"
    fi
  fi
  rm -f "$rom" "$tmp.old"
}

# The disk after the second run.
check_second_run() {  # image, label
  local image=$1@@$partition_offset label=$2 names
  get "$image" OUT/2.ERR "$tmp.err"
  if [ ! -f "$tmp.err" ]; then
    fail "$label: the second run did not end"
    return
  fi
  local level
  level=$(tr -d ' \r\n' <"$tmp.err")
  [ "$level" = 0 ] || fail "$label: the second run gave ERRORLEVEL $level"
  get "$image" OUT/2.TXT "$tmp.txt"
  cmp -s "$tmp.txt" "$work/report.0" ||
    fail "$label: the second run reported: $(tr '\r\n' '  ' <"$tmp.txt")"
  get "$image" "$rom_dir/TRS80.ROM" "$tmp.rom"
  cmp -s "$tmp.rom" "$new_rom" ||
    fail "$label: after the second run, TRS80.ROM is not the new image"
  names=$(names_in "$image" "$rom_dir")
  [ "$names" = "$(sorted_names "${base_names[@]}")" ] ||
    fail "$label: after the second run, ${rom_dir:-the root} holds $names"
  local attributes
  attributes=$(attributes_of "$image" "$rom_dir/TRS80.ROM")
  [ "$attributes" = "$rom_attributes" ] ||
    fail "$label: after the second run, TRS80.ROM's attributes are '$attributes', not '$rom_attributes'"
  fsck_after_cut "$1" "$label"
  rm -f "$tmp.err" "$tmp.txt" "$tmp.rom"
}

# The batch of one boot: the second run on C:, then (given N) the run on
# D: cut at its N-th call.
# Under DOS 2.0, which tells a program no path of its own, each run is
# started from its folder.
boot_batch() {  # N or nothing
  local at=${rom_dir:+\\$rom_dir}
  crlf "@ECHO OFF"
  if [ "$state" = fat16_dos2 ]; then
    crlf "A:\\FAULT.COM" "A:\\FAULTSET.COM 6" "C:" "CD ${at:-\\}" \
      "VANTO.COM > C:\\OUT\\2.TXT"
  else
    crlf "C:$at\\VANTO.COM > C:\\OUT\\2.TXT"
  fi
  record_errorlevel 2 'C:\OUT'
  if [ -n "${1:-}" ] && [ "$state" = fat16_dos2 ]; then
    crlf "D:" "CD ${at:-\\}" "A:\\CUT.COM $1" "VANTO.COM > D:\\OUT\\1.TXT"
  elif [ -n "${1:-}" ]; then
    crlf "A:\\CUT.COM $1" "D:$at\\VANTO.COM > D:\\OUT\\1.TXT"
  fi
  crlf "A:\\POWEROFF.COM"
}

# Cuts N, N+2, ... until a run ends before its cut. The first boot's
# second run is a first one, on a fresh copy. Prints the run's calls.
lane() {  # state, first N
  local n=$2 dir=$work/$1 previous current status boot
  local tmp=$work/tmp.$BASHPID  # the checks' files
  previous=$dir/whole$2.img
  cp --sparse=always "$work/$1.img" "$previous"
  while :; do
    current=$dir/$n.img
    cp --sparse=always "$work/$1.img" "$current"
    boot=$dir/boot$n.img
    cp "$work/boot.img" "$boot"
    boot_batch "$n" >"$dir/AUTOEXEC.$n"
    mcopy -o -i "$boot" "$dir/AUTOEXEC.$n" ::/AUTOEXEC.BAT
    status=$(boot_once "$boot" "$dir/debug$n.txt" "$previous" "$current")
    if [ "$n" -le 2 ]; then
      check_second_run "$previous" "$1, a first run"
    else
      check_second_run "$previous" "$1, after the cut at call $((n - 2))"
    fi
    rm -f "$previous" "$boot"
    case $status in
      33) check_after_cut "$current" "$1, cut at call $n" "$dir/debug$n.txt" ;;
      1) break ;;
      *)
        fail "$1: the boot that cuts call $n ended with status $status: $(cat "$dir/debug$n.txt.qemu")"
        return
        ;;
    esac
    previous=$current
    n=$((n + 2))
  done
  # The run that ended before its cut, and the machine switched off right
  # after it, with nothing flushed since: the image it reported is on the
  # disk. Then a second run there.
  get "$current@@$partition_offset" OUT/1.TXT "$dir/whole.txt"
  cmp -s "$dir/whole.txt" "$work/report.0" ||
    fail "$1: the whole run $n reported: $(tr '\r\n' '  ' <"$dir/whole.txt")"
  check_after_cut "$current" "$1, switched off after a whole run" "$dir/debug$n.txt"
  get "$current@@$partition_offset" "$rom_dir/TRS80.ROM" "$tmp.rom"
  cmp -s "$tmp.rom" "$new_rom" ||
    fail "$1: switched off after a whole run, TRS80.ROM is $(tell_rom "$tmp.rom")"
  sed -n 's/^calls //p' "$dir/debug$n.txt" >"$dir/calls$2"
  boot=$dir/boot-last$2.img
  cp "$work/boot.img" "$boot"
  boot_batch >"$dir/AUTOEXEC.last"
  mcopy -o -i "$boot" "$dir/AUTOEXEC.last" ::/AUTOEXEC.BAT
  status=$(boot_once "$boot" "$dir/debug-last$2.txt" "$current")
  [ "$status" = 1 ] || fail "$1: the last boot of lane $2 ended with status $status"
  check_second_run "$current" "$1, after a whole run"
  rm -f "$current" "$boot"
}

SECONDS=0
for state in left_over fat12_hidden fat16_dos2 in_place; do
  start_state "$state"
  mkdir -p "$work/$state"
  lane "$state" 1 &
  first=$!
  lane "$state" 2 &
  second=$!
  wait "$first" "$second"
  calls=$(cat "$work/$state/calls1" "$work/$state/calls2" | sort -u | tr '\n' ' ')
  if [ "$(echo "$calls" | wc -w)" != 1 ]; then
    fail "$state: the runs made different numbers of calls: $calls"
  fi
  echo "$kernel_name, $state: cut at each of $((16#${calls%% *})) calls," \
    "leaving TRS80.ROM" "$(cut -d' ' -f1 "$work/$state/after-cuts" | sort | uniq -c | tr -s ' \n' ' ')," \
    "${SECONDS}s" >&2
  grep '^torn' "$work/$state/after-cuts" >&2 || true
done

failures=$(wc -l <"$failure_log")
echo "$kernel_name power cuts: $failures failures"
[ "$failures" -eq 0 ]
