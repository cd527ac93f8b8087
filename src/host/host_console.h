// The program's console as the system shows it, for end_at_console. Only
// Windows opens a console that closes with the program; elsewhere the
// facts say there is none of the program's own.
#pragma once

#include "console_pause.h"

namespace vanto {

class host_console final : public console_calls {
 public:
  console_facts facts() override;
  bool show(std::string_view text) override;
  void wait_for_key() override;
};

}  // namespace vanto
