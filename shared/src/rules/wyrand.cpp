/*
 * Steps the caller's 64-bit state and maps its output onto ranges. A bounded draw may step the
 * state more than once, so sequences match only if the calls and their bounds match.
 */
#include "rules/wyrand.hpp"

#include <cassert>

namespace velkrin {

std::uint64_t wyrand_next(std::uint64_t& state) {
  state += 0x2d358dccaa6c78a5ULL;
  const unsigned __int128 t =
      static_cast<unsigned __int128>(state) * static_cast<unsigned __int128>(state ^ 0x8bb84b93962eacc9ULL);
  return static_cast<std::uint64_t>(t) ^ static_cast<std::uint64_t>(t >> 64);
}

std::uint32_t wyrand_below(std::uint64_t& state, std::uint32_t n) {
  assert(n >= 1 && "an empty range has no value to draw");
  std::uint64_t m = std::uint64_t{wyrand_u32(state)} * n;
  auto lo = static_cast<std::uint32_t>(m);
  if (lo < n) {
    // The remainder is below n, so lo >= n skips the division. For n = 6 it is 4: lo values 0 to 3
    // are redrawn.
    const std::uint32_t threshold = (0U - n) % n; // (2^32 - n) mod n
    while (lo < threshold) {
      m = std::uint64_t{wyrand_u32(state)} * n;
      lo = static_cast<std::uint32_t>(m);
    }
  }
  return static_cast<std::uint32_t>(m >> 32);
}

} // namespace velkrin
