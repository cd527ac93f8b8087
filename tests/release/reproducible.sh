#!/bin/sh
# Shows that the release of this checkout's commit is reproducible: with
# DIST (as `cmake --workflow --preset release` left it), the release built
# again from its source archive in another folder, later, under another
# umask and time zone (from-tarball.sh) gives the same bytes in every
# file; without DIST, the commit's release is first built in a fresh
# clone, and that one is compared.
# Prints the result; the builds' output goes to standard error.
#   sh tests/release/reproducible.sh [DIST]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ $# -ge 1 ]; then
  exec sh "$here/from-tarball.sh" "$1"
fi

commit=$(git -C "$root" rev-parse HEAD)
scratch=$(mktemp -d /tmp/vanto-reproducible.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  echo "reproducible: the checkout has changes that are not committed;" \
    "the clone builds $commit without them" >&2
fi
git clone -q "$root" "$scratch/vanto" >&2
git -C "$scratch/vanto" checkout -q --detach "$commit" >&2
(cd "$scratch/vanto" && cmake --preset release && cmake --build --preset release) >&2
sh "$here/from-tarball.sh" "$scratch/vanto/build/release/dist"
