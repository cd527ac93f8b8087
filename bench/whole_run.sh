#!/bin/sh
# Times whole runs of VANTO against plain commands on the same files, in one
# run on one machine: a ROM-sized input against cp of it (wall time with
# hyperfine, instructions with callgrind), 256 MiB inputs against cat, and
# the peak resident memory for inputs of 0 B, 14 KB and 256 MiB. Measures;
# never fails on a figure.
#   sh bench/whole_run.sh [PROGRAM [RUNS]]
# PROGRAM defaults to vanto on PATH, else the build's; RUNS, when given,
# times each command that many times after one warm-up (CI's short run,
# which only shows that the script still works).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
sh "$root/scripts/install-deps.sh" hyperfine valgrind time
program=${1:-$(command -v vanto || echo "$root/build/default/src/vanto")}
runs=${2:-}
[ -x "$program" ] || { echo "whole_run: no program at $program" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$program" ./vanto

# 56 blocks of 256 bytes, each at its own page of the image: 14,560 bytes.
slot=0
while [ "$slot" -lt 56 ]; do
  # shellcheck disable=SC2059  # the format is the escape being built
  printf "\\001\\002\\000\\$(printf '%03o' "$slot")"
  head -c 256 /dev/urandom
  slot=$((slot + 1))
done >rom_sized.cmd

# Doubles a file until it has reached the size, then cuts it there.
grow() {
  while [ "$(wc -c <"$1")" -lt "$2" ]; do
    cat "$1" "$1" >"$1.twice"
    mv "$1.twice" "$1"
  done
  head -c "$2" "$1" >"$1.cut"
  mv "$1.cut" "$1"
}
big=$((256 * 1024 * 1024))
head -c 260 rom_sized.cmd >blocks.cmd && grow blocks.cmd "$big"
printf '\005\000' >two_byte.cmd && grow two_byte.cmd "$big"

mean() { awk -F, -v row="$2" 'NR == row + 1 { print $2 }' "$1"; }
ms() { awk -v s="$1" 'BEGIN { printf "%.2f ms", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 \
    >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
peak_kib() { /usr/bin/time -f %M ./vanto 2>&1 >/dev/null | tail -n 1; }

echo "== ROM-sized input ($(wc -c <rom_sized.cmd) bytes): vanto against cp"
cp rom_sized.cmd MODELA.III
hyperfine -N --warmup "${runs:+1}${runs:-20}" --runs "${runs:-300}" --export-csv small.csv \
  './vanto' 'cp MODELA.III COPY'
vanto_instructions=$(instructions ./vanto)
cp_instructions=$(instructions cp MODELA.III COPY)

echo "== 256 MiB of 256-byte blocks: vanto against cat"
cp blocks.cmd MODELA.III
hyperfine -N --warmup "${runs:+1}${runs:-2}" --runs "${runs:-10}" --export-csv blocks.csv \
  './vanto' 'cat blocks.cmd'
rss_blocks=$(peak_kib)

echo "== 256 MiB of two-byte records: vanto against cat"
mv two_byte.cmd MODELA.III
hyperfine -N --warmup "${runs:+1}${runs:-2}" --runs "${runs:-10}" --export-csv two_byte.csv \
  './vanto' 'cat MODELA.III'
rss_two_byte=$(peak_kib)

: >MODELA.III
rss_empty=$(peak_kib)
cp rom_sized.cmd MODELA.III
rss_small=$(peak_kib)

cat <<REPORT

== Summary (ratios are vanto / the plain command, in this run)
ROM-sized input, wall time:      vanto $(ms "$(mean small.csv 1)"), cp $(ms "$(mean small.csv 2)"), ratio $(ratio "$(mean small.csv 1)" "$(mean small.csv 2)")
ROM-sized input, instructions:   vanto $vanto_instructions, cp $cp_instructions, ratio $(ratio "$vanto_instructions" "$cp_instructions")
256 MiB of 256-byte blocks:      vanto $(ms "$(mean blocks.csv 1)"), cat $(ms "$(mean blocks.csv 2)"), ratio $(ratio "$(mean blocks.csv 1)" "$(mean blocks.csv 2)")
256 MiB of two-byte records:     vanto $(ms "$(mean two_byte.csv 1)"), cat $(ms "$(mean two_byte.csv 2)"), ratio $(ratio "$(mean two_byte.csv 1)" "$(mean two_byte.csv 2)")
Peak resident memory (KiB):      0 B $rss_empty, 14 KB $rss_small, 256 MiB blocks $rss_blocks, 256 MiB two-byte $rss_two_byte
REPORT
