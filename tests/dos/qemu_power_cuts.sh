#!/bin/bash
# The power_cuts session of tests/qemu_dos_end_to_end.sh, which starts it
# with the kernel, its name, its boot floppy, VANTO.COM, the source folder
# and a scratch folder:
#   bash tests/dos/qemu_power_cuts.sh KERNEL NAME FLOPPY VANTO.COM \
#     SOURCE_DIR WORK_DIR
# The machine is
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
#   fat16_dos310  the same under DOS 3.10 as imitated, which has 5BH and
#                 tells a program its path but has no 68H: cut only at
#                 the calls about the duplicate handle's close;
#   fat16_cached  on FAT16, with CACHE.COM holding D:'s writes until DOS
#                 is asked to flush or commit: what the run left unflushed
#                 is lost at the cut;
# and one rewritten in place:
#   in_place      the earlier TRS80.ROM, of 16 KiB, is in a full root
#                 directory of 16 entries: no second file can be made, and
#                 the rewrite sets the length.
# After a cut, TRS80.ROM is the earlier file or the new image, or, between
# the two renames, absent with the earlier file under VANTOnnn.OLD; or,
# between the two that give the earlier entry (the image written into it
# under its backup name) its name back, absent with the new image under
# both VANTOnnn.NEW and VANTOnnn.OLD, which the next run puts back; in
# place it may be torn, but only as a cut can tear it: the earlier length
# (the image's bytes are committed before a shorter length is set), each
# byte the image's or the earlier file's. The run's
# own files may stay. CUT.COM's trace of the calls before the cut tells
# two moments apart: right after the file written last was committed
# (68H, or the close of a duplicate handle), at its close, that file is
# whole (the new file, the backup given the image, or TRS80.ROM
# rewritten in place); and once the renames (56H) are followed only by
# the delete of the run's other file and the flush, TRS80.ROM is the new
# image. The cut run's report goes to C:, so
# that nothing after the renames touches their drive.
# After the second run: ERRORLEVEL 0, TRS80.ROM the new image, nothing
# beside it, and fsck.fat finds no more than lost clusters.
set -euo pipefail

kernel=$1 kernel_name=$2 floppy=$3 source_dir=$5
# shellcheck source-path=SCRIPTDIR source=harness.sh
. "$source_dir/tests/dos/harness.sh"
harness_start "$6" "$4"
mkdir -p "$work/files"
write_reports
write_roms "$source_dir"

# The lanes run side by side, in subshells: their failures go to a file.
failure_log=$work/failures
: >"$failure_log"
fail() {
  echo "FAIL $*" >&2
  echo "$*" >>"$failure_log"
}

for helper in cut poweroff fault faultset cache; do
  build_helper "$helper" "$source_dir" "$work/files/${helper^^}.COM"
done
new_rom=$work/rom.new
boot_floppy "$kernel" "$floppy" "$work/boot.img" "$work/files/CUT.COM" \
  "$work/files/POWEROFF.COM" "$work/files/FAULT.COM" \
  "$work/files/FAULTSET.COM" "$work/files/CACHE.COM"

# The starting states: a disk, the ROM's folder on it, and the names that
# folder holds before and after a run.
fillers=()
for i in $(seq 1 12); do fillers+=("FILL$i"); done
start_state() {  # state
  local image=$work/$1.img
  old_rom=$work/rom.old
  case $1 in
    fat12_hidden | fat16_dos2 | fat16_dos310 | fat16_cached | left_over)
      hard_disk "$kernel" "$image" 32 "$([ "$1" != fat12_hidden ] || echo fat12)"
      rom_dir=R
      mmd -i "$image@@$partition_offset" ::/R
      ;;
    in_place)
      hard_disk "$kernel" "$image" 1
      old_rom=$work/rom.long
      rom_dir=
      for name in "${fillers[@]}"; do : >"$work/$name"; done
      ;;
  esac
  mmd -i "$image@@$partition_offset" ::/OUT
  mcopy -i "$image@@$partition_offset" "$(local_file program)" "::/$rom_dir/VANTO.COM"
  mcopy -i "$image@@$partition_offset" "$(local_file input)" "::/$rom_dir/MODELA.III"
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
    base_names=(MODELA.III TRS80.ROM VANTO.COM OUT/ "${fillers[@]}")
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
# can leave: each byte the new image's or the earlier file's at its place,
# and the earlier length, or the image's where that is longer (its write
# grows the file). The rewrite commits the image's bytes before it sets a
# shorter length: a file cut to the image's length holds the image whole,
# and is no torn file.
torn_between() {  # local copy
  local length old_length new_length
  length=$(wc -c <"$1")
  old_length=$(wc -c <"$old_rom")
  new_length=$(wc -c <"$new_rom")
  cmp -s "$1" "$new_rom" && return 0
  [ "$length" = "$old_length" ] ||
    { [ "$length" = "$new_length" ] && [ "$new_length" -gt "$old_length" ]; } ||
    return 1
  # The places (from 1) where it differs from each, within both lengths.
  places_apart() { { cmp -l "$1" "$2" 2>/dev/null || true; } | awk '{print $1}' | sort; }
  places_apart "$1" "$new_rom" >"$tmp.apart-new"
  places_apart "$1" "$old_rom" >"$tmp.apart-old"
  # Past one file's end, a byte must be the other's.
  awk -v old="$old_length" -v new="$new_length" \
    'FILENAME ~ /new$/ && $1 > old || FILENAME ~ /old$/ && $1 > new { bad = 1 }
     END { exit bad }' "$tmp.apart-new" "$tmp.apart-old" || return 1
  [ -z "$(comm -12 "$tmp.apart-new" "$tmp.apart-old")" ]
}

# What each call of a run's trace (CUT.COM's words: "ah AH" a call, AH
# in hex) says of the moment before it, as "N MOMENT": "committed" at the
# close of the file written last (40H, or 42H after its length was set),
# once it was committed (68H, or a duplicate handle's close: 45H 3EH);
# "renamed" at the first call after the renames (56H) that is neither the
# delete of the run's other file (41H) nor the flush (0DH): a write of the
# report (40H) or the end (4CH).
# shellcheck disable=SC2016 # an awk program: its $2 is awk's field
moments='
/^ah / {
  ah = substr($2, 3); n++; m = ""
  if (ah == "3E" && !dup && (last == "40" || last == "42")) m = "committed"
  if ((ah == "40" || ah == "4C") && renamed) m = "renamed"
  print n, m
  if (ah == "45") { dup = 1; next }
  if (ah == "3E" && dup) { dup = 0; next }
  dup = 0
  if (ah == "68") next
  last = ah
  if (ah == "56") renamed = 1
  else if (ah != "41" && ah != "0D") renamed = 0
}'
# The moment of a cut: that of the call it cut, the last traced.
moment_of_cut() {  # CUT.COM's words
  awk "$moments" "$1" | tail -n 1 | cut -d' ' -f2-
}

# The disk of a run after it was cut at call N.
# Whether a file of the cut disk's folder ($names, read from $image) whose
# name matches the pattern holds the bytes of the given file.
some_file_holds() {  # pattern, local copy
  local name
  for name in $names; do
    # shellcheck disable=SC2254  # the pattern is one
    case $name in
      $1)
        get "$image" "$rom_dir/$name" "$tmp.held"
        cmp -s "$tmp.held" "$2" && return 0
        ;;
    esac
  done
  return 1
}

check_after_cut() {  # image, label, CUT.COM's words
  local image=$1@@$partition_offset label=$2 name names rom=$tmp.rom moment
  names=$(names_here "$image" "$rom_dir")
  get "$image" "$rom_dir/TRS80.ROM" "$rom"
  moment=$(moment_of_cut "$3")
  echo "$(tell_rom "$rom") ${moment:+($moment) }$(grep -v '^ah ' "$3" | tr -d '\n')" >>"$work/$state/after-cuts"
  case $moment in
    committed)
      if [ "$state" = in_place ]; then
        cmp -s "$rom" "$new_rom" ||
          fail "$label: cut right after the commit, TRS80.ROM is $(tell_rom "$rom")"
      else
        cmp -s "$rom" "$new_rom" || some_file_holds 'VANTO[0-9][0-9][0-9].NEW' "$new_rom" ||
          fail "$label: cut right after the commit, no VANTOnnn.NEW holds the new image"
      fi
      ;;
    renamed)
      cmp -s "$rom" "$new_rom" ||
        fail "$label: cut right after the renames, TRS80.ROM is $(tell_rom "$rom")"
      ;;
  esac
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
    elif ! some_file_holds '*.OLD' "$old_rom"; then
      { some_file_holds '*.OLD' "$new_rom" && some_file_holds '*.NEW' "$new_rom"; } ||
        fail "$label: after the cut, no TRS80.ROM, and no VANTOnnn.OLD with the earlier file nor the image beside a VANTOnnn.NEW with it"
    fi
  fi
  rm -f "$rom" "$tmp.held"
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
  names=$(names_here "$image" "$rom_dir")
  [ "$names" = "$(sorted_names "${base_names[@]}")" ] ||
    fail "$label: after the second run, ${rom_dir:-the root} holds $names"
  local attributes
  attributes=$(attributes_of "$image" "$rom_dir/TRS80.ROM")
  [ "$attributes" = "$rom_attributes" ] ||
    fail "$label: after the second run, TRS80.ROM's attributes are '$attributes', not '$rom_attributes'"
  fsck_clean "$1" "$label" partition lost_clusters
  rm -f "$tmp.err" "$tmp.txt" "$tmp.rom"
}

# The line that loads the delayed-write cache on D:, the cut run's disk
# alone: C:'s writes, the second run's and the reports, go to the disk.
cache_line() {
  [ "$state" != fat16_cached ] || crlf "A:\\CACHE.COM 1"
}

# The batch of one boot: the second run on C:, then (given N) the run on
# D: cut at its N-th call, its report on C:.
# Under DOS 2.0, which tells a program no path of its own, each run is
# started from its folder.
boot_batch() {  # N or nothing
  local at=${rom_dir:+\\$rom_dir}
  crlf "@ECHO OFF"
  case $state in
    fat16_dos2) crlf "A:\\FAULT.COM" "A:\\FAULTSET.COM 6" "C:" "CD ${at:-\\}" \
      "VANTO.COM > C:\\OUT\\2.TXT" ;;
    fat16_dos310) crlf "A:\\FAULT.COM" "A:\\FAULTSET.COM 8" \
      "C:$at\\VANTO.COM > C:\\OUT\\2.TXT" ;;
    *) crlf "C:$at\\VANTO.COM > C:\\OUT\\2.TXT" ;;
  esac
  record_errorlevel 2 'C:\OUT'
  if [ -n "${1:-}" ] && [ "$state" = fat16_dos2 ]; then
    crlf "D:" "CD ${at:-\\}" "A:\\CUT.COM $1" "VANTO.COM > C:\\OUT\\1.TXT"
  elif [ -n "${1:-}" ]; then
    cache_line
    crlf "A:\\CUT.COM $1" "D:$at\\VANTO.COM > C:\\OUT\\1.TXT"
  fi
  crlf "A:\\POWEROFF.COM"
}

# Cuts N, N+STEP, ... until a run ends before its cut, or up to LAST.
# The first boot's second run is a first one, on a fresh copy. The run's
# count of calls goes to calls<first N> in the state's folder.
lane() {  # state, first N, step, [last N]
  local n=$2 step=$3 last=${4:-} dir=$work/$1 previous current status boot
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
    status=$(qemu_boot 60 "$boot" "$dir/debug$n.txt" - - "$previous" "$current")
    if [ "$n" = "$2" ]; then
      check_second_run "$previous" "$1, a first run"
    else
      check_second_run "$previous" "$1, after the cut at call $((n - step))"
    fi
    get "$previous@@$partition_offset" OUT/1.TXT "$dir/whole$2.txt"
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
    [ "$n" != "$last" ] || break
    n=$((n + step))
  done
  [ -z "$last" ] || { last_boot "$1" "$2" "$current"; return; }
  # The run that ended before its cut, and the machine switched off right
  # after it, with nothing flushed since: the image it reported is on the
  # disk. Then a second run there.
  cmp -s "$dir/whole$2.txt" "$work/report.0" ||
    fail "$1: the whole run $n reported: $(tr '\r\n' '  ' <"$dir/whole$2.txt")"
  check_after_cut "$current" "$1, switched off after a whole run" "$dir/debug$n.txt"
  get "$current@@$partition_offset" "$rom_dir/TRS80.ROM" "$tmp.rom"
  cmp -s "$tmp.rom" "$new_rom" ||
    fail "$1: switched off after a whole run, TRS80.ROM is $(tell_rom "$tmp.rom")"
  sed -n 's/^calls //p' "$dir/debug$n.txt" >"$dir/calls$2"
  last_boot "$1" "$2" "$current" "after a whole run"
}

# The second run on the disk of the lane's last run.
last_boot() {  # state, first N, image, [what came before]
  local dir=$work/$1 boot=$work/$1/boot-last$2.img status
  cp "$work/boot.img" "$boot"
  boot_batch >"$dir/AUTOEXEC.last"
  mcopy -o -i "$boot" "$dir/AUTOEXEC.last" ::/AUTOEXEC.BAT
  status=$(qemu_boot 60 "$boot" "$dir/debug-last$2.txt" - - "$3")
  [ "$status" = 1 ] || fail "$1: the last boot of lane $2 ended with status $status"
  check_second_run "$3" "$1, ${4:-after the last cut}"
  rm -f "$3" "$boot"
}

# The number of the call at which a whole run's file written last is
# committed and not yet closed, from a run that only counts.
commit_call() {  # state
  local dir=$work/$1 boot=$work/$1/boot-count.img
  cp --sparse=always "$work/$1.img" "$dir/count-c.img"
  cp --sparse=always "$work/$1.img" "$dir/count-d.img"
  cp "$work/boot.img" "$boot"
  boot_batch 0 >"$dir/AUTOEXEC.count"
  mcopy -o -i "$boot" "$dir/AUTOEXEC.count" ::/AUTOEXEC.BAT
  qemu_boot 60 "$boot" "$dir/debug-count.txt" - - "$dir/count-c.img" "$dir/count-d.img" >/dev/null
  rm -f "$boot" "$dir/count-c.img" "$dir/count-d.img"
  awk "$moments" "$dir/debug-count.txt" | awk '$2 == "committed" { print $1; exit }'
}

SECONDS=0
for state in left_over fat12_hidden fat16_dos2 fat16_dos310 fat16_cached in_place; do
  start_state "$state"
  mkdir -p "$work/$state"
  if [ "$state" = fat16_dos310 ]; then
    # Only the duplicate handle's close and the close after it.
    at=$(commit_call "$state")
    if [ -z "$at" ]; then
      fail "$state: no commit in the run's calls"
      continue
    fi
    lane "$state" $((at - 1)) 1 "$at"
    echo "$kernel_name, $state: cut at calls $((at - 1)) and $at," \
      "leaving TRS80.ROM $(cut -d' ' -f1-2 "$work/$state/after-cuts" | tr '\n' ' ')${SECONDS}s" >&2
    continue
  fi
  lane "$state" 1 2 &
  first=$!
  lane "$state" 2 2 &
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
