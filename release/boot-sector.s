# The code of the release floppy's boot sector. The floppy holds VANTO and
# no system, so a PC booted from it says that, as the boot sector of a DOS
# floppy formatted without a system does, waits for a key, and asks the
# BIOS to boot again (int 19h), from the system disk the user has put in
# meanwhile. Assembled for the 8086, it runs on any PC.
#
# It goes after the BIOS parameter block that mformat writes (DOS reads
# that and nothing of this), at offset 3EH of the sector, where the jump at
# offset 0 leads; the BIOS loads the sector at 0000:7C00. The message is
# reached through DS = 0, whatever CS:IP the BIOS starts it with.
	.code16
	.arch i8086
	.text
	.globl _start
_start:
	cli
	xor %ax, %ax
	mov %ax, %ss
	mov $0x7c00, %sp	# below the sector, as the BIOS leaves that free
	sti
	mov %ax, %ds
	cld
	mov $message, %si
show:
	lodsb
	test %al, %al
	jz wait_for_key
	mov $0x0e, %ah		# teletype output, page 0
	mov $0x0007, %bx
	int $0x10
	jmp show
wait_for_key:
	xor %ah, %ah
	int $0x16
	int $0x19
halt:				# int 19h does not come back
	jmp halt

message:
	.ascii "\r\nThis disk holds VANTO and no system.\r\n"
	.asciz "Insert a system disk and press any key when ready\r\n"

	# The rest of the sector, as far as the signature the BIOS looks for:
	# code that outgrew the sector fails here.
	.org 0x1fe - 0x3e
	.byte 0x55, 0xaa
