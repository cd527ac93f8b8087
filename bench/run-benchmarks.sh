#!/bin/sh
# Builds and runs the Google Benchmark targets: the load-module reader's,
# then the disk-image reader's.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
sh "$root/scripts/install-deps.sh" libbenchmark-dev
cd "$root"
cmake --workflow --preset build >/dev/null
build/default/bench/vanto_bench "$@"
exec build/default/bench/vanto_disk_bench "$@"
