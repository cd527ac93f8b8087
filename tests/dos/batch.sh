# What the DOS stages share, sourced by tests/dos_end_to_end.sh (DOSBox),
# tests/qemu_dos_end_to_end.sh (FreeDOS and MS-DOS 4.00 in qemu) and the
# release's tests: the reports VANTO.COM must print, the batch lines that
# keep a run's ERRORLEVEL (IF ERRORLEVEL lines, which every COMMAND.COM
# knows), one DOSBox session, the small helper programs built from the GNU
# as sources beside this file, and what MS-DOS 4.00 needs of a disk.

crlf() { printf '%s\r\n' "$@"; }

banner() {
  crlf "" "VANTO v1.00 by the VANTO authors" \
    "Utility to make ROM image from MODELA/III file." \
    "Copyright (c) 2026 the VANTO authors. MIT License."
}
failure_report() {  # the verb (locate, create, read or write), the file
  banner
  crlf "" "System was unable to $1 $2 to make ROM image. Program terminated" ""
}
# The report of an exit status; 74r is the read failure's, 70cpu an older
# processor's, and a stopped run (130) reports nothing.
report_for() {
  case $1 in
    0) banner && crlf "" "ROM image sucessfully built. TRS80.ROM created." ;;
    66) failure_report locate MODELA/III ;;
    70) crlf "Not enough memory to make ROM image. Program terminated" ;;
    70cpu) crlf "A 386 is needed to make ROM image. Program terminated" ;;
    73) failure_report create TRS80.ROM ;;
    74) failure_report write TRS80.ROM ;;
    74r) failure_report read MODELA/III ;;
    130) : ;;
  esac
}
# Writes DIR/report.<status> for every status.
write_reports() {
  for status in 0 66 70 70cpu 73 74 74r 130; do
    report_for "$status" >"$1/report.$status"
  done
}

# The batch lines that keep case N's ERRORLEVEL in FOLDER\N.ERR (a DOS
# path): one label a level, since a line's redirection is opened before
# its IF is weighed. They end with the label L<N>E.
record_errorlevel() {
  _n=$1 _at=$2
  crlf "IF ERRORLEVEL 131 GOTO L${_n}X" "IF ERRORLEVEL 130 GOTO L${_n}_130" \
    "IF ERRORLEVEL 75 GOTO L${_n}X" "IF ERRORLEVEL 74 GOTO L${_n}_74" \
    "IF ERRORLEVEL 73 GOTO L${_n}_73" "IF ERRORLEVEL 71 GOTO L${_n}X" \
    "IF ERRORLEVEL 70 GOTO L${_n}_70" "IF ERRORLEVEL 67 GOTO L${_n}X" \
    "IF ERRORLEVEL 66 GOTO L${_n}_66" "IF ERRORLEVEL 1 GOTO L${_n}X" \
    "ECHO 0 > $_at\\$_n.ERR" "GOTO L${_n}E"
  for _level in 130 74 73 70 66; do
    crlf ":L${_n}_$_level" "ECHO $_level > $_at\\$_n.ERR" "GOTO L${_n}E"
  done
  crlf ":L${_n}X" "ECHO other > $_at\\$_n.ERR" ":L${_n}E"
}

# Runs FOLDER\RUN.BAT in one DOSBox session (a 386, the normal core, no
# sound, no window) with FOLDER mounted as DRIVE and current, for at most
# SECONDS; its configuration and output are kept in WORK. When DOSBox
# fails, its output goes to standard error and the script ends.
dosbox_batch() {  # work, drive, folder, seconds
  cat >"$1/dosbox.conf" <<'CONF'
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
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout "$4" \
    dosbox -conf "$1/dosbox.conf" -c "MOUNT $2 \"$3\"" -c "$2:" \
    -c "$2:\\RUN.BAT" -c "EXIT" >"$1/dosbox.log" 2>&1 ||
    { echo "dosbox failed; its output:" >&2; cat "$1/dosbox.log" >&2; exit 1; }
}

# Builds tests/dos/NAME.s of SOURCE_DIR into the .COM program OUTPUT.
build_helper() {
  as --32 -I "$2/tests/dos" "$2/tests/dos/$1.s" -o "$3.o"
  ld -m elf_i386 -Ttext=0x100 --oformat binary -e _start -o "$3" "$3.o"
  rm -f "$3.o"
}

# Gives the boot record at byte OFFSET of IMAGE the OEM name of MS-DOS
# 4.00's own: its IO.SYS reads a drive whose boot record carries another
# name (mformat's) with a BPB it works out itself, wrongly.
msdos4_boot_record() {
  printf 'MSDOS4.0' | dd of="$1" bs=1 seek=$(($2 + 3)) conv=notrunc status=none
}
