#include "host_console.h"

namespace vanto {

// A terminal stays open after the program ends.
host_console::host_console() = default;
host_console::~host_console() = default;

bool host_console::show(std::string_view) { return false; }

void host_console::wait_for_key() {}

}  // namespace vanto
