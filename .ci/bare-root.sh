#!/bin/sh
# Runs a command as a newcomer would, in a fresh clone of this checkout's
# commit inside a bare Debian 12 root: the base system and apt only, made
# by mmdebstrap from Debian's archive. The packages the command installs
# come from the same archive; the ones this machine has fetched already
# are lent to the root (hard links into its apt cache), so that only what
# is new is downloaded.
#   sh .ci/bare-root.sh BASE_TAR WORK COMMAND [FOLDER...]
# BASE_TAR is the root as a tarball, made on the first call that names it.
# The root is made in a private folder under /tmp (short paths for the
# sockets that its tests make), and removed after. When COMMAND passes,
# each FOLDER of the clone is copied out into WORK; the command's output
# goes to WORK/log.
set -eu
checkout=$(cd "$(dirname "$0")/.." && pwd)
base=$1 work=$2 command=$3
shift 3
mkdir -p "$work"
log=$work/log

# One base for all: made in a folder beside it and moved in place whole,
# so that a caller that loses the race waits and takes the winner's.
if mkdir "$base.lock" 2>/dev/null; then
  if [ ! -f "$base" ]; then
    mmdebstrap --variant=apt --quiet bookworm "$base.part.tar" >"$base.log" 2>&1 ||
      { cat "$base.log" >&2; rmdir "$base.lock"; exit 1; }
    mv "$base.part.tar" "$base"
  fi
  rmdir "$base.lock"
else
  while [ -d "$base.lock" ]; do sleep 1; done
  [ -f "$base" ] || { echo "bare-root: no base root $base" >&2; exit 1; }
fi

root=$(mktemp -d /tmp/vanto-bare.XXXXXX)
mounted=
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  for point in $mounted; do umount -R -l "$root/$point" 2>/dev/null || true; done
  # Never remove through a mount that is still there (the host's /dev
  # above all).
  if grep -q " $root/" /proc/mounts; then
    echo "bare-root: mounts left under $root; not removing it" >&2
  else
    rm -rf "$root"
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

tar -C "$root" -xf "$base"
git clone -q "$checkout" "$root/src/vanto"
archives=/var/cache/apt/archives
if ls "$archives"/*.deb >/dev/null 2>&1; then
  cp -l "$archives"/*.deb "$root$archives/" 2>/dev/null ||
    cp "$archives"/*.deb "$root$archives/"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc" && mounted="proc"
mount --rbind /dev "$root/dev" && mounted="$mounted dev"
mount -t sysfs sys "$root/sys" && mounted="$mounted sys"

start=$(date +%s)
status=0
chroot "$root" /bin/sh -c "cd /src/vanto && $command" </dev/null >"$log" 2>&1 ||
  status=$?
echo "bare root: '$command' exited $status after $(($(date +%s) - start)) s" >>"$log"
if [ "$status" -eq 0 ]; then
  for folder in "$@"; do
    mkdir -p "$work/$(dirname "$folder")"
    cp -a "$root/src/vanto/$folder" "$work/$folder"
  done
fi
exit "$status"
