-- Prints the TRS-80's screen, 16 rows of 64 characters read from video RAM
-- at 3C00H through the CPU's program space, once the machine has run for a
-- second, then ends the emulator. Each row is printed as "screen: " and
-- its characters, those outside printable ASCII as "."; "screen end"
-- follows the last row, so that a screen cut short shows.
local space = manager.machine.devices[":maincpu"].spaces["program"]
local printed = false

emu.register_periodic(function()
  if printed or manager.machine.time.seconds < 1 then return end
  printed = true
  for row = 0, 15 do
    local line = {}
    for column = 0, 63 do
      local byte = space:read_u8(0x3c00 + row * 64 + column)
      if byte < 32 or byte > 126 then byte = 46 end
      line[#line + 1] = string.char(byte)
    end
    print("screen: " .. table.concat(line))
  end
  print("screen end")
  io.stdout:flush()
  -- Not manager.machine:exit(): the emulator's own teardown after an
  -- autoboot script now and then ends in a segmentation fault, which would
  -- make the test fail by chance.
  os.exit(0)
end)
