#!/bin/sh
# Cross-builds VANTO for 64-bit Windows with mingw-w64 and runs its tests,
# the end-to-end ones included, under wine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

# wine64-preloader reserves the addresses that Windows keeps for itself
# before wine's loader starts: without it the kernel now and then puts
# wine's heap over the shared user data page at 0x7FFE0000, and the process
# ends ("failed to map the shared user data") before the program starts.
sh "$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix wine wine64 \
  wine64-preloader googletest
cd "$root"
cmake --preset windows >&2
cmake --build --preset windows >&2

# Start wine's server and services first: started by the first test, its
# background processes would hold CTest's output pipe open.
# wine's own errors are shown, so that a failure of wine names its cause.
export WINEPREFIX="$root/build/windows/wine-prefix" WINEDEBUG=-all,err+all
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1

status=0
ctest --preset windows || status=$?
# Wait until the server has really gone: a run started at once after this
# one must not meet a server that is still shutting down.
wineserver -k || true
wineserver -w || true
# Two fresh wineserver sessions one after the other: each needs the server
# stopped, so this comes after the tests that share one.
sh tests/wine_fresh_sessions.sh wine build/windows/src/vanto.exe \
  sample/MODELA.III tests/data/sample.rom build/windows/fresh-sessions ||
  status=$?
exit "$status"
