#!/bin/sh
# Builds the release of this checkout's commit in a fresh clone in another
# folder, later, under another umask and time zone, and compares every
# artifact byte for byte with DIST (as `cmake --workflow --preset release`
# left it); without DIST it builds in two such clones and compares those.
# Prints the result; the builds' output goes to standard error.
#   sh tests/release/reproducible.sh [DIST]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
commit=$(git -C "$root" rev-parse HEAD)
scratch=$(mktemp -d /tmp/vanto-reproducible.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  echo "reproducible: the checkout has changes that are not committed;" \
    "the clone builds $commit without them" >&2
fi

# build_clone FOLDER: the release of $commit, built in FOLDER.
build_clone() {
  git clone -q "$root" "$1" >&2
  git -C "$1" checkout -q --detach "$commit" >&2
  (cd "$1" && umask 002 && export TZ=Asia/Tokyo &&
    cmake --preset release && cmake --build --preset release) >&2
}

if [ $# -ge 1 ]; then
  first=$(cd "$1" && pwd)
else
  build_clone "$scratch/first/vanto"
  first=$scratch/first/vanto/build/release/dist
fi
build_clone "$scratch/second-build-elsewhere/vanto"
second=$scratch/second-build-elsewhere/vanto/build/release/dist

different=0
names_first=$(cd "$first" && ls)
names_second=$(cd "$second" && ls)
if [ "$names_first" != "$names_second" ]; then
  echo "the two releases hold different files:" "$names_first" / "$names_second"
  different=1
fi
for name in $names_first; do
  if [ -f "$second/$name" ] && cmp -s "$first/$name" "$second/$name"; then
    echo "same: $name"
  else
    echo "DIFFERENT: $name"
    different=1
  fi
done
exit "$different"
