// Zeroing memory that held a secret (a password, a frame that carries one) so that no copy outlives its use. The
// stores are never dropped by the optimiser, unlike a plain memset before a free.
#pragma once

#include <cstddef>
#include <string>

namespace velkrin {

void wipe_bytes(void* data, std::size_t size);

// Zeroes every byte the string's buffer holds (its whole capacity) and empties it.
inline void wipe(std::string& s) {
  s.resize(s.capacity()); // NOLINT(clang-analyzer-cplusplus.Move): what a move left behind is wiped too
  wipe_bytes(s.data(), s.size());
  s.clear();
}

} // namespace velkrin
