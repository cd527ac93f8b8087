// Counts the allocations made through the global operator new, which the
// test program replaces, so that a test can show code allocates nothing.
#pragma once

#include <cstddef>

namespace vanto::testing {

std::size_t heap_allocations();

}  // namespace vanto::testing
