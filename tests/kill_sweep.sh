#!/bin/sh
# Kills a run of the program the way the world does, with SIGKILL as it
# enters a system call, at every call of interest in turn (strace's
# inject=<call>:signal=KILL:when=N), from each starting folder of the table
# below; then runs it once more. After the kill TRS80.ROM must be the
# earlier file or the new image, or (rewritten in place, a hard-linked ROM)
# a file that the next run puts back from a whole journal of the earlier
# one beside it; after the second run it must be the new image under every
# name, with nothing else beside it.
# As root it sweeps once more with /proc hidden (a tmpfs over it, in a
# mount namespace of its own): the new file then has a name from the start,
# and what a killed run leaves is for the next run to remove.
#   sh tests/kill_sweep.sh PROGRAM MODELA.III
# Exits 77 (skipped) without strace; prints one line per starting folder.
set -eu
program=$(realpath "$1")
input=$(realpath "$2")
files=${3:-unnamed until whole}
script=$(realpath "$0")
command -v strace >/dev/null || { echo "kill_sweep: needs strace" >&2; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The calls a run makes after the program is loaded, where a kill can
# leave something behind; the loader's are left out.
calls='openat,open,newfstatat,fstatat64,lstat,stat,statx,readlink,faccessat,faccessat2,getdents64,flock,fcntl,fcntl64,read,write,fsync,linkat,rename,renameat,renameat2,unlink,unlinkat,close,ftruncate,ftruncate64,lseek,_llseek,fchmod,fchown,fchown32,flistxattr,listxattr,getxattr,fsetxattr,fremovexattr,access,kill,rt_sigaction,exit_group'

mkdir expected
cp "$program" expected/vanto
cp "$input" expected/MODELA.III
(cd expected && ./vanto >/dev/null 2>&1)
new=expected/TRS80.ROM
head -c 16384 /dev/zero | tr '\000' 'o' >old16k.rom
head -c 14336 /dev/zero | tr '\000' 'p' >old.rom
# Longer than the run keeps in memory: the journal alone holds all of it.
head -c 20000 /dev/zero | tr '\000' 'q' >old20k.rom

# The starting folders: a name, the earlier TRS80.ROM (- for none) and its
# other name (a hard link, which makes the rewrite in place; - for none).
states='
none    -           -
old     old.rom     -
linked  old16k.rom  model3.rom
long    old20k.rom  model3.rom
'

# A fresh folder for the starting state of the current row.
prepare() {
  rm -rf run
  mkdir run
  cp "$program" run/vanto
  cp "$input" run/MODELA.III
  [ "$earlier" = - ] || cp "$earlier" run/TRS80.ROM
  [ "$link" = - ] || ln run/TRS80.ROM "run/$link"
}

# Whether the two names are one file.
same_file() { [ "$(stat -c %d:%i "$1")" = "$(stat -c %d:%i "$2")" ]; }

fail() {
  echo "kill_sweep ($files): $state, $fault at $call #$n: $*" >&2
  ls -la run >&2
  exit 1
}

# Whether the next run puts the earlier file back from the journal that a
# kill left beside a torn TRS80.ROM: killed as it removes that journal (its
# first removal, which comes once the earlier file is back and on the
# disk), it must have made TRS80.ROM the earlier file, with its links.
put_back_from_journal() {
  set -- run/.TRS80.ROM.*.journal
  [ -f "$1" ] || return 1
  (
    cd run
    strace -qq -o /dev/null -e trace=unlink,unlinkat \
      -e inject=unlink,unlinkat:signal=KILL:when=1 ./vanto >/dev/null 2>&1 ||
      true
  ) 2>/dev/null
  [ -f "$1" ] || fail "the journal went before the earlier file was back"
  [ "$link" = - ] || same_file run/TRS80.ROM "run/$link" ||
    fail "hard link split by putting the earlier file back"
  cmp -s run/TRS80.ROM "$earlier"
}

# Gives `run` the torn folder's state again, TRS80.ROM's bytes written into
# the same file: a journal pairs only with the file it was written for.
restore_torn() {
  find run -mindepth 1 -maxdepth 1 ! -name TRS80.ROM ! -name "$link" \
    -exec rm -rf {} +
  (cd torn && find . -mindepth 1 -maxdepth 1 ! -name TRS80.ROM ! -name "$link" \
    -exec cp -a {} ../run/ \;)
  cat torn/TRS80.ROM >run/TRS80.ROM
}

# Kills the run that puts the earlier file back, at each call in turn, from
# the torn folder a kill left: whatever it had done, TRS80.ROM must be the
# earlier file or still beside its whole journal, and a run after it must
# give the new image with nothing left.
sweep_the_put_back() {
  rm -rf torn && cp -a run torn
  (cd run && strace -f -qq -o ../trace2 -e trace="$calls" ./vanto >/dev/null 2>&1)
  for entry in $(sed -n 's/^[0-9]* *\([a-z_0-9]*\)(.*/\1/p' trace2 | sort |
    uniq -c | awk '{ print $2 ":" $1 }'); do
    again=${entry%%:*}
    m=1
    while [ "$m" -le "${entry##*:}" ]; do
      restore_torn
      (
        cd run
        strace -f -qq -o /dev/null -e trace="$again" \
          -e inject="$again":signal=KILL:when="$m" ./vanto >/dev/null 2>&1 ||
          true
      ) 2>/dev/null
      [ "$link" = - ] || same_file run/TRS80.ROM "run/$link" ||
        fail "hard link split while putting back, killed at $again #$m"
      cmp -s run/TRS80.ROM "$earlier" || cmp -s run/TRS80.ROM "$new" ||
        cmp -s run/.TRS80.ROM.*.journal torn/.TRS80.ROM.*.journal ||
        fail "killed at $again #$m while putting back, TRS80.ROM lost its journal"
      (cd run && ./vanto >/dev/null 2>&1) || fail "the run after a killed put-back failed"
      check_after_second_run
      recovery_kills=$((recovery_kills + 1))
      m=$((m + 1))
    done
  done
  restore_torn
}

# The user copies a ROM of their own into TRS80.ROM (the same file, other
# bytes) between the killed run and the next, which is then stopped with
# Ctrl-C as it reads MODELA.III: the journal no longer pairs with
# TRS80.ROM, which must keep the user's copy, the journal gone; a run after
# it gives the new image.
copied_over_in_between() {
  restore_torn
  head -c 14336 /dev/zero | tr '\000' 'u' >users.rom
  cat users.rom >run/TRS80.ROM
  (
    cd run
    strace -f -qq -o /dev/null -P "$PWD/MODELA.III" -e trace=read \
      -e inject=read:signal=INT:when=1 ./vanto >/dev/null 2>&1 || true
  ) 2>/dev/null
  cmp -s run/TRS80.ROM users.rom ||
    fail "the user's own copy, made after the kill, was overwritten"
  ! ls run/.TRS80.ROM.*.journal >/dev/null 2>&1 ||
    fail "a journal that no longer pairs with TRS80.ROM was left"
  (cd run && ./vanto >/dev/null 2>&1) || fail "the run after the user's copy failed"
  check_after_second_run
  copies=$((copies + 1))
  restore_torn
}

# What a kill may leave as TRS80.ROM.
check_after_kill() {
  rom=run/TRS80.ROM
  if [ "$earlier" = - ]; then
    [ ! -e "$rom" ] || cmp -s "$rom" "$new" || fail "TRS80.ROM torn"
    return
  fi
  [ "$link" = - ] || same_file "$rom" "run/$link" || fail "hard link split"
  cmp -s "$rom" "$earlier" || cmp -s "$rom" "$new" || {
    # The run that puts the earlier file back does the same from any torn
    # state: it is swept once per starting folder.
    if [ "$recovery_kills" = 0 ]; then
      sweep_the_put_back
    else
      rm -rf torn && cp -a run torn
    fi
    # strace's path filter (-P) reads the descriptors' paths in /proc.
    [ "$files" = named ] || copied_over_in_between
    put_back_from_journal ||
      fail "TRS80.ROM is neither old nor new, and no journal puts the old back"
    put_backs=$((put_backs + 1))
  }
}

# After a run that met no kill: TRS80.ROM the new image if it succeeded,
# else the earlier file or the new one (a report that could not be
# delivered fails the run once the image is in place), its links kept and
# nothing beside it.
check_whole_after() {
  if cmp -s run/TRS80.ROM "$new"; then
    check_names
  elif [ "$1" = 0 ]; then
    fail "a run that succeeded left no new image"
  elif [ "$earlier" = - ]; then
    [ ! -e run/TRS80.ROM ] || fail "a run that failed left a torn TRS80.ROM"
  else
    cmp -s run/TRS80.ROM "$earlier" || fail "a run that failed tore TRS80.ROM"
    check_names
  fi
}

check_after_second_run() {
  cmp -s run/TRS80.ROM "$new" || fail "second run did not give the new image"
  check_names
}

check_names() {
  expected_names="MODELA.III TRS80.ROM vanto"
  if [ "$link" != - ]; then
    expected_names=$(printf '%s\n' MODELA.III TRS80.ROM "$link" vanto |
      LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
    same_file run/TRS80.ROM "run/$link" || fail "hard link split by the second run"
  fi
  names=$(cd run && find . -mindepth 1 -maxdepth 1 | sed 's|^\./||' |
    LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
  [ "$names" = "$expected_names" ] || fail "left beside it: $names"
}

echo "$states" | while read -r state earlier link; do
  [ -n "$state" ] || continue
  prepare
  (cd run && strace -f -qq -o ../trace -e trace="$calls" ./vanto >/dev/null 2>&1)
  # Each call of interest with its count in one run.
  counts=$(sed -n 's/^[0-9]* *\([a-z_0-9]*\)(.*/\1/p' trace | sort | uniq -c |
    awk '{ print $2 ":" $1 }')
  kills=0
  put_backs=0
  recovery_kills=0
  copies=0
  fault="kill"
  for entry in $counts; do
    call=${entry%%:*}
    total=${entry##*:}
    n=1
    while [ "$n" -le "$total" ]; do
      prepare
      (
        cd run
        strace -f -qq -o /dev/null -e trace="$call" \
          -e inject="$call":signal=KILL:when="$n" ./vanto >/dev/null 2>&1 ||
          true
      ) 2>/dev/null
      check_after_kill
      (cd run && ./vanto >/dev/null 2>&1) || fail "second run failed"
      check_after_second_run
      kills=$((kills + 1))
      n=$((n + 1))
    done
  done
  echo "kill_sweep ($files): $state: $kills kills, each followed by a whole second run; $put_backs left TRS80.ROM torn beside a journal that the next run put back, and $recovery_kills more killed that run at each of its calls; $copies times the user's own copy came in between and was kept"
  [ "$files" != named ] || continue
  # An EINTR that no signal caused, at each call in turn: the call is made
  # again, or the run fails as it would for any failure, and says so; it is
  # no stop (130 with nothing said).
  interruptions=0
  fault=EINTR
  for entry in $counts; do
    call=${entry%%:*}
    total=${entry##*:}
    case $call in exit_group | kill | rt_sigaction) continue ;; esac
    n=1
    while [ "$n" -le "$total" ]; do
      prepare
      status=0
      (
        cd run
        strace -f -qq -o /dev/null -e trace="$call" \
          -e inject="$call":error=EINTR:when="$n" ./vanto
      ) >said 2>&1 || status=$?
      [ "$status" != 130 ] || fail "an EINTR that no signal caused ended the run as a stop"
      [ "$status" = 0 ] || [ -s said ] || fail "status $status with nothing said"
      check_whole_after "$status"
      interruptions=$((interruptions + 1))
      n=$((n + 1))
    done
  done
  echo "kill_sweep ($files): $state: $interruptions calls interrupted with EINTR, each made again or reported"
done

if [ "$files" != named ] && [ "$(id -u)" = 0 ] && command -v unshare >/dev/null; then
  cd /
  # A private mount namespace keeps the tmpfs from reaching the rest of the
  # machine. Inside a chroot, whose root is no mount point, none can be
  # made: the named pass is then left out, and says so.
  if unshare -m --propagation private true 2>/dev/null; then
    unshare -m --propagation private \
      sh -c 'mount -t tmpfs none /proc && exec sh "$@"' sh "$script" "$program" "$input" named
  else
    echo "kill_sweep: no private mount namespace here (a chroot?); the pass with /proc hidden is left out" >&2
  fi
fi
