#include <windows.h>

#include "host_console.h"

namespace vanto {

namespace {

bool is_console(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetConsoleMode(handle, &mode) != 0;
}

// Shift, Ctrl, Alt and the lock keys alone are not the key asked for.
bool is_modifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

}  // namespace

host_console::host_console() {
  // The count of all processes on the console, however few fit the list.
  DWORD list[2];
  facts_.processes = GetConsoleProcessList(list, 2);
  facts_.input_is_console = is_console(GetStdHandle(STD_INPUT_HANDLE));
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  facts_.output_is_console = is_console(output);
  facts_.error_is_console = is_console(GetStdHandle(STD_ERROR_HANDLE));
  HANDLE own = nullptr;
  if (facts_.output_is_console &&
      DuplicateHandle(GetCurrentProcess(), output, GetCurrentProcess(), &own, 0,
                      FALSE, DUPLICATE_SAME_ACCESS) != 0)
    output_ = own;
}

host_console::~host_console() {
  if (output_ != nullptr) CloseHandle(static_cast<HANDLE>(output_));
}

bool host_console::show(std::string_view text) {
  if (output_ == nullptr) return false;
  const HANDLE output = static_cast<HANDLE>(output_);
  while (!text.empty()) {
    DWORD written = 0;
    if (WriteConsoleA(output, text.data(), static_cast<DWORD>(text.size()),
                      &written, nullptr) == 0 ||
        written == 0)
      return false;
    text.remove_prefix(written);
  }
  return true;
}

void host_console::wait_for_key() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  GetConsoleMode(input, &mode);
  // Ctrl-C is a key like any other here, not a request to stop; a key
  // typed during the run is not the answer.
  SetConsoleMode(
      input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT |
                                        ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  FlushConsoleInputBuffer(input);
  INPUT_RECORD record;
  DWORD count = 0;
  while (ReadConsoleInputW(input, &record, 1, &count) != 0 && count == 1) {
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (record.EventType == KEY_EVENT && key.bKeyDown &&
        !is_modifier(key.wVirtualKeyCode))
      break;
  }
  SetConsoleMode(input, mode);
}

}  // namespace vanto
