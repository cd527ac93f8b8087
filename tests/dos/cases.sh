# shellcheck shell=sh
# The DOS cases: one table, run under DOSBox (tests/dos_end_to_end.sh) and
# on the FreeDOS and MS-DOS 4.00 kernels in qemu
# (tests/qemu_dos_end_to_end.sh), each run held to its row by the row's
# name. A row:
#   name | setup | status | report | files | names left | differences
# setup     the function below that makes the case's place: a folder of
#           its own (under DOSBox a folder mounted as C:, in qemu a folder
#           on C:), or with `floppy` a 1.44 MB floppy of its own (under
#           DOSBox mounted as A:, in qemu drive B: of a boot of its own);
#           the program is started from the place's root, by its path;
# status    the ERRORLEVEL; report: its name in harness.sh's report_for;
# files     PATH=KIND[@ATTRIBUTES] ...: the file at PATH in the place is
#           harness.sh's write_roms's file of that KIND ("absent": there
#           is none), with mattrib's attributes run together ("AHS"),
#           when given;
# names     every name in the place afterwards, folders ending in "/",
#           sorted; "=" for the names it held before the run;
# differences, each said once, for a platform (dosbox, freedos, msdos4,
#           or qemu for both kernels):
#           on=PLATFORM            the case runs there only: Ctrl-C needs
#                                  qemu's monitor to press it, the
#                                  write-protected floppy qemu's read-only
#                                  drive, and the processors are stepped
#                                  on the kernels only; DOSBox's VER SET
#                                  is its own;
#           PLATFORM:status=S, PLATFORM:report=R, PLATFORM:files=PATH=KIND
#                                  what that platform gives instead;
#           readonly               the floppy is write-protected (qemu);
#           exact_fat              fsck.fat finds the floppy clean even
#                                  after DOSBox (harness.sh: its FAT driver
#                                  gives a file that ends a cluster one
#                                  cluster more, which elsewhere is let be).
# The rows run in this order. MS-DOS 4.00's COMMAND.COM, once a variable
# has been set in a boot, leaves stale bytes behind when the last one is
# removed (a block of 00 and the bytes of its own messages, with no 00 00
# before the program's path): the empty environment comes first. What
# HOG.COM holds stays held: memory comes last.
# The setups use harness.sh's add_file KIND PATH (KIND is program, input,
# or a kind of write_roms), add_folder, set_attributes, floppy, fill_to,
# fill_root, before, after, helper, set_arguments, set_launcher,
# set_program_folder and set_empty_environment.

case_table() {
  cat <<'TABLE'
no variables at all, from a folder with its own files|no_variables|0|0|TOOLS/TRS80.ROM=new TRS80.ROM=old MODELA.III=empty|MODELA.III TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM TRS80.ROM|
the sample|the_sample|0|0|TOOLS/TRS80.ROM=new|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM|
arguments are ignored|with_arguments|0|0|TOOLS/TRS80.ROM=new|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM|
an empty input|empty_input|0|0|TOOLS/TRS80.ROM=blank|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM|
the input absent|input_absent|66|66|TOOLS/TRS80.ROM=old|MODELA.III TOOLS/ TOOLS/TRS80.ROM TOOLS/VANTO.COM|
a directory named MODELA.III|input_folder|66|66|TOOLS/TRS80.ROM=absent|TOOLS/ TOOLS/MODELA.III/ TOOLS/VANTO.COM|
a directory named TRS80.ROM|target_folder|73|73||TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM/ TOOLS/VANTO.COM|
an old TRS80.ROM replaced|old_rom|0|0|TOOLS/TRS80.ROM=new|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM|
DOS 2, as DOSBox imitates it|dos2|0|0|TRS80.ROM=new|MODELA.III TOOLS/ TOOLS/VANTO.COM TRS80.ROM|on=dosbox
DOS 2.0 imitated: no path of its own, no AH=5BH|dos2_imitated|0|0|TRS80.ROM=new|MODELA.III TOOLS/ TOOLS/VANTO.COM TRS80.ROM|
DOS 3.10 imitated: no AH=68H|dos310_imitated|0|0|TOOLS/TRS80.ROM=new|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM|
a rename refused|rename_refused|0|0|TOOLS/TRS80.ROM=new|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM|
deletes refused|deletes_refused|0|0|TOOLS/TRS80.ROM=new TOOLS/VANTO000.NEW=new|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM TOOLS/VANTO000.NEW|
no room for a second copy|no_room_for_copy|0|0|TOOLS/TRS80.ROM=new|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM|
a close that fails and leaves the file open|close_fails|74|74|TOOLS/TRS80.ROM=old|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM|
a read error|read_error|74|74r|TOOLS/TRS80.ROM=old|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM|
a 16 KiB ROM, renames refused|long_rom_renames_refused|0|0|TOOLS/TRS80.ROM=new|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM|
an orphaned backup and no ROM|orphaned_backup|0|0|TOOLS/TRS80.ROM=new|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM|
an orphaned backup beside the ROM, a stray new file and a user's|orphaned_backup_beside_rom|0|0|TOOLS/TRS80.ROM=new|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM TOOLS/VANTOABC.NEW|
Ctrl-C while reading|ctrl_c|130|130|TOOLS/TRS80.ROM=old|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM|on=qemu msdos4:report=130echoed
an 8086|cpu_8086|70|70cpu|TOOLS/TRS80.ROM=old|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM|on=qemu
an 80286|cpu_80286|70|70cpu|TOOLS/TRS80.ROM=old|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM|on=qemu
a 386, stepped|cpu_386_stepped|0|0|TOOLS/TRS80.ROM=new|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM|on=qemu
a floppy with room to rewrite TRS80.ROM, none for a second copy|floppy_room_to_rewrite|0|0|TOOLS/TRS80.ROM=new|=|
a floppy with no room even to rewrite TRS80.ROM|floppy_no_room|74|74|TOOLS/TRS80.ROM=old|=|dosbox:files=TOOLS/TRS80.ROM=old_zeroed
a floppy with one free cluster|floppy_one_cluster|0|0|TOOLS/TRS80.ROM=new|=|exact_fat
a read-only TRS80.ROM on a floppy|floppy_read_only|73|73|TOOLS/TRS80.ROM=old|=|
an old TRS80.ROM replaced on a floppy|floppy_old_rom|0|0|TOOLS/TRS80.ROM=new|=|
a new TRS80.ROM on a floppy|floppy_new_rom|0|0|TOOLS/TRS80.ROM=new|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM|
a full root directory|floppy_full_root|0|0|TRS80.ROM=new|=|
a full root directory and a shorter TRS80.ROM|floppy_full_root_short_rom|0|0|TRS80.ROM=new|=|
a 16 KiB ROM and a full root directory|floppy_full_root_long_rom|0|0|TRS80.ROM=new|=|dosbox:status=74 dosbox:report=74 dosbox:files=TRS80.ROM=long
a hidden TRS80.ROM|floppy_hidden|0|0|TOOLS/TRS80.ROM=new@AH|=|dosbox:files=TOOLS/TRS80.ROM=new@H
a system TRS80.ROM|floppy_system|0|0|TOOLS/TRS80.ROM=new@AS|=|dosbox:files=TOOLS/TRS80.ROM=new@S
a hidden and system TRS80.ROM|floppy_hidden_system|0|0|TOOLS/TRS80.ROM=new@ASH|=|dosbox:files=TOOLS/TRS80.ROM=new@SH
a lowercase trs80.rom rewritten in place|floppy_lowercase_in_place|0|0|trs80.rom=new|=|
a lowercase trs80.rom replaced through a backup|floppy_lowercase_via_backup|0|0|trs80.rom=new|=|
a write-protected floppy|floppy_write_protected|74|74|TOOLS/TRS80.ROM=old|=|on=qemu readonly
a block of 48 KB is enough|memory_48k|0|0|TOOLS/TRS80.ROM=new|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM|
a block of 30 KB is too little|memory_30k|70|70|TOOLS/TRS80.ROM=old|TOOLS/ TOOLS/MODELA.III TOOLS/TRS80.ROM TOOLS/VANTO.COM|
TABLE
}

# --- The setups. ---
# The program and MODELA.III in \TOOLS, with an earlier TRS80.ROM (of
# the kind given) or none.
program_and_input() {  # [earlier ROM's kind]
  add_file program TOOLS/VANTO.COM
  add_file input TOOLS/MODELA.III
  [ -z "${1:-}" ] || add_file "$1" TOOLS/TRS80.ROM
}
the_sample() { program_and_input; }
with_arguments() {
  program_and_input
  set_arguments " /? -O X.ROM"
}
empty_input() {
  add_file program TOOLS/VANTO.COM
  add_file empty TOOLS/MODELA.III
}
# MODELA.III is not beside the program.
input_absent() {
  add_file program TOOLS/VANTO.COM
  add_file old TOOLS/TRS80.ROM
  add_file input MODELA.III
}
input_folder() {
  add_file program TOOLS/VANTO.COM
  add_folder TOOLS/MODELA.III
}
target_folder() {
  program_and_input
  add_folder TOOLS/TRS80.ROM
}
old_rom() { program_and_input old; }
# Started from a folder with files of its own, which stay as they are.
no_variables() {
  program_and_input
  add_file empty MODELA.III
  add_file old TRS80.ROM
  set_empty_environment
}
# DOS 2 tells a program nothing of its path: the names resolve against
# the current directory.
dos2() {
  add_file program TOOLS/VANTO.COM
  add_file input MODELA.III
  before "VER SET 2 0"
  after "VER SET 5 0"
}
# FAULT.COM stays resident on int 21h (it is started before the first
# case) and fails the calls that FAULTSET.COM N chooses (tests/dos/fault.s).
faulted() {  # mode
  before "$(helper FAULTSET.COM) $1"
  after "$(helper FAULTSET.COM) 0"
}
# DOS 2.0 as its dispatcher answers: no path of its own, so the files are
# those of the current directory, and no AH=5BH.
dos2_imitated() {
  add_file program TOOLS/VANTO.COM
  add_file input MODELA.III
  add_file old TRS80.ROM
  faulted 6
}
# DOS 3.10 has AH=5BH and gives the program its path, but commits no file
# (AH=68H came with 3.30): a closed duplicate handle must do.
dos310_imitated() { program_and_input old && faulted 8; }
# A refused rename is written in place instead.
rename_refused() { program_and_input old && faulted 1; }
# Where nothing can be deleted, the image stays under the new file's name
# too: the earlier ROM's entry took the image and the name back.
deletes_refused() { program_and_input old && faulted 2; }
# No room for the new file: TRS80.ROM is rewritten in place.
no_room_for_copy() { program_and_input old && faulted 3; }
close_fails() { program_and_input old && faulted 4; }
read_error() { program_and_input old && faulted 5; }
# In place, a longer earlier ROM is cut to the image's length.
long_rom_renames_refused() { program_and_input long && faulted 1; }
# What a run cut off between its renames left: the earlier ROM is put back
# first, and then replaced; stray new files go, a user's file stays.
orphaned_backup() {
  program_and_input
  add_file old TOOLS/VANTO000.OLD
  add_file blank TOOLS/VANTO000.NEW
}
orphaned_backup_beside_rom() {
  program_and_input old
  add_file old TOOLS/VANTO003.OLD
  add_file blank TOOLS/VANTO012.NEW
  add_file old TOOLS/VANTOABC.NEW
}
# Ctrl-C is pressed once FAULT.COM says that the program waits in a read;
# a stopped run prints nothing and leaves the earlier ROM.
ctrl_c() {
  program_and_input old
  before "BREAK ON" "$(helper FAULTSET.COM) 7"
  after "$(helper FAULTSET.COM) 0" "BREAK OFF"
}
# VANTO.COM's processor check, run with FLAGS as an 8086 and an 80286 keep
# them (OLDCPU.COM), and stepped the same way on the machine's own
# processor, a 386 or later.
cpu_8086() { program_and_input old && set_launcher "$(helper OLDCPU.COM) 0 "; }
cpu_80286() { program_and_input old && set_launcher "$(helper OLDCPU.COM) 2 "; }
cpu_386_stepped() { program_and_input old && set_launcher "$(helper OLDCPU.COM) 3 "; }
# HOG.COM N stays resident and leaves a block of about N KB to the next
# program. DOSBox puts the stack of a .COM at FFFEH whatever its block:
# VANTO.COM moves it into the block.
memory_48k() { program_and_input old && before "$(helper HOG.COM) 48"; }
memory_30k() { program_and_input old && before "$(helper HOG.COM) 30"; }

# The floppies: 1.44 MB, the program, MODELA.III and an earlier TRS80.ROM
# in \TOOLS (or, with "root", in the root).
floppy_with() {  # earlier ROM's kind or "", [root]
  floppy
  _at=TOOLS/
  [ "${2:-}" != root ] || { _at= && set_program_folder ""; }
  add_file program "${_at}VANTO.COM"
  add_file input "${_at}MODELA.III"
  [ -z "$1" ] || add_file "$1" "${_at}TRS80.ROM"
}
# An earlier ROM as long as the image, so that rewriting it needs no room.
floppy_room_to_rewrite() { floppy_with whole && fill_to 4096; }
floppy_no_room() { floppy_with old && fill_to 4096; }
floppy_one_cluster() { floppy_with whole && fill_to 512; }
floppy_read_only() { floppy_with old && set_attributes TOOLS/TRS80.ROM +r; }
floppy_old_rom() { floppy_with old; }
floppy_new_rom() { floppy_with ""; }
# No free entry: no new file, so TRS80.ROM is rewritten in place right
# after it was read, which DOSBox's FAT driver tears unless the file is
# opened anew in between.
floppy_full_root() { floppy_with whole root && fill_root; }
floppy_full_root_short_rom() { floppy_with old root && fill_root; }
# In place, a longer earlier ROM must be cut to the image's length, which
# DOSBox's FAT driver cannot do (a write of no bytes leaves the length):
# there the rewrite fails and the earlier ROM stays whole, never torn.
floppy_full_root_long_rom() { floppy_with long root && fill_root; }
# Hidden and system attributes stay with TRS80.ROM, and it has the archive
# bit, as any file DOS writes: a backup program looks for it. DOSBox's FAT
# driver sets no archive bit on a file written through a handle, and its
# AX=4301H sets no attribute: there the earlier entry, which takes the
# image, keeps its attributes as they were.
floppy_hidden() { floppy_with old && set_attributes TOOLS/TRS80.ROM -a +h; }
floppy_system() { floppy_with old && set_attributes TOOLS/TRS80.ROM -a +s; }
floppy_hidden_system() {
  floppy_with old && set_attributes TOOLS/TRS80.ROM -a +h +s
}
# The earlier entry's spelling stays, its lowercase flags (bits 3 and 4 of
# its byte 0CH, as mtools and Windows write an 8.3 name in small letters)
# included: mdir shows the name as the flags spell it.
floppy_lowercase_in_place() {
  floppy_with "" root && add_file whole trs80.rom && fill_root
}
# Replaced through a backup, the image goes into the earlier entry, which
# then takes the name back: a rename keeps an entry, and its flags.
floppy_lowercase_via_backup() { floppy_with "" root && add_file old trs80.rom; }
# No question asked: no new file can be made there, so the ROM is written
# in place, and that write fails.
floppy_write_protected() { floppy_with old; }
