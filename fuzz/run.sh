#!/bin/sh
# Builds the fuzz targets with clang and fuzzes the load-module reader and
# then the disk-image reader, each for half the given number of seconds
# (default 60 in all), on scratch copies of their seed corpora, in one
# process, or in JOBS processes side by side when that is given, so that
# what they find stays out of the project. Fails on any finding; the
# failing input is kept in the current directory as crash-*, leak-* or
# timeout-*.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
jobs=${2:-}

sh "$root/scripts/install-deps.sh" clang-14 libclang-rt-14-dev
(cd "$root" && cmake --preset fuzz >&2 && cmake --build --preset fuzz >&2)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
half=$(( (seconds + 1) / 2 ))

# fuzz TARGET CORPUS [OPTION...]
fuzz() {
  target=$1 corpus=$2
  shift 2
  mkdir "$work/$target"
  cp "$root/fuzz/$corpus/"* "$work/$target/"
  echo "fuzzing $target for $half seconds" >&2
  "$root/build/fuzz/fuzz/$target" -max_total_time="$half" \
    -print_final_stats=1 ${jobs:+-fork="$jobs"} "$@" "$work/$target"
}

fuzz load_module_fuzz corpus
# The disk seeds are up to 77 KB; room for a little more.
fuzz disk_image_fuzz disk_corpus -max_len=98304
