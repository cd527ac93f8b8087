#!/bin/sh
# Runs VANTO.COM under DOSBox (a 386, the normal core) as a DOS user would:
# copied into C:\TOOLS and started as C:\TOOLS\VANTO.COM with C:\ current.
# Each case gets its own folder, mounted as C: in turn, so that one DOSBox
# session runs a whole batch of cases; the files each case leaves are then
# checked here, with the report byte for byte and the ERRORLEVEL.
#   sh tests/dos_end_to_end.sh SESSION VANTO.COM SOURCE_DIR WORK_DIR [CORPUS]
# SESSION is one of: cases, dos2, faults, disk_images, memory, corpus.
set -eu

session=$1
program=$2
source_dir=$3
work=$4/$session
corpus=${5:-}

rm -rf "$work"
mkdir -p "$work/OUT" "$work/cases"
batch="$work/RUN.BAT"
: >"$batch"
failures=0
count=0

. "$source_dir/tests/dos/batch.sh"

# The image that an input without load blocks gives: zeros and the four
# fixed bytes at offsets 1 to 4.
blank_rom() {
  head -c 14336 /dev/zero >"$1"
  printf '\257\062\133\100' | dd of="$1" bs=1 seek=1 conv=notrunc 2>/dev/null
}

fail() {
  echo "FAIL $case_name: $*" >&2
  failures=$((failures + 1))
}

# Adds the batch lines that run the program in case folder $1 (mounted as
# DRIVE, with the program in \TOOLS) and record its ERRORLEVEL.
add_run() {
  n=$1 drive=$2 mount_line=$3 arguments=${4:-}
  {
    crlf "$mount_line" "$drive:" "CD \\"
    # With empty_environment set, the program starts with no variables.
    [ -n "${empty_environment:-}" ] &&
      crlf "SET PATH=" "SET COMSPEC=" "SET BLASTER="
    crlf "$drive:\\TOOLS\\VANTO.COM$arguments > D:\\OUT\\$n.TXT"
    [ -n "${empty_environment:-}" ] &&
      crlf "SET PATH=Z:\\" "SET COMSPEC=Z:\\COMMAND.COM"
    record_errorlevel "$n" 'D:\OUT'
    crlf "D:"
  } >>"$batch"
}

# A case on a mounted folder: sets $dir to its C:\ and $tools to C:\TOOLS.
new_folder_case() {
  count=$((count + 1))
  dir="$work/cases/$count"
  tools="$dir/TOOLS"
  mkdir -p "$tools"
  cp "$program" "$tools/VANTO.COM"
  eval "name_$count=\$1"
}
run_folder_case() {
  add_run "$count" C "MOUNT C \"$dir\"" "${1:-}"
  crlf "MOUNT -u C" >>"$batch"
}

expect_run() {  # case number, exit status, expected report file
  case_name=$(eval "echo \$name_$1")
  if [ ! -f "$work/OUT/$1.ERR" ]; then
    fail "did not run"
    return
  fi
  level=$(tr -d ' \r\n' <"$work/OUT/$1.ERR")
  [ "$level" = "$2" ] || fail "ERRORLEVEL $level, not $2"
  cmp -s "$work/OUT/$1.TXT" "$3" || fail "report differs: $(od -c "$work/OUT/$1.TXT" | head -n 20)"
}
expect_files() {  # folder, then the names it must hold, sorted
  folder=$1
  shift
  listing=$(cd "$folder" && ls | tr '\n' ' ')
  [ "$listing" = "$* " ] || fail "$folder holds $listing, not $*"
}
expect_same() {
  cmp -s "$1" "$2" || fail "$1 differs from $2"
}

run_dosbox() {
  crlf "EXIT" >>"$batch"
  dosbox_batch "$work" D "$work" 300
}

printf 'old ROM' >"$work/old.rom"
blank_rom "$work/blank.rom"
sample_rom="$source_dir/tests/data/sample.rom"
write_reports "$work"

case $session in
cases)
  new_folder_case "the sample"
  cp "$source_dir/sample/MODELA.III" "$tools/"
  run_folder_case
  new_folder_case "arguments are ignored"
  cp "$source_dir/sample/MODELA.III" "$tools/"
  run_folder_case " /? -O X.ROM"
  new_folder_case "an empty input"
  : >"$tools/MODELA.III"
  run_folder_case
  new_folder_case "the input absent"
  cp "$work/old.rom" "$tools/TRS80.ROM"
  cp "$source_dir/sample/MODELA.III" "$dir/"  # not beside the program
  run_folder_case
  new_folder_case "a directory named MODELA.III"
  mkdir "$tools/MODELA.III"
  run_folder_case
  new_folder_case "a directory named TRS80.ROM"
  cp "$source_dir/sample/MODELA.III" "$tools/"
  mkdir "$tools/TRS80.ROM"
  run_folder_case
  new_folder_case "an old TRS80.ROM is replaced"
  cp "$source_dir/sample/MODELA.III" "$tools/"
  cp "$work/old.rom" "$tools/TRS80.ROM"
  run_folder_case
  new_folder_case "no variables at all, started from a folder with its own files"
  cp "$source_dir/sample/MODELA.III" "$tools/"
  : >"$dir/MODELA.III"
  cp "$work/old.rom" "$dir/TRS80.ROM"
  empty_environment=yes
  run_folder_case
  empty_environment=
  run_dosbox

  expect_run 1 0 "$work/report.0"
  expect_same "$work/cases/1/TOOLS/TRS80.ROM" "$sample_rom"
  expect_files "$work/cases/1/TOOLS" MODELA.III TRS80.ROM VANTO.COM
  expect_files "$work/cases/1" TOOLS
  expect_run 2 0 "$work/report.0"
  expect_same "$work/cases/2/TOOLS/TRS80.ROM" "$sample_rom"
  expect_run 3 0 "$work/report.0"
  expect_same "$work/cases/3/TOOLS/TRS80.ROM" "$work/blank.rom"
  expect_run 4 66 "$work/report.66"
  expect_same "$work/cases/4/TOOLS/TRS80.ROM" "$work/old.rom"
  expect_files "$work/cases/4" MODELA.III TOOLS
  expect_run 5 66 "$work/report.66"
  expect_files "$work/cases/5/TOOLS" MODELA.III VANTO.COM
  expect_run 6 73 "$work/report.73"
  expect_files "$work/cases/6/TOOLS" MODELA.III TRS80.ROM VANTO.COM
  [ -d "$work/cases/6/TOOLS/TRS80.ROM" ] || fail "TRS80.ROM is no directory"
  expect_run 7 0 "$work/report.0"
  expect_same "$work/cases/7/TOOLS/TRS80.ROM" "$sample_rom"
  expect_files "$work/cases/7/TOOLS" MODELA.III TRS80.ROM VANTO.COM
  expect_run 8 0 "$work/report.0"
  expect_same "$work/cases/8/TOOLS/TRS80.ROM" "$sample_rom"
  expect_same "$work/cases/8/TRS80.ROM" "$work/old.rom"
  expect_files "$work/cases/8" MODELA.III TOOLS TRS80.ROM
  ;;

dos2)
  # DOS 2 tells a program nothing of its path: the names resolve against
  # the current directory.
  new_folder_case "DOS 2"
  cp "$source_dir/sample/MODELA.III" "$dir/"
  crlf "VER SET 2 0" >>"$batch"
  run_folder_case
  crlf "VER SET 5 0" >>"$batch"
  run_dosbox
  expect_run 1 0 "$work/report.0"
  expect_same "$work/cases/1/TRS80.ROM" "$sample_rom"
  expect_files "$work/cases/1" MODELA.III TOOLS TRS80.ROM
  expect_files "$work/cases/1/TOOLS" VANTO.COM
  ;;

faults)
  # FAULT.COM stays resident on int 21h and fails the calls that
  # FAULTSET.COM N chooses (see tests/dos/fault.s); DOSBox's own DOS is
  # reached through int 21h as well, so the hook sees every call.
  build_helper fault "$source_dir" "$work/FAULT.COM"
  build_helper faultset "$source_dir" "$work/FAULTSET.COM"
  crlf "D:\\FAULT.COM" >>"$batch"
  fault_case() {  # name, mode
    new_folder_case "$1"
    cp "$source_dir/sample/MODELA.III" "$tools/"
    cp "$work/old.rom" "$tools/TRS80.ROM"
    crlf "D:\\FAULTSET.COM $2" >>"$batch"
    run_folder_case
    crlf "D:\\FAULTSET.COM 0" >>"$batch"
  }
  fault_case "a rename refused" 1
  fault_case "deletes refused" 2
  fault_case "no room for a second copy" 3
  fault_case "a close that fails and leaves the file open" 4
  fault_case "a read error" 5
  # DOS 2.0 as its dispatcher answers: no path of its own, so the files
  # are those of the current directory, and no AH=5BH.
  new_folder_case "DOS 2.0 imitated"
  cp "$source_dir/sample/MODELA.III" "$dir/"
  cp "$work/old.rom" "$dir/TRS80.ROM"
  crlf "D:\\FAULTSET.COM 6" >>"$batch"
  run_folder_case
  crlf "D:\\FAULTSET.COM 0" >>"$batch"
  # Renames refused: a 16 KiB ROM is rewritten in place and cut.
  fault_case "a 16 KiB ROM, renames refused" 1
  head -c 16384 /dev/zero | tr '\0' 'l' >"$tools/TRS80.ROM"
  # What a run cut off between its renames left: the earlier ROM is put
  # back first, and then replaced; stray new files go, a user's file stays.
  new_folder_case "an orphaned backup and no ROM"
  cp "$source_dir/sample/MODELA.III" "$tools/"
  cp "$work/old.rom" "$tools/VANTO000.OLD"
  printf 'cut' >"$tools/VANTO000.NEW"
  run_folder_case
  new_folder_case "an orphaned backup beside the ROM"
  cp "$source_dir/sample/MODELA.III" "$tools/"
  cp "$work/old.rom" "$tools/TRS80.ROM"
  cp "$work/old.rom" "$tools/VANTO003.OLD"
  printf 'cut' >"$tools/VANTO012.NEW"
  printf 'mine' >"$tools/VANTOABC.NEW"
  run_folder_case
  run_dosbox

  tools_of() { echo "$work/cases/$1/TOOLS"; }
  # A refused rename is written in place instead.
  expect_run 1 0 "$work/report.0"
  expect_same "$(tools_of 1)/TRS80.ROM" "$sample_rom"
  expect_files "$(tools_of 1)" MODELA.III TRS80.ROM VANTO.COM
  # Where nothing can be deleted, the earlier ROM stays under the backup name.
  expect_run 2 0 "$work/report.0"
  expect_same "$(tools_of 2)/TRS80.ROM" "$sample_rom"
  expect_same "$(tools_of 2)/VANTO000.OLD" "$work/old.rom"
  expect_files "$(tools_of 2)" MODELA.III TRS80.ROM VANTO.COM VANTO000.OLD
  # No room for the new file: TRS80.ROM is rewritten in place.
  expect_run 3 0 "$work/report.0"
  expect_same "$(tools_of 3)/TRS80.ROM" "$sample_rom"
  expect_files "$(tools_of 3)" MODELA.III TRS80.ROM VANTO.COM
  for n in 4 5; do
    report=74
    [ "$n" = 5 ] && report=74r
    expect_run "$n" 74 "$work/report.$report"
    expect_same "$(tools_of "$n")/TRS80.ROM" "$work/old.rom"
    expect_files "$(tools_of "$n")" MODELA.III TRS80.ROM VANTO.COM
  done
  expect_run 6 0 "$work/report.0"
  expect_same "$work/cases/6/TRS80.ROM" "$sample_rom"
  expect_files "$work/cases/6" MODELA.III TOOLS TRS80.ROM
  expect_files "$(tools_of 6)" VANTO.COM
  for n in 7 8 9; do
    expect_run "$n" 0 "$work/report.0"
    expect_same "$(tools_of "$n")/TRS80.ROM" "$sample_rom"
  done
  expect_files "$(tools_of 7)" MODELA.III TRS80.ROM VANTO.COM
  expect_files "$(tools_of 8)" MODELA.III TRS80.ROM VANTO.COM
  expect_files "$(tools_of 9)" MODELA.III TRS80.ROM VANTO.COM VANTOABC.NEW
  ;;

disk_images)
  # 160 KB floppies (FAT12), through DOSBox's own FAT driver.
  make_floppy() {  # image, then files for \TOOLS
    image=$1
    shift
    mformat -C -i "$image" -f 160 ::
    mmd -i "$image" ::/TOOLS
    for file in "$@"; do mcopy -i "$image" "$file" "::/TOOLS/"; done
  }
  free_bytes() {
    # "160 256 bytes free": the digits come in groups of three.
    mdir -i "$1" ::/ | sed -n 's/^ *\([0-9][0-9 ]*\) bytes free.*/\1/p' |
      tr -d ' '
  }
  fill_to() {  # image, bytes to leave free
    free=$(free_bytes "$1")
    filler_size=$((${free:-0} - $2))
    if [ "$filler_size" -le 0 ]; then
      echo "cannot tell the free space of $1" >&2
      exit 1
    fi
    head -c "$filler_size" /dev/zero >"$work/FILLER.BIN"
    mcopy -i "$1" "$work/FILLER.BIN" ::/
  }
  # DOSBox's FAT driver gives a file whose length ends a cluster one more
  # cluster (TRS80.ROM, whichever program writes it): fsck.fat's note of
  # that is no fault of the run, and mtools reads past it only unchecked.
  expect_clean_fat() {  # image
    fsck.fat -n "$1" >"$work/fsck.txt" 2>&1 || true
    faults=$(grep -v -e '^fsck\.fat ' -e '^/.*TRS80\.ROM$' -e '^$' \
      -e 'File size is [0-9]* bytes, cluster chain length is > [0-9]* bytes' \
      -e 'Truncating file to [0-9]* bytes' -e '^Leaving filesystem unchanged' \
      -e ' files, [0-9]*/[0-9]* clusters$' "$work/fsck.txt" || true)
    [ -z "$faults" ] || fail "fsck.fat: $(cat "$work/fsck.txt")"
  }
  export MTOOLS_SKIP_CHECK=1
  cp "$program" "$work/VANTO.COM"
  cp "$source_dir/sample/MODELA.III" "$work/MODELA.III"
  cp "$work/old.rom" "$work/TRS80.ROM"

  # Runs VANTO.COM in folder $3 (empty for the root, else ending in a
  # backslash) for case $1 on floppy image $2.
  add_image_run() {
    {
      crlf "IMGMOUNT A \"$2\" -t floppy" "A:" "CD \\" \
        "A:\\$3VANTO.COM > D:\\OUT\\$1.TXT"
      record_errorlevel "$1" 'D:\OUT'
      crlf "D:" "MOUNT -u A"
    } >>"$batch"
  }

  # An earlier ROM of the image's size, to be rewritten where it is.
  mkdir -p "$work/whole"
  head -c 14336 /dev/zero | tr '\0' 'o' >"$work/whole/TRS80.ROM"

  count=1 && name_1="room to rewrite TRS80.ROM, none for a second copy"
  make_floppy "$work/full.img" "$work/VANTO.COM" "$work/MODELA.III" \
    "$work/whole/TRS80.ROM"
  fill_to "$work/full.img" 4096
  add_run 1 A "IMGMOUNT A \"$work/full.img\" -t floppy"
  crlf "MOUNT -u A" >>"$batch"

  count=2 && name_2="a read-only TRS80.ROM"
  make_floppy "$work/ro.img" "$work/VANTO.COM" "$work/MODELA.III" \
    "$work/TRS80.ROM"
  mattrib -i "$work/ro.img" +r ::/TOOLS/TRS80.ROM
  add_run 2 A "IMGMOUNT A \"$work/ro.img\" -t floppy"
  crlf "MOUNT -u A" >>"$batch"

  count=3 && name_3="an old TRS80.ROM replaced on a floppy"
  make_floppy "$work/ok.img" "$work/VANTO.COM" "$work/MODELA.III" \
    "$work/TRS80.ROM"
  add_run 3 A "IMGMOUNT A \"$work/ok.img\" -t floppy"
  crlf "MOUNT -u A" >>"$batch"

  count=4 && name_4="a new TRS80.ROM on a floppy"
  make_floppy "$work/new.img" "$work/VANTO.COM" "$work/MODELA.III"
  add_run 4 A "IMGMOUNT A \"$work/new.img\" -t floppy"
  crlf "MOUNT -u A" >>"$batch"

  count=5 && name_5="one free cluster"
  make_floppy "$work/cluster.img" "$work/VANTO.COM" "$work/MODELA.III" \
    "$work/whole/TRS80.ROM"
  fill_to "$work/cluster.img" 512
  add_run 5 A "IMGMOUNT A \"$work/cluster.img\" -t floppy"
  crlf "MOUNT -u A" >>"$batch"

  # A root directory with no free entry: no new file, so TRS80.ROM is
  # rewritten in place right after it was read, which DOSBox's FAT driver
  # tears unless the file is opened anew in between.
  count=6 && name_6="a full root directory"
  mformat -C -i "$work/root.img" -f 160 ::
  for file in "$work/VANTO.COM" "$work/MODELA.III" "$work/whole/TRS80.ROM"; do
    mcopy -i "$work/root.img" "$file" ::/
  done
  : >"$work/EMPTY"
  entry=0
  while mcopy -i "$work/root.img" "$work/EMPTY" "::/E$entry" 2>/dev/null; do
    entry=$((entry + 1))
  done
  add_image_run 6 "$work/root.img" ""

  # Hidden and system attributes stay with TRS80.ROM.
  mformat -C -i "$work/attr.img" -f 360 ::
  n=6
  for folder in H S SH; do
    n=$((n + 1))
    count=$n && eval "name_$n=\"attributes $folder\""
    mmd -i "$work/attr.img" "::/$folder"
    for file in "$work/VANTO.COM" "$work/MODELA.III" "$work/TRS80.ROM"; do
      mcopy -i "$work/attr.img" "$file" "::/$folder/"
    done
    mattrib -i "$work/attr.img" -a "::/$folder/TRS80.ROM"
    case $folder in *H*) mattrib -i "$work/attr.img" +h "::/$folder/TRS80.ROM" ;; esac
    case $folder in *S*) mattrib -i "$work/attr.img" +s "::/$folder/TRS80.ROM" ;; esac
    add_image_run "$n" "$work/attr.img" "$folder\\"
  done
  attributes_before=$(mattrib -i "$work/attr.img" ::/H/TRS80.ROM \
    ::/S/TRS80.ROM ::/SH/TRS80.ROM)

  # In place, a longer earlier ROM must be cut to the image's length, which
  # DOSBox's FAT driver cannot do (a write of no bytes leaves the length):
  # the rewrite fails and the earlier ROM stays whole, never torn.
  count=10 && name_10="a 16 KiB ROM and a full root directory"
  mformat -C -i "$work/long.img" -f 160 ::
  head -c 16384 /dev/zero | tr '\0' 'l' >"$work/whole/LONG.ROM"
  mcopy -i "$work/long.img" "$work/VANTO.COM" "$work/MODELA.III" ::/
  mcopy -i "$work/long.img" "$work/whole/LONG.ROM" ::/TRS80.ROM
  entry=0
  while mcopy -i "$work/long.img" "$work/EMPTY" "::/E$entry" 2>/dev/null; do
    entry=$((entry + 1))
  done
  add_image_run 10 "$work/long.img" ""

  run_dosbox

  # Case N built the sample's image as TRS80.ROM in FOLDER of IMAGE, with
  # nothing beside it but VANTO.COM and MODELA.III, hidden files included.
  expect_built_in() {  # case number, image, folder
    expect_run "$1" 0 "$work/report.0"
    mcopy -n -i "$2" "::/$3/TRS80.ROM" "$work/left-$1.rom"
    expect_same "$work/left-$1.rom" "$sample_rom"
    left=$(mdir -a -b -i "$2" "::/$3" | tr '\n' ' ')
    [ "$left" = "::/$3/VANTO.COM ::/$3/MODELA.III ::/$3/TRS80.ROM " ] ||
      fail "the image holds $left"
  }
  expect_built_in 1 "$work/full.img" TOOLS
  expect_clean_fat "$work/full.img"
  expect_built_in 5 "$work/cluster.img" TOOLS
  expect_clean_fat "$work/cluster.img"
  expect_run 6 0 "$work/report.0"
  mcopy -n -i "$work/root.img" ::/TRS80.ROM "$work/left-6.rom"
  expect_same "$work/left-6.rom" "$sample_rom"
  expect_clean_fat "$work/root.img"
  expect_built_in 7 "$work/attr.img" H
  expect_built_in 8 "$work/attr.img" S
  expect_built_in 9 "$work/attr.img" SH
  expect_run 10 74 "$work/report.74"
  mcopy -n -i "$work/long.img" ::/TRS80.ROM "$work/left-10.rom"
  expect_same "$work/left-10.rom" "$work/whole/LONG.ROM"
  expect_clean_fat "$work/long.img"
  case_name="attributes"
  attributes_after=$(mattrib -i "$work/attr.img" ::/H/TRS80.ROM \
    ::/S/TRS80.ROM ::/SH/TRS80.ROM)
  [ "$attributes_after" = "$attributes_before" ] ||
    fail "attributes were $attributes_before, now $attributes_after"

  expect_built_in 3 "$work/ok.img" TOOLS
  expect_built_in 4 "$work/new.img" TOOLS
  expect_run 2 73 "$work/report.73"
  mcopy -n -i "$work/ro.img" ::/TOOLS/TRS80.ROM "$work/ro-left.rom"
  expect_same "$work/ro-left.rom" "$work/old.rom"
  ;;

memory)
  # HOG.COM N stays resident and leaves a block of about N KB to the next
  # program. DOSBox puts the stack of a .COM at FFFEH whatever its block:
  # VANTO.COM moves it into the block, and needs about 46 KB in all.
  build_helper hog "$source_dir" "$work/HOG.COM"
  new_folder_case "a block of 48 KB is enough"
  cp "$source_dir/sample/MODELA.III" "$tools/"
  cp "$work/old.rom" "$tools/TRS80.ROM"
  crlf "D:\\HOG.COM 48" >>"$batch"
  run_folder_case
  new_folder_case "a block of 30 KB is too little"
  cp "$source_dir/sample/MODELA.III" "$tools/"
  cp "$work/old.rom" "$tools/TRS80.ROM"
  crlf "D:\\HOG.COM 30" >>"$batch"
  run_folder_case
  run_dosbox
  expect_run 1 0 "$work/report.0"
  expect_same "$work/cases/1/TOOLS/TRS80.ROM" "$sample_rom"
  expect_files "$work/cases/1/TOOLS" MODELA.III TRS80.ROM VANTO.COM
  expect_run 2 70 "$work/report.70"
  expect_same "$work/cases/2/TOOLS/TRS80.ROM" "$work/old.rom"
  expect_files "$work/cases/2/TOOLS" MODELA.III TRS80.ROM VANTO.COM
  ;;

corpus)
  if [ -z "$corpus" ] || [ ! -d "$corpus/expected" ]; then
    echo "no corpus at '$corpus'" >&2
    exit 1
  fi
  for file in "$corpus"/*.cmd "$corpus"/*.CMD "$corpus"/edge/*.cmd \
    "$corpus"/edge/*.CMD; do
    [ -f "$file" ] || continue
    base=$(basename "$file")
    new_folder_case "corpus ${base%.*}"
    cp "$file" "$tools/MODELA.III"
    echo "$corpus/expected/${base%.*}.rom" >"$dir/expected.txt"
    run_folder_case
  done
  run_dosbox
  n=1
  while [ "$n" -le "$count" ]; do
    expect_run "$n" 0 "$work/report.0"
    expect_same "$work/cases/$n/TOOLS/TRS80.ROM" "$(cat "$work/cases/$n/expected.txt")"
    n=$((n + 1))
  done
  ;;
esac

echo "$session: $count cases, $failures failures"
[ "$failures" -eq 0 ]
