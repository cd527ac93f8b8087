#!/bin/bash
# Cuts the power under the program for real: Debian's own kernel, booted in
# qemu around the built program on a virtio disk in qemu's default cache
# mode (what the guest wrote to the disk stays, what it only held in its
# memory is gone), on each file system users carry. Each trial boots twice
# on a disk made empty by the host:
#   1. the guest lays a starting folder, syncs it and runs the program; the
#      host kills qemu (SIGKILL) at a set time after a run that ended 0, or
#      at a random instant after the run began;
#   2. the guest lists what the cut left, puts a torn TRS80.ROM back from
#      its journal with the input unreadable, runs the program again, lists
#      the folder and unmounts; then the host checks the file system with
#      its own fsck.
# A run that ended 0 must have left the new image under its name and
# nothing beside it; a cut at any instant the earlier file or the new
# image, or a torn file with a journal that puts the earlier one back; the
# run after any cut the new image, nothing beside it, and a clean file
# system. The control, a plain program that opens TRS80.ROM with truncation
# and writes the image, is cut the same way and must be seen to break, so
# that the cuts are known to cut.
#   bash tests/power_cuts/run.sh PROGRAM MODELA.III WORK_DIR prepare
#   bash tests/power_cuts/run.sh PROGRAM MODELA.III WORK_DIR [FILE_SYSTEM...]
# The first fetches the kernel into WORK_DIR, where it stays between runs,
# and builds the guest; the second runs the trials on the file systems
# named (ext4o, ext4w, xfs, btrfs, vfat, exfat, ntfs3; all without one),
# first building the guest where it is missing or built for another
# program. VANTO_POWER_CUT_LANES sets how many guests run side by side,
# VANTO_POWER_CUT_RANDOM how many random cuts each file system gets. Known
# failures of a file system are listed in expected_failures below: they are
# counted and shown, and fail nothing; a listed one that no trial shows any
# more is told, to be taken off the list. Any other failure fails the test.
# Exits 77 (skipped) where the tools are missing.
set -euo pipefail
program=$(realpath "$1")
input=$(realpath "$2")
work=$3
shift 3
file_systems=${*:-ext4o ext4w xfs btrfs vfat exfat ntfs3}
[ "$file_systems" != prepare ] || preparing=yes
here=$(dirname "$(realpath "$0")")
lanes=${VANTO_POWER_CUT_LANES:-12}
random_cuts=${VANTO_POWER_CUT_RANDOM:-20}
# The kernel of Debian 12 that has every one of the file systems: the
# first, 6.1, has no ntfs3.
kernel_package=linux-image-6.12-amd64

skip() { echo "power_cuts: $*; skipped" >&2; exit 77; }
for tool in qemu-system-x86_64 apt-get apt-cache dpkg-deb xz mkfs.ext4 \
  mkfs.xfs mkfs.btrfs mkfs.fat mkfs.exfat mkntfs e2fsck xfs_repair btrfs \
  fsck.fat fsck.exfat ntfsfix; do
  command -v "$tool" >/dev/null || skip "needs $tool"
done
if [ ! -x /bin/busybox ] || ldd /bin/busybox >/dev/null 2>&1; then
  skip "needs a static busybox (busybox-static)"
fi

mkdir -p "$work"
work=$(realpath "$work")

# --- The kernel and its modules, unpacked from Debian's package. ---
fetch_kernel() {
  local package
  package=$(apt-cache depends "$kernel_package" 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -n 1)
  [ -n "$package" ] || skip "apt knows no $kernel_package (apt-get update?)"
  kernel_dir=$work/kernel/$package
  [ -f "$kernel_dir/unpacked" ] && return
  rm -rf "$work/kernel"
  mkdir -p "$kernel_dir/deb"
  # apt's download user may not write into a root-owned folder.
  (cd "$kernel_dir/deb" && apt-get download -q "$package" >/dev/null 2>&1) ||
    { echo "power_cuts: apt-get download $package failed" >&2; exit 1; }
  dpkg-deb -x "$kernel_dir"/deb/*.deb "$kernel_dir/root"
  rm -rf "$kernel_dir/deb"
  touch "$kernel_dir/unpacked"
}

# --- The initramfs: busybox, the program and its libraries, the modules
# of the disk and the file systems, the files of a run. ---
build_initramfs() {
  local root=$work/initramfs modules version file library
  rm -rf "$root"
  mkdir -p "$root"/{bin,data,proc,sys,dev,tmp,mnt}
  cp /bin/busybox "$root/bin/busybox"
  cp "$here/guest_init.sh" "$root/init"
  chmod 755 "$root/init"
  version=$(basename "$kernel_dir"/root/lib/modules/*)
  modules=$kernel_dir/root/lib/modules/$version
  mkdir -p "$root/lib/modules/$version"
  cp "$modules"/modules.builtin "$modules"/modules.order "$root/lib/modules/$version/"
  # busybox loads no compressed module: each is unpacked.
  (cd "$modules" && find kernel/fs/ext4 kernel/fs/jbd2 kernel/fs/xfs kernel/fs/btrfs \
    kernel/fs/fat kernel/fs/exfat kernel/fs/ntfs3 kernel/fs/nls kernel/fs/mbcache.ko.xz \
    kernel/lib kernel/crypto kernel/arch/x86/crypto kernel/drivers/virtio \
    kernel/drivers/block/virtio_blk.ko.xz -name '*.ko.xz') |
    while read -r file; do
      mkdir -p "$root/lib/modules/$version/$(dirname "$file")"
      xz -dc "$modules/$file" >"$root/lib/modules/$version/${file%.xz}"
    done
  /bin/busybox depmod -b "$root" "$version"
  # The program as built, with the libraries it was linked with.
  cp "$program" "$root/data/vanto"
  for library in $(ldd "$program" | grep -o '/[^ ]*'); do
    mkdir -p "$root$(dirname "$library")"
    cp -L "$library" "$root$library"
  done
  cp "$input" "$root/data/MODELA.III"
  cp "$work/new.rom" "$root/data/new.rom"
  head -c 14336 /dev/zero | tr '\000' 'p' >"$root/data/old.rom"
  head -c 16384 /dev/zero | tr '\000' 'o' >"$root/data/old16k.rom"
  # Longer than a run keeps in memory: the journal alone holds all of it.
  head -c 20000 /dev/zero | tr '\000' 'q' >"$root/data/old20k.rom"
  (cd "$root" && find . | /bin/busybox cpio -o -H newc 2>/dev/null) | gzip -1 >"$work/initramfs.gz"
  for file in new old old16k old20k; do
    printf '%s %s\n' "$(sha256sum <"$root/data/$file.rom" | cut -d' ' -f1)" "$file"
  done >"$work/images"
}

# The new image, as the program makes it on the host.
make_new_image() {
  local scratch=$work/host-run
  rm -rf "$scratch" && mkdir -p "$scratch"
  cp "$program" "$scratch/vanto"
  cp "$input" "$scratch/MODELA.III"
  (cd "$scratch" && ./vanto >/dev/null 2>&1)
  cp "$scratch/TRS80.ROM" "$work/new.rom"
  rm -rf "$scratch"
}

# --- A disk, made empty, and its check. ---
make_disk() {  # file system, image
  rm -f "$2"
  case $1 in
    ext4o | ext4w) truncate -s 64M "$2" && mkfs.ext4 -q -F "$2" ;;
    # mkfs.xfs makes nothing smaller.
    xfs) truncate -s 300M "$2" && mkfs.xfs -q -f "$2" ;;
    btrfs) truncate -s 128M "$2" && mkfs.btrfs -q -f "$2" >/dev/null ;;
    vfat) truncate -s 64M "$2" && mkfs.fat "$2" >/dev/null ;;
    exfat) truncate -s 64M "$2" && mkfs.exfat "$2" >/dev/null ;;
    ntfs3) truncate -s 64M "$2" && mkntfs -F -f -q "$2" >/dev/null 2>&1 ;;
  esac
}
check_disk() {  # file system, image
  case $1 in
    ext4o | ext4w) e2fsck -fn "$2" ;;
    xfs) xfs_repair -n "$2" ;;
    btrfs) btrfs check "$2" ;;
    # The kernel leaves the dirty bit of a volume it found dirty, and a cut
    # between a file's clusters reaching the FAT and its entry reaching the
    # folder leaves those clusters lost, a plain program's as well: a cut's
    # signs, no fault. A chain that an entry names and the FAT does not
    # hold is one.
    vfat)
      fsck.fat -n "$2" >"$2.fsck" 2>&1 || true
      cat "$2.fsck"
      ! grep -v -E '^(fsck\.fat .*|Dirty bit is set\..*| Automatically removing dirty bit\.|Leaving filesystem unchanged\.|.*: [0-9]+ files, [0-9]+/[0-9]+ clusters|Reclaimed [0-9]+ unused clusters? \([0-9]+ bytes\)\.|)$' "$2.fsck"
      ;;
    exfat) fsck.exfat -n "$2" ;;
    # A volume that ntfs3 found dirty keeps its flag in $MFT's record 3,
    # $Volume, and not in that record's mirror, the plain program's as
    # well: a cut's sign, no fault. Anything else ntfsfix finds is one.
    ntfs3)
      local status=0
      ntfsfix -n "$2" >"$2.fsck" 2>&1 || status=$?
      cat "$2.fsck"
      [ "$status" != 0 ] || return 0
      # shellcheck disable=SC2016 # the dollars are NTFS's own
      grep -q '\$MFTMirr does not match \$MFT (record 3)\.$' "$2.fsck" &&
        ! grep -v -E -e '^(Mounting volume\.\.\. )?\$MFTMirr does not match \$MFT \(record 3\)\.$' \
          -e '^(FAILED|Attempting to correct errors\.\.\. |Processing \$MFT and \$MFTMirr\.\.\.)$' \
          -e '^(Reading \$MFT(Mirr)?|Comparing \$MFTMirr to \$MFT|Setting required flags on partition)\.\.\. (OK|FAILED)$' \
          -e '^(Correcting differences in \$MFTMirr record 3\.\.\.OK|Processing of \$MFT and \$MFTMirr completed successfully\.)$' \
          -e '^(Going to empty the journal \(\$LogFile\)\.\.\. OK|Remount failed: Input/output error)$' "$2.fsck"
      ;;
  esac
}

# One boot of the guest on an image, its console in a log. With a marker
# and a delay, qemu is killed that long after the console shows the marker;
# otherwise the guest powers off, or is killed after a minute.
boot() {  # image, command line words, log, [marker, delay]
  local image=$1 words=$2 log=$3 marker=${4:-} delay=${5:-} line fd qemu started
  : >"$log"
  : >"$log.times"
  exec {fd}< <(exec qemu-system-x86_64 -accel tcg -cpu max -m 512 -smp 1 \
    -nodefaults -no-user-config -display none -no-reboot -serial stdio \
    -kernel "$kernel" -initrd "$work/initramfs.gz" \
    -append "console=ttyS0 quiet loglevel=1 panic=-1 $words" \
    -drive "file=$image,format=raw,if=virtio" </dev/null 2>>"$log.qemu")
  qemu=$!
  started=$SECONDS
  while IFS= read -r -t 60 -u "$fd" line; do
    line=${line%$'\r'}
    printf '%s\n' "$line" >>"$log"
    # When the host saw it, for the cuts' timing.
    printf '%s %s\n' "$EPOCHREALTIME" "$line" >>"$log.times"
    if [ -n "$marker" ] && [ "${line#"$marker"}" != "$line" ]; then
      sleep "$delay"
      kill -KILL "$qemu" 2>/dev/null || true
      echo "PC:CUT after ${delay}s" >>"$log"
      marker=
    fi
    [ $((SECONDS - started)) -lt 120 ] || break
  done
  kill -KILL "$qemu" 2>/dev/null || true
  wait "$qemu" 2>/dev/null || true
  exec {fd}<&-
}

# --- Judging. ---
# The name of the image a SHA-256 is, or "other".
image_named() { awk -v sum="$1" '$1 == sum { print $2; found = 1 } END { if (!found) print "other" }' "$work/images"; }
# The lines of a listing in a log: "name length sum", one a line.
listing() { sed -n "s/^PC:$2 \(.*\)$/\1/p" "$1" | grep -v -- '-done$' || true; }

# What a trial shows: one line, "ok ...", "broken ..." or "fail ...".
judge() {  # trial folder, file system, way, state
  local dir=$1 fs=$2 way=$3 state=$4 after rom names expected ended second
  local earlier put_back
  after=$(listing "$dir/check.log" AFTER-CUT)
  grep -q '^PC:AFTER-CUT-done' "$dir/check.log" ||
    { echo "fail no-listing $(grep '^PC:END' "$dir/check.log" | head -n 1)"; return; }
  rom=$(awk '$1 == "TRS80.ROM" { print $3 }' <<<"$after")
  rom=$([ -n "$rom" ] && image_named "$rom" || echo absent)
  [ "$rom" != other ] || rom="torn($(awk '$1 == "TRS80.ROM" { print $2 }' <<<"$after"))"
  names=$(awk '{ print $1 }' <<<"$after" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
  case $state in
    none) earlier=absent expected="MODELA.III TRS80.ROM vanto" ;;
    old | readonly) earlier=old expected="MODELA.III TRS80.ROM vanto" ;;
    linked) earlier=old16k expected="MODELA.III TRS80.ROM model3.rom vanto" ;;
    long) earlier=old20k expected="MODELA.III TRS80.ROM model3.rom vanto" ;;
  esac
  ended=$(sed -n 's/^PC:RUN-END \([0-9]*\) .*$/\1/p' "$dir/cut.log")
  if [ "$way" = plain ]; then
    if [ "$rom" = new ]; then
      echo "ok the plain write kept"
    elif grep -q '^PC:END umount 0' "$dir/cut.log"; then
      echo "fail the plain write, not cut, left TRS80.ROM $rom"
    else
      echo "broken the plain write cut: TRS80.ROM $rom"
    fi
    return
  fi
  if [ "$ended" = 0 ]; then
    # A run that ended 0: its work is on the disk.
    [ "$rom" = new ] || { echo "fail after-0: TRS80.ROM $rom"; return; }
    [ "$names" = "$expected" ] || { echo "fail after-0: left $(leftovers "$names" "$expected")"; return; }
  elif [ -n "$ended" ]; then
    echo "fail the cut run ended $ended"
    return
  else
    case $rom in
      new | "$earlier") ;;
      torn*)
        grep -q "^\.TRS80\.ROM\..*\.journal " <<<"$after" ||
          { echo "fail during: TRS80.ROM $rom without a journal"; return; }
        put_back=$(sed -n 's/^PC:PUT-BACK [0-9]* \(.*\)$/\1/p' "$dir/check.log")
        [ "$(image_named "$put_back")" = "$earlier" ] ||
          { echo "fail during: TRS80.ROM $rom, its journal puts back $(image_named "$put_back")"; return; }
        ;;
      *) echo "fail during: TRS80.ROM $rom"; return ;;
    esac
  fi
  second=$(sed -n 's/^PC:SECOND \([0-9]*\)$/\1/p' "$dir/check.log")
  [ "$second" = 0 ] || { echo "fail next run ended ${second:-never} (cut left $rom, $(leftovers "$names" "$expected"))"; return; }
  after=$(listing "$dir/check.log" AFTER-SECOND)
  rom=$(image_named "$(awk '$1 == "TRS80.ROM" { print $3 }' <<<"$after")")
  [ "$rom" = new ] || { echo "fail next run left TRS80.ROM $rom"; return; }
  names=$(awk '{ print $1 }' <<<"$after" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
  [ "$names" = "$expected" ] || { echo "fail next run left $(leftovers "$names" "$expected")"; return; }
  grep -q '^PC:END umount 0' "$dir/check.log" || { echo "fail unmount"; return; }
  [ "$(cat "$dir/fsck.status")" = 0 ] ||
    { echo "fail fsck after the next run: $(tail -n 4 "$dir/fsck.log" | tr '\n' ' ')"; return; }
  echo "ok cut left $rom"
}
# The names beyond the expected ones, their PIDs made N.
leftovers() {  # names, expected
  comm -23 <(tr ' ' '\n' <<<"$1" | LC_ALL=C sort) <(tr ' ' '\n' <<<"$2" | LC_ALL=C sort) |
    sed 's/\.[0-9][0-9]*\.\([0-9]*\)\./.N.\1./' | tr '\n' ' ' | sed 's/ $//' |
    sed 's/^$/nothing/'
}

# One trial: two boots and the check of the disk.
trial() {  # id, file system, way, state, cut
  local id=$1 fs=$2 way=$3 state=$4 cut=$5 dir words marker='' delay=
  dir=$trials_dir/$id
  rm -rf "$dir" && mkdir -p "$dir"
  words="pc.fs=$fs pc.way=$way pc.state=$state"
  case $cut in
    after-*) marker=PC:RUN-END delay=${cut#after-} ;;
    # The random instant: the guest starts the run 0.3 s after it says so,
    # and the run lasts some 50 ms; the instant falls before, within or a
    # little after it.
    random) marker=PC:RUN-START delay=$(awk -v seed="$RANDOM$id" \
      'BEGIN { srand(seed); printf "%.3f", 0.3 + rand() * 0.1 }') ;;
    # No cut: the harness's own check.
    none) words="$words pc.clean=yes" ;;
  esac
  local status verdict when
  # A guest that hangs before it has said all (TCG under a loaded machine)
  # is booted once more, from a fresh disk.
  for _ in 1 2; do
    make_disk "$fs" "$dir/disk.img"
    boot "$dir/disk.img" "$words pc.phase=cut" "$dir/cut.log" "$marker" "$delay"
    boot "$dir/disk.img" "$words pc.phase=check" "$dir/check.log"
    ! grep -q '^PC:READY' "$dir/cut.log" || ! grep -q '^PC:END' "$dir/check.log" || break
  done
  status=0
  check_disk "$fs" "$dir/disk.img" >"$dir/fsck.log" 2>&1 || status=$?
  echo "$status" >"$dir/fsck.status"
  verdict=$(judge "$dir" "$fs" "$way" "$state")
  if grep -q '^PC:RUN-END' "$dir/cut.log"; then
    when=after
  elif grep -q '^PC:RUN-GO' "$dir/cut.log"; then
    when=during
  else
    when=before
  fi
  [ "$cut" != none ] || when=no-cut
  [ "$cut" != random ] || cut=random@$delay
  echo "$id $fs $way $state $cut $when $verdict"
  # A passing trial's disk is no longer needed.
  [ "${verdict%% *}" = fail ] || rm -f "$dir/disk.img"
}

# --- The trials: each way and starting folder at set times after a run
# that ended 0, random instants, and the control. ---
trials() {
  local fs ways way state cut n=0 i states
  for fs in $file_systems; do
    case $fs in
      ext4o | ext4w | xfs | btrfs) ways="tmpfile named" ;;
      *) ways=named ;;
    esac
    # Rewritten in place where the file system has hard links.
    case $fs in
      vfat | exfat) states="none old readonly" ;;
      *) states="none old readonly linked long" ;;
    esac
    for way in $ways; do
      for state in $states; do
        for cut in after-0 after-1; do
          n=$((n + 1)); echo "$n $fs $way $state $cut"
        done
      done
      # Each way once without a cut.
      n=$((n + 1)); echo "$n $fs $way ${states##* } none"
    done
    for i in $(seq 1 "$random_cuts"); do
      # shellcheck disable=SC2086 # the words of the lists
      set -- $states
      shift $((i % $#))
      state=$1
      # shellcheck disable=SC2086
      set -- $ways
      shift $((i / 2 % $#))
      n=$((n + 1)); echo "$n $fs $1 $state random"
    done
    for cut in none after-0 after-1; do
      n=$((n + 1)); echo "$n $fs plain old $cut"
    done
  done
}

# The guest is built anew for another program or init.
if [ -n "${preparing:-}" ] || [ ! -f "$work/initramfs.gz" ] ||
  ! cmp -s "$program" "$work/initramfs/data/vanto" ||
  ! cmp -s "$here/guest_init.sh" "$work/initramfs/init"; then
  fetch_kernel
  make_new_image
  build_initramfs
  ln -sf "$(ls "$kernel_dir"/root/boot/vmlinuz-*)" "$work/vmlinuz"
  [ -z "${preparing:-}" ] || exit 0
fi
kernel=$work/vmlinuz
# Each set of file systems has its folder of trials: they may run side by
# side.
trials_dir=$work/trials-${file_systems// /-}
rm -rf "$trials_dir"
mkdir -p "$trials_dir"
# Only the trials given, one a line, where VANTO_POWER_CUT_TRIALS lists some.
[ -z "${VANTO_POWER_CUT_TRIALS:-}" ] || trials() { printf '%s\n' "$VANTO_POWER_CUT_TRIALS"; }
# The trials dealt out to the lanes in turn, each lane a subshell.
trials >"$trials_dir/all"
for lane in $(seq 1 "$lanes"); do
  awk -v lanes="$lanes" -v lane="$lane" 'NR % lanes == lane % lanes' "$trials_dir/all" |
    while read -r id fs way state cut; do
      [ -n "$cut" ] || continue
      trial "$id" "$fs" "$way" "$state" "$cut"
    done >"$trials_dir/lane$lane" &
done
wait
results=$trials_dir/results
cat "$trials_dir"/lane* >"$results"
LC_ALL=C sort -n "$results"

# Each failure a file system is known to show, that the program has yet to
# mend or that only a check of the volume mends:
# "file system|way|state|verdict|why", the first four glob patterns.
expected_failures='
ntfs3|*|*|next run left .TRS80.ROM.N.0.new|now and then a cut during a run leaves in the folder'"'"'s index an entry for the new file whose MFT record never reached the disk; the next run'"'"'s new file gets that record again, and once renamed to TRS80.ROM the stale entry names it too, until the volume is checked: ntfs3 answers its removal ENOENT. TRS80.ROM is the new image
'

# Why a failed trial's failure is known, or nothing.
known_failure() {  # file system, way, state, verdict
  local fs way state verdict why
  while IFS='|' read -r fs way state verdict why; do
    [ -n "$fs" ] || continue
    # shellcheck disable=SC2254 # the table's words are patterns
    case "$1 $2 $3" in $fs\ $way\ $state) ;; *) continue ;; esac
    # shellcheck disable=SC2254
    case $4 in $verdict) echo "$why"; return ;; esac
  done <<<"$expected_failures"
}

status=0
echo "power_cuts: per file system, trials: ok, known failures, failures; cuts within a run; the control's cuts that broke it"
for fs in $file_systems; do
  trials=0 ok=0 known=0 failed=0 during=0 control=0 control_broke=0
  while read -r id line_fs way state cut when verdict; do
    [ "$line_fs" = "$fs" ] || continue
    trials=$((trials + 1))
    [ "$when" != during ] || during=$((during + 1))
    if [ "$way" = plain ] && [ "${cut%%-*}" = after ]; then
      control=$((control + 1))
      [ "${verdict%% *}" != broken ] || control_broke=$((control_broke + 1))
    fi
    case ${verdict%% *} in
      ok | broken) ok=$((ok + 1)) ;;
      fail)
        if [ -n "$(known_failure "$fs" "$way" "$state" "${verdict#fail }")" ]; then
          known=$((known + 1))
        else
          failed=$((failed + 1))
          echo "power_cuts: FAILED trial $id: $fs $way $state $cut ($when): ${verdict#fail }" >&2
        fi
        ;;
    esac
  done <"$results"
  echo "power_cuts: $fs: $trials trials: $ok ok, $known known failures, $failed failures; $during cuts within a run; the control broken by $control_broke of $control cuts"
  [ "$failed" = 0 ] || status=1
  if [ "$control" -gt 0 ] && [ "$control_broke" = 0 ]; then
    echo "power_cuts: $fs: no cut broke the plain write: the cuts did not cut" >&2
    status=1
  fi
done
# A known failure that no trial shows any more is told, to be taken off.
while IFS='|' read -r fs way state verdict why; do
  [ -n "$fs" ] || continue
  seen=no
  while read -r id line_fs line_way line_state cut when result; do
    # shellcheck disable=SC2254
    case "$line_fs $line_way $line_state ${result#fail }" in
      $fs\ $way\ $state\ $verdict) [ "${result%% *}" != fail ] || seen=yes ;;
    esac
  done <"$results"
  [ "$seen" = yes ] || echo "power_cuts: known failure not seen: $fs $way $state: $why"
done <<<"$expected_failures"
exit "$status"
