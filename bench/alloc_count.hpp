// Heap allocation count of a bench binary that links alloc_count.cpp, which replaces the global operator new so
// the output can show what a steady frame allocates.
#pragma once

#include <cstddef>

namespace bench {

// Allocations made through operator new since the program started.
[[nodiscard]] std::size_t heap_allocations();

} // namespace bench
