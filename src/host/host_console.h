// The program's console as the system shows it, for end_at_console. Only
// Windows opens a console that closes with the program; elsewhere the
// facts say there is none of the program's own.
#pragma once

#include "console_pause.h"

namespace vanto {

// Made before the run: the run's report closes standard output, and on
// Windows the console's handle with it, so the facts and a handle of the
// console's own are taken here.
class host_console final : public console_calls {
 public:
  host_console();
  ~host_console();
  host_console(const host_console&) = delete;
  host_console& operator=(const host_console&) = delete;

  console_facts facts() override { return facts_; }
  bool show(std::string_view text) override;
  void wait_for_key() override;

 private:
  console_facts facts_{};
  // Windows: a duplicate of the output's handle
  [[maybe_unused]] void* output_ = nullptr;
};

}  // namespace vanto
