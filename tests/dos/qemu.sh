# shellcheck shell=bash
# What the qemu sessions of tests/qemu_dos_end_to_end.sh share beyond
# batch.sh: the boot floppy, hard disk images, one boot and the checks of
# a disk from outside with mtools and fsck.fat. Expects $kernel, $floppy,
# $work and fail().

# A copy of the kernel's boot floppy at IMAGE with the given programs on
# it; MS-DOS 4.00's gains the CONFIG.SYS that FreeDOS's floppy has.
boot_floppy() {  # image, programs
  local image=$1
  shift
  cp "$floppy" "$image"
  chmod u+w "$image"
  mcopy -i "$image" "$@" ::/
  if [ "$kernel" = msdos4 ]; then
    crlf "FILES=20" "BUFFERS=20" "SHELL=A:\\COMMAND.COM A:\\ /E:512 /P" \
      >"$work/CONFIG.SYS"
    mcopy -o -i "$image" "$work/CONFIG.SYS" ::/CONFIG.SYS
  fi
}

# A hard disk IMAGE of 8 MB: one FAT16 partition (type 06) from sector 63,
# whose root directory takes ROOT_SECTORS sectors of 16 entries each; with
# "fat12", a disk of 2 MB with a FAT12 partition (type 01) of clusters of
# one sector, as a floppy's.
partition_offset=32256
hard_disk() {  # image, root sectors, [fat12]
  local megabytes=8 type=06 cluster=2
  [ "${3:-}" != fat12 ] || megabytes=2 type=01 cluster=1
  rm -f "$1"
  truncate -s ${megabytes}M "$1"
  echo "start=63, type=$type" | sfdisk -q "$1"
  mformat -i "$1@@$partition_offset" -T $((megabytes * 2048 - 63)) -h 16 \
    -s 63 -H 63 -c "$cluster" -r "$2" ::
  [ "$kernel" != msdos4 ] || msdos4_boot_record "$1" "$partition_offset"
}

# One boot from the floppy BOOT, with the floppy B: after -b, and the hard
# disks given (C:, D:, ...), each opened with cache=writethrough, so that
# what the machine wrote is in the image when qemu ends. Port E9H goes to
# DEBUG. Prints qemu's exit status: 1 after POWEROFF.COM, 33 after
# CUT.COM's cut, 124 when hung.
boot_once() {  # boot floppy, debug file, [-b floppy], hard disks
  local boot=$1 debug=$2 index=0 drives=() status=0
  shift 2
  if [ "${1:-}" = -b ]; then
    drives+=(-drive "file=$2,if=floppy,index=1,format=raw,cache=writethrough")
    shift 2
  fi
  for disk in "$@"; do
    drives+=(-drive "file=$disk,if=ide,index=$index,format=raw,cache=writethrough")
    index=$((index + 1))
  done
  : >"$debug"
  # -icount keeps the emulated machine's time its own, which stops the
  # BIOS from hanging now and then before DOS starts when boots run side
  # by side; at 128 ns an instruction, its waits take fewer of them.
  timeout 60 qemu-system-i386 -m 4 -display none -no-reboot \
    -icount shift=7,sleep=off \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
    -debugcon "file:$debug" \
    -drive "file=$boot,if=floppy,index=0,format=raw,snapshot=on" \
    "${drives[@]}" -boot a >"$debug.qemu" 2>&1 || status=$?
  echo "$status"
}

# The names in FOLDER of the disk IMAGE (as mtools names it: a file, or
# file@@offset), hidden and system files too, sorted, one line.
names_in() {  # image, folder
  mdir -a -b -i "$1" "::/$2" | sed 's|/$||; s|.*/||' | sort | tr '\n' ' '
}
# The attributes of PATH on IMAGE, mattrib's letters, as "  A  SH".
attributes_of() {  # image, path
  mattrib -i "$1" "::/$2" | cut -c1-8 | sed 's/ *$//'
}

sorted_names() { printf '%s\n' "$@" | sort | tr '\n' ' '; }

# Copies PATH of IMAGE to LOCAL; a missing file leaves LOCAL absent.
get() {  # image, path, local copy
  rm -f "$3"
  mcopy -n -i "$1" "::/$2" "$3" 2>/dev/null || rm -f "$3"
}

# fsck.fat -n on the partition of the hard disk IMAGE (with a second
# argument "floppy", on the floppy IMAGE): clean.
fsck_clean() {  # image, label, [floppy]
  local part=$work/tmp.$BASHPID.fsck log
  if [ "${3:-}" = floppy ]; then
    cp "$1" "$part"
  else
    dd if="$1" of="$part" bs=512 skip=63 status=none
  fi
  log=$(fsck.fat -n "$part" 2>&1) || fail "$2: fsck.fat: $(printf '%s' "$log" | tr '\n' '|')"
  rm -f "$part"
}

# fsck.fat -n on the partition of the hard disk IMAGE: clean, or with no
# more than the lost clusters that a cut leaves (a chain allocated in the
# FAT that no directory entry reached). Anything else is a fault.
fsck_after_cut() {  # image, label
  local part=$work/tmp.$BASHPID.fsck log
  dd if="$1" of="$part" bs=512 skip=63 status=none
  log=$(fsck.fat -n "$part" 2>&1) && { rm -f "$part"; return 0; }
  rm -f "$part"
  if printf '%s\n' "$log" | grep -v -E \
    '^$|^fsck\.fat |^Reclaimed [0-9]+ unused clusters? \([0-9]+ bytes\)( in [0-9]+ chains?)?\.$|^Leaving filesystem unchanged\.$|: [0-9]+ files, [0-9]+/[0-9]+ clusters$' |
    grep -q .; then
    fail "$2: fsck.fat: $(printf '%s' "$log" | tr '\n' '|')"
  fi
}
