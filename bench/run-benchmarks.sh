#!/bin/sh
# Builds and runs the Google Benchmark targets: the load-module reader's,
# then the disk-image reader's. Arguments go to both, as
#   sh bench/run-benchmarks.sh --benchmark_min_time=0.01
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
sh "$root/scripts/install-deps.sh" default libbenchmark-dev
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default --target vanto_bench vanto_disk_bench >/dev/null
build/default/bench/vanto_bench "$@"
exec build/default/bench/vanto_disk_bench "$@"
