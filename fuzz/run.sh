#!/bin/sh
# Builds the fuzz target with clang and fuzzes the load-module reader for the
# given number of seconds (default 60) on a scratch copy of the seed corpus,
# in one process, or in JOBS processes side by side when that is given,
# so that what it finds stays out of the project. Fails on any finding;
# the failing input is kept in the current directory as crash-*, leak-* or
# timeout-*.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
jobs=${2:-}

sh "$root/scripts/install-deps.sh" clang-14 libclang-rt-14-dev
(cd "$root" && cmake --preset fuzz >&2 && cmake --build --preset fuzz >&2)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/fuzz/corpus/"* "$work/"
"$root/build/fuzz/fuzz/load_module_fuzz" -max_total_time="$seconds" \
  -print_final_stats=1 ${jobs:+-fork="$jobs"} "$work"
