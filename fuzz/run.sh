#!/bin/sh
# Builds the fuzz targets with clang and fuzzes the load-module reader for
# half the given number of seconds (default 60 in all), then the disk-image
# reader for a quarter on small inputs and a quarter on inputs of up to the
# 16 MiB the page takes, seeded with the hostile shapes made for the run,
# on scratch copies of their seed corpora, in one
# process, or in JOBS processes side by side when that is given, so that
# what they find stays out of the project. Fails on any finding; the
# failing input is kept in the current directory as crash-*, leak-* or
# timeout-*.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
jobs=${2:-}

sh "$root/scripts/install-deps.sh" fuzz
(cd "$root" && cmake --preset fuzz >&2 && cmake --build --preset fuzz >&2)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
half=$(( (seconds + 1) / 2 ))
quarter=$(( (half + 1) / 2 ))

# fuzz TARGET SEEDS SECONDS [OPTION...]: SEEDS a folder of seed files
fuzz() {
  target=$1 seeds=$2 time=$3
  shift 3
  run=$work/$target-$(basename "$seeds")
  mkdir "$run"
  cp "$seeds/"* "$run/"
  echo "fuzzing $target on $(basename "$seeds") for $time seconds" >&2
  "$root/build/fuzz/fuzz/$target" -max_total_time="$time" \
    -print_final_stats=1 ${jobs:+-fork="$jobs"} "$@" "$run"
}

fuzz load_module_fuzz "$root/fuzz/corpus" "$half"
# -max_len takes the largest disk seed whole, with room for a little more;
# a larger seed needs a larger one.
fuzz disk_image_fuzz "$root/fuzz/disk_corpus" "$quarter" -max_len=98304
# The hostile shapes, megabytes each, are made for the run.
"$root/build/fuzz/fuzz/make_disk_corpus" --hostile "$work/hostile"
fuzz disk_image_fuzz "$work/hostile" "$quarter" -max_len=16777216 \
  -rss_limit_mb=4096
