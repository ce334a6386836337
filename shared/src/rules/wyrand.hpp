// The wyrand generator over a 64-bit state that the caller owns, and Lemire's bounded multiply for ranges.
// Server and client must draw identical sequences, so both are spelled out here rather than taken from <random>.
#pragma once

#include <cstdint>

namespace velkrin {

// Advances the state once and returns the next 64-bit value.
std::uint64_t wyrand_next(std::uint64_t& state);

// The low 32 bits of the next value.
inline std::uint32_t wyrand_u32(std::uint64_t& state) {
  return static_cast<std::uint32_t>(wyrand_next(state));
}

// A uniform whole number in 0..n-1 (n >= 1), redrawing only in the rare biased case.
std::uint32_t wyrand_below(std::uint64_t& state, std::uint32_t n);

} // namespace velkrin
