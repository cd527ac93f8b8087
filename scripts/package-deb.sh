#!/bin/sh
# Builds the Debian package of VANTO into build/package and checks it with
# lintian. Prints the package's path and nothing else on standard output;
# progress goes to standard error.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

sh "$root/scripts/install-deps.sh" dpkg-dev lintian gzip
cd "$root"
cmake --workflow --preset build >&2
cpack -G DEB --config build/default/CPackConfig.cmake -B build/package >&2
deb=$(ls build/package/vanto_*.deb)
lintian --fail-on error --no-tag-display-limit "$deb" >&2
echo "$root/$deb"
