// Change ticks. The world's tick advances once per system run; a component or resource remembers the tick at
// which it was added and last changed, and a system compares those with the tick of its own previous run.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The scans of a storage's tick array. Ticks count system runs from 1 and never come near 2^63, so `since - tick`
// wraps to a negative number exactly when the tick is newer: its sign bit tells, without a compare and branch per
// tick, which would guess wrong at every scattered change; and the compiler turns such loops into vector code.

// Whether any tick is newer than `since`.
[[nodiscard]] inline bool any_newer(std::span<const Tick> ticks, Tick since) {
  Tick later = 0;
  for (const Tick t : ticks) {
    later |= since - t;
  }
  return (later >> 63U) != 0;
}

namespace detail {
// for_each_newer in plain C++ (eight signs gathered one by one), for processors without SSE2.
template <class F> std::size_t for_each_newer_portable(const Tick* t, std::size_t n, Tick since, F& f) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    unsigned mask = 0;
    for (unsigned k = 0; k < 8; ++k) {
      mask |= static_cast<unsigned>((since - t[i + k]) >> 63U) << k;
    }
    for (; mask != 0; mask &= mask - 1) {
      f(i + static_cast<std::size_t>(std::countr_zero(mask)));
    }
  }
  return i;
}
} // namespace detail

// Calls f(i) for each index whose tick is newer than `since`, in order. Eight ticks are tested at once, so an
// unchanged run of them costs one branch. Where the processor has SSE2 the eight signs come from four subtractions
// two lanes wide, which the compiler does not make of the plain loop: over 100,000 ticks (bench/engine_core
// BM_TickScanVsPortableRatio) 1.5x faster with none or one in ten newer, 1.2x with all, the same with half at random
// (the branches decide then).
template <class F> void for_each_newer(std::span<const Tick> ticks, Tick since, F&& f) {
  const Tick* t = ticks.data();
  const std::size_t n = ticks.size();
#if defined(__SSE2__)
  std::size_t i = 0;
  const __m128i last = _mm_set1_epi64x(static_cast<long long>(since));
  const auto two = [last](const Tick* at) {
    const __m128i later = _mm_sub_epi64(last, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
    return static_cast<unsigned>(_mm_movemask_pd(_mm_castsi128_pd(later)));
  };
  for (; i + 8 <= n; i += 8) {
    for (unsigned mask = two(t + i) | two(t + i + 2) << 2U | two(t + i + 4) << 4U | two(t + i + 6) << 6U; mask != 0;
         mask &= mask - 1) {
      f(i + static_cast<std::size_t>(std::countr_zero(mask)));
    }
  }
#else
  std::size_t i = detail::for_each_newer_portable(t, n, since, f);
#endif
  for (; i < n; ++i) {
    if (t[i] > since) {
      f(i);
    }
  }
}

} // namespace engine
