#!/bin/sh
# Builds and runs the Google Benchmark target for the load-module reader.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
sh "$root/scripts/install-deps.sh" libbenchmark-dev
cd "$root"
cmake --workflow --preset build >/dev/null
exec build/default/bench/vanto_bench "$@"
