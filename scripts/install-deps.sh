#!/bin/sh
# Installs, with apt-get, the Debian packages that a workflow needs to build
# and test VANTO and that this machine does not have yet:
#   sh scripts/install-deps.sh [WORKFLOW | PACKAGE]...
# A WORKFLOW is a workflow preset's name (default, sanitize, m32, windows,
# dos, web, fuzz, release; power-cuts for the test preset of that name),
# or ci for everything .ci/run runs; any other
# word is a Debian package's name. Without one it installs the default
# workflow's. The web workflow also installs the page's test tools from
# tests/web's lock file (npm ci).
# Everything it prints goes to standard error: callers capture the standard
# output of the scripts that call it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
# The one LLVM that builds the DOS program, the page and the fuzzers.
llvm=$(sed -n 's/^set(VANTO_LLVM_VERSION \([0-9][0-9]*\))$/\1/p' \
  "$root/cmake/llvm-version.cmake")

# packages_of WORD: the packages of a workflow, or WORD itself.
packages_of() {
  case $1 in
    default | sanitize) echo cmake g++ make libgtest-dev zip ;;
    m32) echo cmake g++ make libgtest-dev zip g++-multilib googletest ;;
    # wine64-preloader reserves the addresses that Windows keeps for itself
    # before wine's loader starts (see scripts/test-windows.sh).
    windows) echo cmake make g++ libgtest-dev googletest \
      g++-mingw-w64-x86-64-posix wine wine64 wine64-preloader ;;
    llvm) echo "clang-$llvm lld-$llvm llvm-$llvm" ;;
    # clang builds the DOS program with the i386 C++ headers of g++-multilib.
    dos) echo cmake make "$(packages_of llvm)" g++-multilib binutils \
      dosbox mtools qemu-system-x86 dosfstools fdisk socat ;;
    page) echo cmake make "$(packages_of llvm)" wasi-libc \
      "libc++-$llvm-dev-wasm32 libc++abi-$llvm-dev-wasm32" \
      "libclang-rt-$llvm-dev-wasm32" binaryen zopfli ;;
    web) echo "$(packages_of page)" chromium firefox-esr webkit2gtk-driver \
      xvfb "$(node_packages)" ;;
    fuzz) echo cmake g++ make libgtest-dev "clang-$llvm libclang-rt-$llvm-dev" ;;
    # Debian's kernel in qemu around the default build's program, on a disk
    # of each file system made by its own tools.
    power-cuts) echo "$(packages_of default)" qemu-system-x86 busybox-static \
      e2fsprogs xfsprogs btrfs-progs dosfstools exfatprogs ntfs-3g ;;
    # Every platform's program, the Debian package, and what the release's
    # tests meet each artifact with (a bare Debian root for the .deb).
    release) echo "$(packages_of default) $(packages_of windows)" \
      "$(packages_of dos) $(packages_of page)" git unzip dpkg-dev file mmdebstrap ;;
    # What else .ci/run checks with: the format and the scripts, the manual
    # page, the Debian package's lint, the mounted file systems, the kill
    # sweeps, MAME, floptool and the benchmarks.
    ci) for workflow in default m32 windows dos web fuzz release power-cuts; do
          packages_of "$workflow"
        done
        echo clang-format shellcheck mandoc groff-base lintian acl strace \
          ntfs-3g exfat-fuse exfatprogs fuse3 mame mame-tools \
          libbenchmark-dev hyperfine valgrind time ;;
    *) echo "$1" ;;
  esac
}
# A Node.js that the machine has already may bring its own npm, and then
# conflicts with Debian's: only what is missing.
node_packages() {
  command -v node >/dev/null 2>&1 || echo nodejs
  command -v npm >/dev/null 2>&1 || echo npm
}

[ $# -gt 0 ] || set -- default
wanted=
for word in "$@"; do
  wanted="$wanted $(packages_of "$word")"
done
missing=
for package in $wanted; do
  case " $missing " in *" $package "*) continue ;; esac
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
      grep -q 'install ok installed'; then
    missing="$missing $package"
  fi
done

if [ -n "$missing" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    as_root=
  elif command -v sudo >/dev/null 2>&1; then
    as_root=sudo
  else
    echo "install-deps: need root to install:$missing" >&2
    exit 1
  fi
  echo "install-deps: installing$missing" >&2
  $as_root apt-get update >&2
  # shellcheck disable=SC2086  # the list is meant to split into words
  DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y \
    --no-install-recommends $missing >&2
fi

# The page's tests drive the browsers with puppeteer-core and check it with
# axe-core, installed from the lock file, so that no test needs the
# registry.
case " $* " in
  *" web "* | *" ci "*) npm ci --prefix "$root/tests/web" --no-audit --no-fund >&2 ;;
esac
