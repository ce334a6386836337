// Caps the frame rate at the options' frame_limit by sleeping at the end of each frame (never busy-waiting).
// The interval runs from the moment the limiter last returned; a late frame does not sleep and is not caught up.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace velkrin::client {

// 1 / max(frame_limit, 1) seconds, rounded to the nearest nanosecond.
std::chrono::nanoseconds frame_time(std::uint32_t frame_limit);

// How long to sleep now: the rest of the frame time since `last`, or zero when there is no `last` yet or the
// frame time has already passed.
std::chrono::nanoseconds limiter_sleep(std::optional<std::chrono::steady_clock::time_point> last,
                                       std::chrono::steady_clock::time_point now, std::chrono::nanoseconds frame);

class FrameLimiter {
public:
  // Sleeps as `limiter_sleep` says, then remembers the moment after the sleep.
  void wait(std::uint32_t frame_limit);

private:
  std::optional<std::chrono::steady_clock::time_point> last_;
};

} // namespace velkrin::client
