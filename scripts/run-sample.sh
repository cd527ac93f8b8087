#!/bin/sh
# Builds VANTO (the program alone, not its tests) and runs it on the
# project's sample load module in a scratch directory, then shows the start
# of the ROM image it wrote.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

sh "$root/scripts/install-deps.sh"
(cd "$root" && cmake --workflow --preset program >&2)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root/build/default/src/vanto" "$root/sample/MODELA.III" "$scratch/"

status=0
"$scratch/vanto" || status=$?
echo
echo "exit status: $status"
if [ -f "$scratch/TRS80.ROM" ]; then
  echo "TRS80.ROM: $(wc -c <"$scratch/TRS80.ROM") bytes; the first 64:"
  od -A x -t x1z -N 64 "$scratch/TRS80.ROM"
fi
exit "$status"
