#!/bin/sh
# Builds the Debian package of VANTO into build/package and checks it with
# lintian. Prints the package's path last.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

sh "$root/scripts/install-deps.sh" dpkg-dev lintian gzip
cd "$root"
cmake --workflow --preset build >/dev/null
cpack -G DEB --config build/default/CPackConfig.cmake -B build/package >/dev/null
deb=$(ls build/package/vanto_*.deb)
lintian --fail-on error --no-tag-display-limit "$deb" >&2
echo "$root/$deb"
