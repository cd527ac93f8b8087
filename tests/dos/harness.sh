# shellcheck shell=sh
# The one harness of the DOS tests, sourced by tests/dos_end_to_end.sh
# (DOSBox), tests/qemu_dos_end_to_end.sh (FreeDOS and MS-DOS 4.00 in qemu),
# tests/dos/qemu_power_cuts.sh and the release's tests: the reports
# VANTO.COM prints, the batch lines that keep a run's ERRORLEVEL, one
# DOSBox session, one qemu boot, the small helper programs built from the
# GNU as sources beside this file, the disks, and the checks made from
# outside with mtools and fsck.fat, and the reading of tests/dos/cases.sh's
# table. POSIX sh: the release's tests run it under sh. harness_start
# names the scratch folder first.

crlf() { printf '%s\r\n' "$@"; }

# The texts VANTO prints, in the source tree that the sourcing script
# names as source_dir.
reports=${source_dir:?}/tests/data/reports.txt

# The scratch folder, made empty; the program under test, and the DOS
# folder that holds the helper programs.
harness_start() {  # scratch folder, [VANTO.COM, helpers' DOS folder, platform]
  work=$1 program=${2:-} helper_folder=${3:-} platform=${4:-}
  rm -rf "$work"
  mkdir -p "$work"
}
# The DOS path of helper program NAME.
helper() { echo "$helper_folder$1"; }

# --- What VANTO.COM prints. ---
# Text NAME of tests/data/reports.txt, its line ends as DOS writes them.
printed() {
  awk -v name="$1" '
    index($0, name " ") == 1 {
      text = substr($0, length(name) + 2)
      gsub(/\\n/, "\r\n", text)
      printf "%s", text
      found = 1
    }
    END { exit !found }' "$reports" || fail "no text $1 in $reports"
}
# The report of a run whose outcome is NAME there.
outcome_report() { printed banner && printed "$1" && crlf ""; }
# The report of an exit status; 74r is the read failure's, 70cpu an older
# processor's, a stopped run (130) reports nothing, and 130echoed is the
# "^C" that MS-DOS 4.00 itself writes to a redirected standard output.
report_for() {
  case $1 in
    0) outcome_report built ;;
    66) outcome_report input_not_found ;;
    70) printed not_enough_memory && crlf "" ;;
    70cpu) printed older_processor && crlf "" ;;
    73) outcome_report output_not_created ;;
    74) outcome_report output_unwritable ;;
    74r) outcome_report input_unreadable ;;
    130) : ;;
    130echoed) crlf "^C" ;;
  esac
}
# Writes $work/report.<name> for every report.
write_reports() {
  for _report in 0 66 70 70cpu 73 74 74r 130 130echoed; do
    report_for "$_report" >"$work/report.$_report"
  done
}

# The files a run's TRS80.ROM is compared with: the sample's image, the
# image of an empty input, and earlier ROMs of 7 bytes, of the image's
# length and of 16 KiB.
write_roms() {  # source dir
  cp "$1/sample/MODELA.III" "$work/sample.iii"
  cp "$1/tests/data/sample.rom" "$work/rom.new"
  head -c 14336 /dev/zero >"$work/rom.blank"
  printf '\257\062\133\100' | dd of="$work/rom.blank" bs=1 seek=1 conv=notrunc 2>/dev/null
  printf 'old ROM' >"$work/rom.old"
  head -c 14336 /dev/zero | tr '\0' 'o' >"$work/rom.whole"
  head -c 16384 /dev/zero | tr '\0' 'l' >"$work/rom.long"
  : >"$work/rom.empty"
  # What a failed rewrite leaves where the length cannot be set back
  # (DOSBox's FAT driver): the earlier 7 bytes, then zeros as far as the
  # rewrite reached, here their cluster and the 4096 bytes left free.
  head -c 4608 /dev/zero >"$work/rom.old_zeroed"
  printf 'old ROM' | dd of="$work/rom.old_zeroed" conv=notrunc 2>/dev/null
}

# --- A case: its place and settings, which its setup may change. ---
# The place is a folder: on this machine (place_image empty, place_folder
# its path), or on the disk image place_image (place_folder its path
# there, empty for the root). Setups may make it a floppy of its own.
case_begin() {  # key, image or "", folder
  case_key=$1 place_image=$2 place_folder=$3
  case_arguments='' case_launcher='' case_program_folder=TOOLS case_empty_environment=''
  [ -n "$place_image" ] || mkdir -p "$place_folder"
}
# PATH of the place as mtools names it on place_image.
place_path() { echo "::/${place_folder:+$place_folder/}$1"; }
add_file() {  # kind, path in the place
  if [ -z "$place_image" ]; then
    mkdir -p "$(dirname "$place_folder/$2")"
    cp "$(local_file "$1")" "$place_folder/$2"
  else
    put "$(local_file "$1")" "$place_image" "${place_folder:+$place_folder/}$2"
  fi
}
add_folder() {  # path in the place
  if [ -z "$place_image" ]; then
    mkdir -p "$place_folder/$1"
  else
    make_folders "$place_image" "${place_folder:+$place_folder/}$1"
  fi
}
set_attributes() {  # path, mattrib's flags (a place on a disk image)
  _path=$1
  shift
  mattrib -i "$place_image" "$@" "$(place_path "$_path")"
}
# The case's place becomes a 1.44 MB floppy of its own, KEY.img.
floppy() {
  place_image=$work/$case_key.img place_folder=''
  mformat -C -i "$place_image" -f 1440 ::
  [ "$platform" != msdos4 ] || msdos4_boot_record "$place_image" 0
}
# Leaves BYTES free on the floppy: a file takes the rest.
fill_to() {  # bytes
  _free=$(free_bytes "$place_image")
  head -c $((_free - $1)) /dev/zero >"$work/FILLER"
  mcopy -i "$place_image" "$work/FILLER" ::/FILLER
}
# Takes every free entry of the floppy's root directory (224 on a
# 1.44 MB floppy) with empty files, in one copy that stops when it is full.
fill_root() {
  if [ ! -d "$work/fillers" ]; then
    mkdir "$work/fillers"
    for _entry in $(seq 1 230); do : >"$work/fillers/E$_entry"; done
  fi
  mcopy -i "$place_image" "$work/fillers"/* ::/ 2>/dev/null || true
  if mcopy -i "$place_image" "$work/rom.empty" ::/NOT_FULL 2>/dev/null; then
    echo "the root directory of $place_image is not full" >&2
    exit 1
  fi
}
# Batch lines before the case's run, and after it.
before() { crlf "$@" >>"$work/$case_key.before"; }
after() { crlf "$@" >>"$work/$case_key.after"; }
place_get() {  # path, local copy
  if [ -n "$place_image" ]; then
    get "$place_image" "${place_folder:+$place_folder/}$1" "$2"
  elif [ -f "$place_folder/$1" ]; then
    cp "$place_folder/$1" "$2"
  else
    rm -f "$2"
  fi
}
place_names() {
  if [ -n "$place_image" ]; then
    names_in "$place_image" "$place_folder"
  else
    names_in_folder "$place_folder"
  fi
}
place_attributes() { attributes_of "$place_image" "${place_folder:+$place_folder/}$1"; }
set_arguments() { case_arguments=$1; }
set_launcher() { case_launcher=$1; }
set_program_folder() { case_program_folder=$1; }
set_empty_environment() { case_empty_environment=yes; }
# The local file of kind KIND: the program, the input (the sample), or
# one of write_roms's.
local_file() {  # kind
  case $1 in
    program) echo "$program" ;;
    input) echo "$work/sample.iii" ;;
    *) echo "$work/rom.$1" ;;
  esac
}
# The line that starts the program of a case whose place's root is ROOT
# (a DOS path ending in a backslash), its report going to REPORT (a DOS
# path); with the empty environment, the lines before it that unset the
# variables.
run_lines() {  # root, report
  [ -z "$case_empty_environment" ] || crlf "SET PATH=" "SET PROMPT=" "SET COMSPEC="
  crlf "$case_launcher$1${case_program_folder:+$case_program_folder\\}VANTO.COM$case_arguments > $2"
}
# The lines after the run's ERRORLEVEL is kept: the shell's folder
# SHELL_FOLDER (ending in a backslash) as PATH and COMSPEC again.
restore_lines() {  # shell folder
  [ -z "$case_empty_environment" ] || crlf "SET COMSPEC=$1COMMAND.COM" "SET PATH=$1"
}

# --- Failures. ---
failures=0
# Counts a failure of $case_name (the case being checked).
fail() {
  echo "FAIL ${case_name:+$case_name: }$*" >&2
  failures=$((failures + 1))
}

# The batch lines that keep run KEY's ERRORLEVEL in FOLDER\KEY.ERR (a DOS
# path): one label a level, since a line's redirection is opened before
# its IF is weighed.
record_errorlevel() {  # key, folder
  crlf "IF ERRORLEVEL 131 GOTO L$1X" "IF ERRORLEVEL 130 GOTO L$1_130" \
    "IF ERRORLEVEL 75 GOTO L$1X" "IF ERRORLEVEL 74 GOTO L$1_74" \
    "IF ERRORLEVEL 73 GOTO L$1_73" "IF ERRORLEVEL 71 GOTO L$1X" \
    "IF ERRORLEVEL 70 GOTO L$1_70" "IF ERRORLEVEL 67 GOTO L$1X" \
    "IF ERRORLEVEL 66 GOTO L$1_66" "IF ERRORLEVEL 1 GOTO L$1X" \
    "ECHO 0 > $2\\$1.ERR" "GOTO L$1E"
  for _level in 130 74 73 70 66; do
    crlf ":L$1_$_level" "ECHO $_level > $2\\$1.ERR" "GOTO L$1E"
  done
  crlf ":L$1X" "ECHO other > $2\\$1.ERR" ":L$1E"
}

# Copies PATH of the disk IMAGE (as mtools names it: a file, or
# file@@offset) to LOCAL; a missing file leaves LOCAL absent.
get() {  # image, path, local copy
  rm -f "$3"
  mcopy -n -i "$1" "::/$2" "$3" 2>/dev/null || rm -f "$3"
}

# A run's ERRORLEVEL (ERR) and report (TXT), kept as local files: the
# status and the report it must have, or a failure.
expect_run() {  # ERR file, TXT file, status, report name
  if [ ! -f "$1" ]; then
    fail "did not run"
    return
  fi
  _level=$(tr -d ' \r\n' <"$1")
  [ "$_level" = "$3" ] || fail "ERRORLEVEL $_level, not $3"
  cmp -s "$2" "$work/report.$4" ||
    fail "reported $(od -c "$2" 2>/dev/null | head -n 12)"
}

# --- DOSBox. ---
# DOSBox keeps a host path in a buffer of fixed size, which a deep build
# folder overflows: it is given every path under $work through a short
# link to $work, in a private folder under /tmp that its session removes.
# dosbox_link makes the link, $dosbox_work, before any path is written
# for DOSBox.
dosbox_link() {
  dosbox_work=$(mktemp -d /tmp/vanto-dosbox.XXXXXX)/w
  ln -s "$work" "$dosbox_work"
}
# The name DOSBox is given for PATH, a path under $work.
dosbox_path() { echo "$dosbox_work${1#"$work"}"; }

# Runs FOLDER\RUN.BAT in one DOSBox session (a 386, the normal core, no
# sound, no window) with FOLDER (under $work) mounted as DRIVE and current,
# for at most SECONDS; its configuration and output are kept in $work.
# When DOSBox fails, its output goes to standard error and the script ends.
dosbox_session() {  # drive, folder, seconds
  cat >"$work/dosbox.conf" <<'CONF'
[cpu]
core=normal
cputype=386
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[dos]
keyboardlayout=auto
CONF
  _dosbox_status=0
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout "$3" \
    dosbox -conf "$(dosbox_path "$work/dosbox.conf")" \
    -c "MOUNT $1 \"$(dosbox_path "$2")\"" -c "$1:" \
    -c "$1:\\RUN.BAT" -c "EXIT" >"$work/dosbox.log" 2>&1 || _dosbox_status=$?
  rm -rf "${dosbox_work%/w}"
  [ "$_dosbox_status" -eq 0 ] ||
    { echo "dosbox failed; its output:" >&2; cat "$work/dosbox.log" >&2; exit 1; }
}

# --- qemu. ---
# One boot, with one set of options: 4 MB, the boot floppy BOOT as A:
# (in a snapshot: what the machine writes there is lost), the floppy B:
# ("-" for none; "readonly" write-protects it), and the hard disks given
# (C:, D:, ...), each opened with cache=writethrough, so that what the
# machine wrote is in the image when qemu ends. Port E9H goes to DEBUG,
# qemu's monitor listens on DEBUG.qmp, its own output goes to DEBUG.qemu.
# A Unix socket's path is bounded (108 bytes), a build folder's is not: the
# monitor's socket lives in a short private folder under /tmp for the
# boot, and DEBUG.qmp is a link to it; whoever connects to it takes the
# short name the link holds (monitor_socket), as connect() is bounded too.
# -icount keeps the emulated machine's time its own, which stops the BIOS
# from hanging now and then before DOS starts when boots run side by side;
# at 128 ns an instruction, its waits take fewer of them. Prints qemu's
# exit status: 1 after POWEROFF.COM, 33 after CUT.COM's cut, 124 when hung
# past SECONDS.
qemu_boot() {  # seconds, boot floppy, debug file, floppy B: or -, readonly or -, hard disks
  _seconds=$1 _boot=$2 _debug=$3 _b=$4 _b_readonly=$5
  shift 5
  _index=0
  for _disk in "$@"; do
    set -- "$@" -drive "file=$_disk,if=ide,index=$_index,format=raw,cache=writethrough"
    _index=$((_index + 1))
    shift
  done
  if [ "$_b" != - ]; then
    _b_drive="file=$_b,if=floppy,index=1,format=raw,cache=writethrough"
    [ "$_b_readonly" != readonly ] || _b_drive=$_b_drive,readonly=on
    set -- -drive "$_b_drive" "$@"
  fi
  : >"$_debug"
  _monitor=$(mktemp -d /tmp/vanto-qmp.XXXXXX)
  ln -sfn "$_monitor/qmp" "$_debug.qmp"
  _status=0
  timeout "$_seconds" qemu-system-i386 -m 4 -display none -no-reboot \
    -icount shift=7,sleep=off \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
    -debugcon "file:$_debug" -qmp "unix:$_monitor/qmp,server=on,wait=off" \
    -drive "file=$_boot,if=floppy,index=0,format=raw,snapshot=on" \
    "$@" -boot a >"$_debug.qemu" 2>&1 || _status=$?
  rm -rf "$_monitor" "$_debug.qmp"
  echo "$_status"
}

# The short name of the monitor's socket that the link SOCKET leads to.
monitor_socket() {  # socket
  readlink "$1" || echo "$1"
}

# The text screen of the machine whose monitor listens on SOCKET: what a
# hung boot shows.
screen_text() {  # socket
  printf '%s\n' '{"execute":"qmp_capabilities"}' \
    '{"execute":"human-monitor-command","arguments":{"command-line":"xp /4000bx 0xb8000"}}' |
    timeout 10 socat - "UNIX-CONNECT:$(monitor_socket "$1")" 2>/dev/null |
    grep -o '0x[0-9a-f][0-9a-f]' | awk '
      # Each character cell is a character and its colours.
      NR % 2 == 1 {
        digits = "0123456789abcdef"
        code = 16 * index(digits, substr($0, 3, 1)) + index(digits, substr($0, 4, 1)) - 17
        printf "%c", (code < 32 || code > 126) ? 32 : code
      }' | fold -w 80 | sed 's/ *$//' | grep -v '^$' || true
}

# Presses KEYS (qcodes) through the monitor at SOCKET.
press_keys() {  # socket, keys
  _socket=$1
  shift
  _keys=
  for _key in "$@"; do
    _keys="$_keys${_keys:+,}{\"type\":\"qcode\",\"data\":\"$_key\"}"
  done
  {
    echo '{"execute":"qmp_capabilities"}'
    echo "{\"execute\":\"send-key\",\"arguments\":{\"keys\":[$_keys]}}"
    sleep 1
  } | timeout 10 socat - "UNIX-CONNECT:$(monitor_socket "$_socket")" >"$_socket.log" 2>&1
}

# --- Helper programs. ---
# Builds tests/dos/NAME.s of SOURCE_DIR into the .COM program OUTPUT.
build_helper() {  # name, source dir, output
  as --32 -I "$2/tests/dos" "$2/tests/dos/$1.s" -o "$3.o"
  ld -m elf_i386 -Ttext=0x100 --oformat binary -e _start -o "$3" "$3.o"
  rm -f "$3.o"
}

# --- Disks. ---
# Gives the boot record at byte OFFSET of IMAGE the OEM name of MS-DOS
# 4.00's own: its IO.SYS reads a drive whose boot record carries another
# name (mformat's) with a BPB it works out itself, wrongly.
msdos4_boot_record() {  # image, offset
  printf 'MSDOS4.0' | dd of="$1" bs=1 seek=$(($2 + 3)) conv=notrunc status=none
}

# A copy of KERNEL's boot floppy FLOPPY at IMAGE with the given programs
# on it; MS-DOS 4.00's gains the files, buffers and shell of FreeDOS's
# CONFIG.SYS, which its floppy lacks.
boot_floppy() {  # kernel, floppy, image, programs
  _kernel=$1
  cp "$2" "$3"
  chmod u+w "$3"
  _image=$3
  shift 3
  mcopy -o -i "$_image" "$@" ::/
  if [ "$_kernel" = msdos4 ]; then
    crlf "FILES=20" "BUFFERS=20" "SHELL=A:\\COMMAND.COM A:\\ /E:512 /P" \
      >"$work/CONFIG.SYS"
    mcopy -o -i "$_image" "$work/CONFIG.SYS" ::/CONFIG.SYS
  fi
}

# A hard disk IMAGE of 8 MB for KERNEL: one FAT16 partition (type 06) from
# sector 63, whose root directory takes ROOT_SECTORS sectors of 16 entries
# each; with "fat12", a disk of 2 MB with a FAT12 partition (type 01) of
# clusters of one sector, as a floppy's.
partition_offset=32256
hard_disk() {  # kernel, image, root sectors, [fat12]
  _megabytes=8 _type=06 _cluster=2
  [ "${4:-}" != fat12 ] || { _megabytes=2 _type=01 _cluster=1; }
  rm -f "$2"
  truncate -s ${_megabytes}M "$2"
  echo "start=63, type=$_type" | sfdisk -q "$2"
  mformat -i "$2@@$partition_offset" -T $((_megabytes * 2048 - 63)) -h 16 \
    -s 63 -H 63 -c "$_cluster" -r "$3" ::
  [ "$1" != msdos4 ] || msdos4_boot_record "$2" "$partition_offset"
}

# Makes folder PATH on IMAGE and the folders it is in, where missing.
make_folders() {  # image, path
  _made=
  for _part in $(echo "$2" | tr '/' ' '); do
    _made=$_made${_made:+/}$_part
    mmd -i "$1" "::/$_made" 2>/dev/null || true
  done
}
# Copies the local FILE to PATH on IMAGE, making its folders.
put() {  # local file, image, path
  case $3 in */*) make_folders "$2" "${3%/*}" ;; esac
  mcopy -o -i "$2" "$1" "::/$3"
}

# The bytes free on the disk IMAGE: "1 456 640 bytes free", the digits in
# groups of three.
free_bytes() {  # image
  mdir -i "$1" ::/ | sed -n 's/^ *\([0-9][0-9 ]*\) bytes free.*/\1/p' | tr -d ' '
}

# The names under FOLDER of the disk IMAGE, hidden and system files and
# folders too, each as a path from FOLDER, sorted, on one line.
names_in() {  # image, folder
  mdir -/ -a -b -i "$1" "::/$2" 2>/dev/null | sed "s|^::/${2:+$2/}||" |
    LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}
# The names in FOLDER itself, no deeper.
names_here() {  # image, folder
  mdir -a -b -i "$1" "::/$2" 2>/dev/null | sed "s|^::/${2:+$2/}||" |
    LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}
# What names_in gives of a folder on this machine.
names_in_folder() {  # folder
  (cd "$1" && find . -mindepth 1 \( -type d -printf '%P/\n' \) -o -printf '%P\n' |
    LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
}
# NAMES as names_in gives them.
sorted_names() {
  printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}
# The attributes of PATH on IMAGE, mattrib's letters run together: "AHS".
attributes_of() {  # image, path
  mattrib -i "$1" "::/$2" | sed 's/::\/.*//' | tr -d ' '
}

# fsck.fat -n on the FAT of IMAGE (a floppy, or with "partition" the
# first partition of a hard disk): clean, or with no more than what
# TOLERATED names: lost_clusters, what a cut leaves (a chain allocated in
# the FAT that no directory entry reached), or dosbox_cluster, what
# DOSBox's FAT driver leaves: a file whose length ends a cluster was given
# one more cluster (whichever program writes it), and mtools reads past
# that only unchecked.
fsck_clean() {  # image, label, floppy or partition, [tolerated]
  case ${4:-} in
    lost_clusters) _tolerated='^Reclaimed [0-9]+ unused clusters? \([0-9]+ bytes\)( in [0-9]+ chains?)?\.$' ;;
    dosbox_cluster) _tolerated='^/.*$|File size is [0-9]+ bytes, cluster chain length is > [0-9]+ bytes|Truncating file to [0-9]+ bytes' ;;
    *) _tolerated='' ;;
  esac
  _part=$(mktemp "$work/fsck.XXXXXX")
  if [ "$3" = floppy ]; then
    cp "$1" "$_part"
  else
    dd if="$1" of="$_part" bs=512 skip=63 status=none
  fi
  if ! _log=$(fsck.fat -n "$_part" 2>&1) &&
    printf '%s\n' "$_log" |
    grep -v -E "^\$|^fsck\\.fat |^Leaving filesystem unchanged\\.\$|: [0-9]+ files, [0-9]+/[0-9]+ clusters\$${_tolerated:+|$_tolerated}" |
    grep -q .; then
    fail "$2: fsck.fat: $(printf '%s' "$_log" | tr '\n' '|')"
  fi
  rm -f "$_part"
}

# --- Reading tests/dos/cases.sh's table. ---
# The value of difference KEY for PLATFORM in DIFFERENCES, or DEFAULT.
difference() {  # differences, platform, key, default
  _value=$4
  for _token in $1; do
    case $_token in
      "$2:$3="*) _value=${_token#"$2:$3="} ;;
      "qemu:$3="*) [ "$2" = dosbox ] || _value=${_token#"qemu:$3="} ;;
    esac
  done
  echo "$_value"
}
# Whether a row with DIFFERENCES runs on PLATFORM.
runs_on() {  # differences, platform
  for _token in $1; do
    case $_token in
      on=qemu) [ "$2" != dosbox ] || return 1 ;;
      on=*) [ "$_token" = "on=$2" ] || return 1 ;;
    esac
  done
  return 0
}
has_token() {  # differences, token
  case " $1 " in *" $2 "*) return 0 ;; esac
  return 1
}

# Checks case KEY, in its place, against its row, on PLATFORM. The
# runner gives out_files KEY: its ERRORLEVEL and report as $work/KEY.err
# and $work/KEY.txt.
check_row() {  # key, platform, status, report, files, names, differences
  out_files "$1"
  expect_run "$work/$1.err" "$work/$1.txt" "$(difference "$7" "$2" status "$3")" \
    "$(difference "$7" "$2" report "$4")"
  _files=$5
  _changed=$(difference "$7" "$2" files "")
  if [ -n "$_changed" ]; then  # in place of the pair for its path
    _kept=
    for _pair in $_files; do
      [ "${_pair%%=*}" = "${_changed%%=*}" ] || _kept="$_kept $_pair"
    done
    _files="$_kept $_changed"
  fi
  for _pair in $_files; do
    _path=${_pair%%=*} _kind=${_pair#*=}
    _attributes=
    case $_kind in *@*) _attributes=${_kind#*@} _kind=${_kind%@*} ;; esac
    place_get "$_path" "$work/check.bin"
    if [ "$_kind" = absent ]; then
      [ ! -e "$work/check.bin" ] || fail "$_path is there"
    elif [ ! -f "$work/check.bin" ]; then
      fail "no $_path"
    elif ! cmp -s "$work/check.bin" "$work/rom.$_kind"; then
      fail "$_path is not $_kind ($(wc -c <"$work/check.bin") bytes)"
    fi
    if [ -n "$_attributes" ]; then
      _now=$(place_attributes "$_path")
      [ "$_now" = "$_attributes" ] || fail "$_path has attributes '$_now', not '$_attributes'"
    fi
  done
  _names=$6
  [ "$_names" != "=" ] || _names=$(cat "$work/$1.names")
  _left=$(place_names)
  [ "$_left" = "$_names" ] || fail "the names left are $_left"
}
