#!/bin/sh
# vanto.exe in two fresh wineserver sessions one after the other: the first
# process of a fresh wineserver always has number 32, so that a run of the
# second session has the number of a run of the first that left its files.
# That number proves nothing: what a run that is gone left (a new file, a
# journal cut short) goes, and the image is built.
#
# Usage: wine_fresh_sessions.sh WINE VANTO_EXE SAMPLE EXPECTED_ROM SCRATCH
# WINEPREFIX must name a prefix that is ready; no wineserver may be running
# for it, since each session starts its own.
set -eu
wine=$1 exe=$2 sample=$3 expected=$4 scratch=$5
rm -rf "$scratch"
mkdir -p "$scratch"
cp "$exe" "$scratch/vanto.exe"
cp "$sample" "$scratch/MODELA.III"

# A fresh session: no server running, then the run its first process.
fresh_run() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  (cd "$scratch" && "$wine" vanto.exe </dev/null >/dev/null 2>&1)
}

# The first session's run, killed as it rewrote TRS80.ROM, would have left
# these under number 32.
fresh_run
printf 'partial image' >"$scratch/.TRS80.ROM.32.0.new"
printf 'cut short' >"$scratch/.TRS80.ROM.32.1.journal"
chmod 600 "$scratch/.TRS80.ROM.32.1.journal"
fresh_run || { echo "wine_fresh_sessions: the second session's run failed" >&2; exit 1; }
cmp -s "$scratch/TRS80.ROM" "$expected" ||
  { echo "wine_fresh_sessions: TRS80.ROM is not the image" >&2; exit 1; }
left=$(cd "$scratch" && find . -mindepth 1 -maxdepth 1 -name '.TRS80.ROM.*')
[ -z "$left" ] ||
  { echo "wine_fresh_sessions: left beside TRS80.ROM: $left" >&2; exit 1; }
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
echo "wine_fresh_sessions: the files of a run numbered 32 in an earlier session were cleared by the run of that number in the next"
