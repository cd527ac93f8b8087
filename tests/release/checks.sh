# shellcheck shell=sh
# What the release's tests share, sourced by the scripts beside this file,
# each started as: sh SCRIPT DIST VERSION SOURCE_DIR WORK_DIR
# They unpack or attach the artifacts in DIST as their users do, run VANTO
# there on the sample and check what it printed and wrote.
set -eu
# shellcheck disable=SC2034  # for the scripts that source this one
dist=$1 version=$2 source_dir=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
failures=0

# fail, the reports VANTO prints (in DOS's CR LF) and what runs DOS.
# shellcheck source=../dos/harness.sh
. "$source_dir/tests/dos/harness.sh"
# shellcheck disable=SC2034  # for the scripts that source this one
sample=$source_dir/sample/MODELA.III sample_rom=$source_dir/tests/data/sample.rom

expect_same() {  # file, the file it must equal, what it is
  cmp -s "$1" "$2" || fail "$3: $1 differs from $2"
}
# Every line of the file ends in CR LF.
expect_crlf() {
  # shellcheck disable=SC2094  # the file is only read, twice
  if [ ! -s "$1" ] || tr -d '\r' <"$1" | cmp -s - "$1" ||
     [ "$(grep -c "$(printf '\r')\$" "$1")" -ne "$(wc -l <"$1")" ]; then
    fail "$1 has lines that do not end in CR LF"
  fi
}
finish() {
  [ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
  echo "all checks passed"
}
