#!/bin/sh
# vanto.exe at a console under wine, in a terminal of its own (script(1)
# gives it one): where wine's console is the program's alone, as after a
# double click on Windows, the run ends with a prompt and waits for a key;
# started from cmd, or with its input, output or error output redirected,
# it ends without one. Each case runs in a folder of its own with a copy of
# the program and the sample, under a short private folder in /tmp: cmd
# takes no current folder longer than Windows's 260 characters, which a
# deep build folder would be; the folders are copied into SCRATCH at the
# end.
#
# Usage: windows_console.sh WINE VANTO_EXE SAMPLE SCRATCH
# Prints one line per case on standard output; what a failed case showed
# goes to standard error.
set -eu
wine=$1 exe=$2 sample=$3 scratch=$4
prompt='Press any key to close this window.'

# SECONDS FILE: true once FILE exists, waiting up to SECONDS for it.
appears() {
  tries=$(($1 * 10))
  while [ ! -e "$2" ]; do
    [ "$tries" -gt 0 ] || return 1
    tries=$((tries - 1))
    sleep 0.1
  done
}

# SECONDS FILE TEXT: true once FILE holds TEXT, waiting up to SECONDS.
shows() {
  tries=$(($1 * 10))
  until grep -qF "$3" "$2" 2>/dev/null; do
    [ "$tries" -gt 0 ] || return 1
    tries=$((tries - 1))
    sleep 0.1
  done
}

fail() {
  echo "FAILED $name: $1; the terminal showed:" >&2
  cat "$folder/terminal.txt" >&2
  echo >&2
  failures=$((failures + 1))
  case_failed=1
}

# NAME WAITS KEY COMMAND: runs COMMAND (a shell command in the case's
# folder, with $wine for wine) in a terminal whose keyboard is a FIFO.
run_case() {
  name=$1 waits=$2 key=$3 command=$4 case_failed=0
  folder="$cases/$name"
  mkdir -p "$folder"
  cp "$exe" "$folder/vanto.exe"
  cp "$sample" "$folder/MODELA.III"
  mkfifo "$folder/keyboard"
  # The status is written by the terminal's shell: script(1) itself may
  # stay until its input ends.
  (cd "$folder" && exec env wine="$wine" script -qc \
    "$command; echo \$? >status" /dev/null \
    <keyboard >terminal.txt 2>&1) &
  terminal=$!
  exec 3>"$folder/keyboard"
  if [ "$waits" = yes ]; then
    if ! shows 30 "$folder/terminal.txt" "$prompt"; then
      fail "no prompt"
    elif sleep 1 && [ -e "$folder/status" ]; then
      fail "ended without a key"
    else
      # shellcheck disable=SC2059  # the key is an escape for printf
      printf "$key" >&3
      appears 30 "$folder/status" || fail "a key did not end it"
    fi
  elif ! appears 30 "$folder/status"; then
    fail "did not end"
  elif grep -qF "$prompt" "$folder/terminal.txt"; then
    fail "asked for a key"
  fi
  exec 3>&-
  # A run that hangs goes with its terminal.
  [ -e "$folder/status" ] || kill "$terminal" 2>/dev/null || true
  wait "$terminal" || true
  if [ -e "$folder/status" ] && [ "$(cat "$folder/status")" != 0 ]; then
    fail "exit status $(cat "$folder/status")"
  elif [ "$(wc -c <"$folder/TRS80.ROM" 2>/dev/null || echo 0)" -ne 14336 ]; then
    fail "no TRS80.ROM"
  elif [ "$case_failed" -eq 0 ]; then
    echo "ok $name"
  fi
}

rm -rf "$scratch"
mkdir -p "$scratch"
cases=$(mktemp -d /tmp/vanto-console.XXXXXX)
trap 'rm -rf "$cases"' EXIT
failures=0
# shellcheck disable=SC2016  # $wine is expanded by the terminal's shell
{
  run_case alone_waits_for_a_key yes x '"$wine" vanto.exe'
  run_case ctrl_c_is_a_key_too yes '\003' '"$wine" vanto.exe'
  run_case from_cmd_never_waits no '' '"$wine" cmd /c vanto.exe'
  run_case output_redirected_never_waits no '' '"$wine" vanto.exe >report.txt'
  run_case input_redirected_never_waits no '' '"$wine" vanto.exe </dev/null'
  run_case error_redirected_never_waits no '' '"$wine" vanto.exe 2>errors.txt'
}
cp -R "$cases/." "$scratch/"
[ "$failures" -eq 0 ]
