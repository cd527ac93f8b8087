// Whether a run ends by asking for a key. A console that Windows opened
// for the program alone (a double click, a shortcut) closes as soon as the
// program ends, before its report can be read: there the run asks for a
// key and waits for it. Started from a prompt or a script, or with any of
// its standard input, output and error redirected, it never waits: a user
// who sends one of them elsewhere is at a prompt or in a script, and the
// window is not the program's alone.
#pragma once

#include <string_view>

namespace vanto {

// What the platform says about the program's console.
struct console_facts {
  // Processes attached to the console, this one included; 0 when there is
  // no console or the system cannot tell.
  unsigned long processes = 0;
  bool input_is_console = false;
  bool output_is_console = false;
  bool error_is_console = false;
};

// The platform's calls on its console.
class console_calls {
 public:
  virtual console_facts facts() = 0;
  // Shows `text` on the console; true only when all of it was written.
  virtual bool show(std::string_view text) = 0;
  // Returns once a key has been pressed on the console.
  virtual void wait_for_key() = 0;

 protected:
  ~console_calls() = default;
};

// True when the console is the program's alone, and standard input,
// output and error are all that console.
bool waits_for_key(const console_facts& facts);

// Ends the run at its console: where waits_for_key holds, shows the
// closing prompt on a line of its own (each "\n" as `line_end`) and waits
// for a key. Returns whether it waited.
bool end_at_console(console_calls& console, std::string_view line_end);

}  // namespace vanto
