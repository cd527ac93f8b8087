#!/bin/sh
# Builds the fuzz targets with clang and fuzzes the load-module reader for
# a sixth of the given number of seconds (default 60 in all), then the
# disk-image reader for a sixth on small inputs (half of it with SCP sums
# set right, for the HFE and SCP readers) and a sixth on inputs of up to
# the 16 MiB the page takes, seeded with the hostile shapes made for the
# run, then the zip reader, the page's whole reading and the TD0 reader past
# its header for a sixth each,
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
sixth=$(( (seconds + 5) / 6 ))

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

fuzz load_module_fuzz "$root/fuzz/corpus" "$sixth"
# -max_len takes the largest disk seed whole, with room for a little more;
# a larger seed needs a larger one.
twelfth=$(( (sixth + 1) / 2 ))
fuzz disk_image_fuzz "$root/fuzz/disk_corpus" "$twelfth" -max_len=98304
# HFE and SCP: their seeds are in the same corpus.
fuzz bitstream_fuzz "$root/fuzz/disk_corpus" "$twelfth" -max_len=98304
# The hostile shapes, megabytes each, are made for the run.
"$root/build/fuzz/fuzz/make_disk_corpus" --hostile "$work/hostile"
fuzz disk_image_fuzz "$work/hostile" "$sixth" -max_len=16777216 \
  -rss_limit_mb=4096
fuzz zip_archive_fuzz "$root/fuzz/zip_corpus" "$sixth" -max_len=98304
# The whole reading on archives and disks alike.
mkdir "$work/flow_seeds"
cp "$root/fuzz/zip_corpus/"* "$root/fuzz/disk_corpus/"* "$work/flow_seeds/"
fuzz page_flow_fuzz "$work/flow_seeds" "$sixth" -max_len=98304 \
  -rss_limit_mb=4096
mkdir "$work/td0"
cp "$root/fuzz/disk_corpus/"td0_* "$work/td0/"
fuzz td0_fuzz "$work/td0" "$sixth" -max_len=16384
