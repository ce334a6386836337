// Processor hints, kept only where a side-by-side measurement showed them to pay (each use gives its figure):
// asking for memory a few iterations ahead, and code compiled for the eight-lane (AVX2) instructions of the
// processors that have them. Portable: where the compiler or processor has neither, the hint does nothing and the
// eight-lane code is not built (has_avx2() says no).
#pragma once

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#endif

// ENGINE_AVX2: the function is compiled for AVX2 (call it only where cpu::has_avx2()); ENGINE_AVX2_WHOLE: the same,
// with every call in it inlined, so a loop over products in it is compiled for eight lanes as a whole.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define ENGINE_HAS_AVX2_CODE 1
#define ENGINE_AVX2 __attribute__((target("avx2")))
#define ENGINE_AVX2_WHOLE __attribute__((target("avx2"), flatten))
#else
#define ENGINE_HAS_AVX2_CODE 0
#define ENGINE_AVX2
#define ENGINE_AVX2_WHOLE
#endif

namespace engine::cpu {

// Asks for the cache line holding `p` to be on its way; never faults and never reads through it, so a stale
// address is harmless.
inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
#else
  (void)p;
#endif
}

// Both cache lines an object may straddle.
template <class T> void prefetch_object(const T* p) {
  prefetch(p);
  prefetch(reinterpret_cast<const char*>(p) + sizeof(T) - 1);
}

// Whether this processor runs the ENGINE_AVX2 code (asked once).
inline bool has_avx2() {
#if ENGINE_HAS_AVX2_CODE
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
#else
  return false;
#endif
}

} // namespace engine::cpu
