#!/bin/sh
# Installs, with apt-get, the Debian packages needed to build and test VANTO
# that this machine does not have yet. Extra package names may be given.
# Everything it prints goes to standard error: callers capture the standard
# output of the scripts that call it.
set -eu

missing=
for package in cmake g++ make libgtest-dev "$@"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
      grep -q 'install ok installed'; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=
elif command -v sudo >/dev/null 2>&1; then
  as_root=sudo
else
  echo "install-deps: need root to install:$missing" >&2
  exit 1
fi
echo "install-deps: installing$missing" >&2
$as_root apt-get update >&2
# shellcheck disable=SC2086  # the list is meant to split into words
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y \
  --no-install-recommends $missing >&2
