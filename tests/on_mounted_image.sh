#!/bin/sh
# Runs a command with its scratch folders on a file system that a user
# carries on a stick or a shared drive, mounted from an image file through
# FUSE, without any kernel driver of that file system: NTFS through
# ntfs-3g, exFAT through exfat-fuse (which, as root, mounts only a block
# device: the image goes through a loop device). TMPDIR points into the
# mount, and VANTO_MOUNTED_KIND names its kind. Whatever is mounted is
# unmounted again, however the command ends.
#   sh tests/on_mounted_image.sh ntfs|exfat COMMAND [ARGUMENT...]
# Exits 77 (skipped) where the tools are missing or the user is not root,
# and fails with the reason where they are there but cannot mount.
set -eu
kind=$1
shift

skip() { echo "on_mounted_image ($kind): $*; skipped" >&2; exit 77; }
fail() { echo "on_mounted_image ($kind): $*" >&2; exit 1; }

case $kind in
  ntfs) tools="mkntfs ntfs-3g" ;;
  exfat) tools="mkfs.exfat mount.exfat-fuse losetup" ;;
  *) fail "no such kind of image" ;;
esac
for tool in $tools; do
  command -v "$tool" >/dev/null || skip "needs $tool"
done
[ "$(id -u)" = 0 ] || skip "mounting needs root"
[ -c /dev/fuse ] || fail "the tools are installed but there is no /dev/fuse to mount through"

work=$(mktemp -d "${TMPDIR:-/tmp}/vanto-fs-$kind.XXXXXX")
# Other users reach the mount through it.
chmod 755 "$work"
mounted=
loop=
# shellcheck disable=SC2317 # called by the trap
cleanup() {
  if [ -n "$mounted" ]; then
    umount "$work/mount" || fusermount3 -u "$work/mount" || true
  fi
  if [ -n "$loop" ]; then losetup -d "$loop" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

image=$work/disk.img
mkdir "$work/mount"
truncate -s 32M "$image"
case $kind in
  ntfs)
    # mkntfs says, for an image, what only a boot disk needs.
    mkntfs --force --fast --quiet "$image" >/dev/null 2>"$work/mkntfs.log" || {
      cat "$work/mkntfs.log" >&2
      fail "mkntfs could not make the image"
    }
    ntfs-3g "$image" "$work/mount" >&2 || fail "ntfs-3g could not mount the image"
    ;;
  exfat)
    mkfs.exfat "$image" >/dev/null || fail "mkfs.exfat could not make the image"
    loop=$(losetup --find --show "$image") || fail "no loop device for the image"
    mount.exfat-fuse "$loop" "$work/mount" >/dev/null ||
      fail "exfat-fuse could not mount the image"
    ;;
esac
mounted=yes
mountpoint -q "$work/mount" || fail "nothing is mounted at $work/mount"

status=0
TMPDIR=$work/mount VANTO_MOUNTED_KIND=$kind "$@" || status=$?
exit "$status"
