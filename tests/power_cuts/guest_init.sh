#!/bin/busybox sh
# shellcheck shell=sh
# The init of the power-cut guest (tests/power_cuts/run.sh builds it into
# the initramfs as /init, beside busybox, the program, its libraries, the
# file systems' modules and the files of /data). The kernel's command line
# says what to do with the disk, /dev/vda, made empty by the host:
#   pc.fs=KIND      ext4o (data=ordered), ext4w (data=writeback), xfs,
#                   btrfs, vfat, exfat, ntfs3
#   pc.phase=cut    lay the starting folder, sync it, run the program and
#                   wait for the power to go;
#   pc.phase=check  mount what the cut left, list it, put a torn file back
#                   from its journal with the input unreadable, run again, list
#                   it, unmount and power off;
#   pc.way=WAY      tmpfile (with /proc), named (/proc hidden by a tmpfs),
#                   plain (the control: open with truncation, write);
#   pc.state=STATE  none, old, readonly, linked, long;
#   pc.clean=yes    no cut: unmount after the run and power off.
# Everything it says for the host starts with "PC:" on the console.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev

fs='' phase='' way='' state='' clean=''
read -r cmdline </proc/cmdline
for word in $cmdline; do
  case $word in
    pc.fs=*) fs=${word#pc.fs=} ;;
    pc.phase=*) phase=${word#pc.phase=} ;;
    pc.way=*) way=${word#pc.way=} ;;
    pc.state=*) state=${word#pc.state=} ;;
    pc.clean=*) clean=${word#pc.clean=} ;;
  esac
done

say() { echo "PC:$*"; }
# What the last run printed, on one line.
said() { [ ! -s /tmp/said ] || say "SAID $(head -c 400 /tmp/said | tr '\n' ' ')"; }
stop() {
  say "END $*"
  sync
  poweroff -f
}

if ! modprobe virtio_pci || ! modprobe virtio_blk; then
  stop "no virtio disk"
fi
case $fs in
  ext4o) type=ext4 options=data=ordered ;;
  ext4w) type=ext4 options=data=writeback ;;
  vfat) type=vfat options=shortname=mixed ;;
  *) type=$fs options=defaults ;;
esac
# What the file systems ask the kernel for by name, which finds no
# modprobe where it looks: the crc32c of ext4, xfs and btrfs, FAT's code
# pages.
for module in crc32c_generic crc32c-intel nls_cp437 nls_ascii nls_utf8 nls_iso8859-1; do
  modprobe "$module" 2>/dev/null
done
modprobe "$type" || stop "no module for $type"
n=0
while [ ! -b /dev/vda ] && [ "$n" -lt 50 ]; do
  sleep 0.1
  n=$((n + 1))
done
mkdir -p /mnt
# ntfs3 mounts a volume that was not unmounted only when forced, as a user
# would after being told so.
[ "$fs" != ntfs3 ] || [ "$phase" != check ] || options=force
mount -t "$type" -o "$options" /dev/vda /mnt ||
  stop "mount failed: $(dmesg | tail -n 3 | tr '\n' ' ')"
folder=/mnt/run

# Each file of the folder: its name, length and SHA-256.
list() {  # label
  for name in "$folder"/* "$folder"/.[!.]*; do
    [ -e "$name" ] || continue
    set -- "$1" "$(basename "$name")" "$(stat -c %s "$name")" \
      "$(sha256sum "$name" | cut -d' ' -f1)"
    say "$1 $2 $3 $4"
    set -- "$1"
  done
  say "$1-done"
}

# Where a torn TRS80.ROM is neither the earlier file nor the image: how
# many bytes, and the first few as "offset:byte" (from 1, octal).
describe_torn() {
  earlier=/data/old.rom
  case $state in
    linked) earlier=/data/old16k.rom ;;
    long) earlier=/data/old20k.rom ;;
  esac
  cmp -l "$folder"/TRS80.ROM "$earlier" 2>/dev/null | awk '{ print $1, $2 }' >/tmp/apart-old
  cmp -l "$folder"/TRS80.ROM /data/new.rom 2>/dev/null | awk '{ print $1 }' >/tmp/apart-new
  # By name, not by NR == FNR: the first list is empty where the image is
  # whole.
  awk -v image="$(stat -c %s /data/new.rom)" 'FILENAME == ARGV[1] { new[$1] = 1; next }
    $1 in new || $1 > image { n++; if (n <= 4) first = first " " $1 ":" $2 }
    END { print n + 0 " neither," first }' /tmp/apart-new /tmp/apart-old >/tmp/torn
  say "TORN $(cat /tmp/torn) device:inode $(stat -c %d:%i "$folder"/TRS80.ROM)"
  # Each journal's trailer: the earlier length, device, file ID, sum, mark.
  for journal in "$folder"/.TRS80.ROM.*.journal; do
    [ ! -f "$journal" ] ||
      say "TRAILER $(tail -c 40 "$journal" | od -An -tu8 | tr -s ' \n' ' ')"
  done
}

run() {  # the program's run in the folder, its status said
  rm -f /tmp/said
  if [ "$way" = plain ]; then
    (cd "$folder" && cat /data/new.rom >TRS80.ROM)
  elif [ "$way" = named ]; then
    mount -t tmpfs none /proc
    (cd "$folder" && ./vanto >/tmp/said 2>&1)
    status=$?
    umount /proc
    return "$status"
  else
    (cd "$folder" && ./vanto >/tmp/said 2>&1)
  fi
}

case $phase in
  cut)
    mkdir "$folder"
    cp /data/vanto /data/MODELA.III "$folder"/
    case $state in
      old | readonly) cp /data/old.rom "$folder"/TRS80.ROM ;;
      linked) cp /data/old16k.rom "$folder"/TRS80.ROM ;;
      long) cp /data/old20k.rom "$folder"/TRS80.ROM ;;
    esac
    [ "$state" != readonly ] || chmod 444 "$folder"/TRS80.ROM
    case $state in linked | long) ln "$folder"/TRS80.ROM "$folder"/model3.rom ;; esac
    sync
    say READY
    # The host's random cut counts from this line, which reaches it a
    # moment later: the run waits that moment out.
    say "RUN-START $(cut -d' ' -f1 /proc/uptime)"
    sleep 0.3
    say "RUN-GO $(cut -d' ' -f1 /proc/uptime)"
    run
    status=$?
    say "RUN-END $status $(cut -d' ' -f1 /proc/uptime)"
    said
    if [ "$clean" = yes ]; then
      umount /mnt
      stop "umount $?"
    fi
    # The power goes while it waits; a guest that the host left behind
    # goes in the end by itself.
    sleep 300
    poweroff -f
    ;;
  check)
    list AFTER-CUT
    # A torn TRS80.ROM is whole again only through its journal: a run
    # whose input cannot be read (its own memory at offset 0, which gives
    # EIO) puts the earlier file back before it reads, then fails.
    if [ "$way" != plain ] && [ -e "$folder"/TRS80.ROM ] &&
      ! cmp -s "$folder"/TRS80.ROM /data/new.rom &&
      ! cmp -s "$folder"/TRS80.ROM /data/old.rom &&
      ! cmp -s "$folder"/TRS80.ROM /data/old16k.rom &&
      ! cmp -s "$folder"/TRS80.ROM /data/old20k.rom; then
      describe_torn
      mv "$folder"/MODELA.III /mnt/input.aside
      ln -s /proc/self/mem "$folder"/MODELA.III
      (cd "$folder" && ./vanto >/tmp/said 2>&1)
      say "PUT-BACK $? $(sha256sum "$folder"/TRS80.ROM | cut -d' ' -f1)"
      said
      rm "$folder"/MODELA.III
      mv /mnt/input.aside "$folder"/MODELA.III
    fi
    run
    say "SECOND $?"
    said
    list AFTER-SECOND
    umount /mnt
    stop "umount $?"
    ;;
esac
stop "no such phase: $phase"
