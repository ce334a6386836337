// Change ticks. The world's tick advances once per system run; a component or resource remembers the tick at
// which it was added and last changed, and a system compares those with the tick of its own previous run.
#pragma once

#include <cstdint>

namespace engine {

// 64 bits: never wraps in the life of a process, so comparisons stay plain.
using Tick = std::uint64_t;

struct ComponentTicks {
  Tick added = 0;
  Tick changed = 0;

  [[nodiscard]] bool is_added(Tick last_run) const { return added > last_run; }
  [[nodiscard]] bool is_changed(Tick last_run) const { return changed > last_run; }
};

// What a system sees while it runs: the tick of its previous run and the tick its writes are stamped with.
struct TickWindow {
  Tick last_run = 0;
  Tick this_run = 0;
};

} // namespace engine
