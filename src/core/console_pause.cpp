#include "console_pause.h"

#include "report.h"

namespace vanto {

bool waits_for_key(const console_facts& facts) {
  // Any other process on the console (the prompt that started the run, or
  // a script) keeps the window open after the run.
  return facts.processes == 1 && facts.input_is_console &&
         facts.output_is_console && facts.error_is_console;
}

bool end_at_console(console_calls& console, std::string_view line_end) {
  if (!waits_for_key(console.facts())) return false;
  // A prompt that cannot be shown would leave a window waiting for no
  // reason the user can see.
  if (!console.show(line_end) || !console.show(close_window_prompt))
    return false;
  console.wait_for_key();
  return true;
}

}  // namespace vanto
