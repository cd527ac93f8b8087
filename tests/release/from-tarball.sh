#!/bin/sh
# Builds the release again from its own source archive, unpacked in
# another folder where no git checkout is, later, under another umask and
# time zone, and compares it with DIST (as the release built and tested
# from git left it): every artifact the same bytes, which shows at once
# that the release is reproducible and that its source archive builds it;
# the source archive, which cannot be made again, left out of the files
# and of SHA256SUMS, and said so. Then it configures that build with the
# archive named (VANTO_SOURCE_TARBALL) and checks that the release is then
# DIST's, SHA256SUMS and all. The rebuild's tests are not run: its files
# are the tested ones, byte for byte.
# Prints the result; the builds' output goes to standard error.
#   sh tests/release/from-tarball.sh DIST
set -eu
dist=$(cd "$1" && pwd)
archive=$(find "$dist" -maxdepth 1 -name 'vanto-*.tar.gz' ! -name '*-dos*' ! -name '*-windows*')
[ -f "$archive" ] || { echo "from-tarball: no source archive in $dist" >&2; exit 1; }
version=$(basename "$archive" .tar.gz | sed 's/^vanto-//')
scratch=$(mktemp -d /tmp/vanto-release-from-tarball.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

tar -xzf "$archive" -C "$scratch"
source=$scratch/vanto-$version
built=$source/build/release/dist
log=$scratch/build.log
start=$(date +%s)
(cd "$source" && umask 002 &&
  env -u SOURCE_DATE_EPOCH TZ=Asia/Tokyo GIT_CEILING_DIRECTORIES="$scratch" \
    sh -c 'cmake --preset release && cmake --build --preset release') >"$log" 2>&1 ||
  { tail -n 40 "$log" >&2; echo "from-tarball: the release's build failed" >&2; exit 1; }
echo "the release's build from the source archive took $(($(date +%s) - start)) s" >&2

different=0
# same NAME: the file NAME of the build from the archive is DIST's.
same() {
  if cmp -s "$dist/$1" "$built/$1"; then
    echo "same: $1"
  else
    echo "DIFFERENT: $1"
    different=1
  fi
}
# ls: the release's names are the project's own, never with blanks.
# shellcheck disable=SC2010
expected=$(cd "$dist" && ls | grep -vxF "vanto-$version.tar.gz")
names=$(cd "$built" && ls)
if [ "$names" != "$expected" ]; then
  echo "DIFFERENT: the release from the archive holds" "$names"
  different=1
fi
for name in $expected; do
  [ "$name" = SHA256SUMS ] || same "$name"
done
if grep -v " vanto-$version.tar.gz\$" "$dist/SHA256SUMS" | cmp -s - "$built/SHA256SUMS"; then
  echo "same: SHA256SUMS, but for the source archive"
else
  echo "DIFFERENT: SHA256SUMS"
  different=1
fi
if grep -q "vanto-$version.tar.gz cannot be made again" "$log"; then
  echo "said: the source archive cannot be made again"
else
  echo "NOT SAID: that the source archive cannot be made again"
  different=1
fi

# Given the archive it came from, the release ships it: DIST's every file.
(cd "$source" && umask 002 &&
  TZ=Asia/Tokyo cmake --preset release -DVANTO_SOURCE_TARBALL="$archive" &&
  TZ=Asia/Tokyo cmake --build --preset release) >"$log" 2>&1 ||
  { tail -n 40 "$log" >&2; echo "from-tarball: the release with the archive given failed" >&2; exit 1; }
for name in $(cd "$dist" && ls); do
  same "$name"
done
exit "$different"
