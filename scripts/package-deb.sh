#!/bin/sh
# Builds the Debian package of VANTO into build/package and checks it with
# lintian. Prints the package's path and nothing else on standard output;
# progress goes to standard error. The package is built in a tree of its
# own, build/deb-tree, so that the install manifest of a source install in
# build/default stays that install's; the page it holds is built by the
# web preset in build/deb-page.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

sh "$root/scripts/install-deps.sh" default page dpkg-dev file lintian
cd "$root"
cmake --preset web -B build/deb-page -DVANTO_BUILD_TESTS=OFF >&2
cmake --build build/deb-page --target vanto_page >&2
cmake --preset default -B build/deb-tree -DVANTO_BUILD_TESTS=OFF \
  -DVANTO_PAGE="$root/build/deb-page/vanto.html" >&2
cmake --build build/deb-tree >&2
cpack -G DEB --config build/deb-tree/CPackConfig.cmake -B build/package >&2
deb=$(ls build/package/vanto_*.deb)
# lintian warns when run as root; root hands the check to the user nobody,
# who needs only to read the package. VANTO has no address for mail, and
# its Maintainer field names its authors without one rather than make one
# up: the one rule of lintian's that the package breaks on purpose.
checks="--fail-on error --tag-display-limit 0 --suppress-tags malformed-contact"
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  chmod a+r "$deb"
  # shellcheck disable=SC2086 # the options are words
  runuser -u nobody -- env HOME=/tmp lintian $checks "$root/$deb" >&2
else
  # shellcheck disable=SC2086
  lintian $checks "$deb" >&2
fi
echo "$root/$deb"
