// Always-on checks for broken invariants of our own code (a wrong use of the engine by the game is one too).
// They stay on in release builds: continuing past them would corrupt the world silently.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace engine::detail {
[[noreturn]] inline void check_failed(const char* expr, const char* why, const char* file, int line) {
  std::fprintf(stderr, "engine check failed: %s\n  %s\n  at %s:%d\n", why, expr, file, line);
  std::fflush(stderr);
  std::abort();
}
} // namespace engine::detail

// ENGINE_CHECK(cond, "sentence saying why this must hold")
#define ENGINE_CHECK(cond, why)                                                                                        \
  do {                                                                                                                 \
    if (!(cond)) [[unlikely]]                                                                                          \
      ::engine::detail::check_failed(#cond, why, __FILE__, __LINE__);                                                  \
  } while (false)
