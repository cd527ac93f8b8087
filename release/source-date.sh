#!/bin/sh
# Prints the time (seconds since 1970, UTC) that the release of the sources
# in SOURCE_DIR is dated by: SOURCE_DATE_EPOCH when it is set; in a source
# archive, the commit's time that git archive wrote into release/source-date;
# in a git checkout, the time of its commit.
#   sh release/source-date.sh SOURCE_DIR
# With --checkout it prints nothing and answers (by its exit status) whether
# SOURCE_DIR is a git checkout of its own, whose source archive git can make:
#   sh release/source-date.sh --checkout SOURCE_DIR
set -eu
checkout_only=false
if [ "$1" = --checkout ]; then
  checkout_only=true
  shift
fi
source_dir=$1

# The file holds digits only once git archive has written the time in.
from_archive() {
  stamp=$(cat "$source_dir/release/source-date" 2>/dev/null) || return 1
  case $stamp in
    '' | *[!0-9]*) return 1 ;;
  esac
  echo "$stamp"
}

# A checkout of its own: git's top folder is SOURCE_DIR itself, not a
# repository that an unpacked archive happens to lie in.
is_checkout() {
  top=$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null) || return 1
  [ "$(cd "$top" && pwd -P)" = "$(cd "$source_dir" && pwd -P)" ]
}

if $checkout_only; then
  ! from_archive >/dev/null && is_checkout
  exit
fi
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "$SOURCE_DATE_EPOCH"
elif from_archive; then
  :
elif is_checkout; then
  git -C "$source_dir" log -1 --format=%ct
else
  echo "source-date: $source_dir is neither a source archive of VANTO nor a" \
    "git checkout: no commit to date the release by; set SOURCE_DATE_EPOCH" >&2
  exit 1
fi
