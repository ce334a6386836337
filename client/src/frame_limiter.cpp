/*
 * Works out how much of the frame's time is left and sleeps for that long.
 */
#include "frame_limiter.hpp"

#include <algorithm>
#include <thread>

namespace velkrin::client {

// A limit of 60 gives 16,666,667 ns; a limit of 0 counts as 1, which avoids the division by zero
// and gives one second.
std::chrono::nanoseconds frame_time(std::uint32_t frame_limit) {
  const double seconds = 1.0 / static_cast<double>(std::max<std::uint32_t>(frame_limit, 1));
  return std::chrono::round<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

std::chrono::nanoseconds limiter_sleep(std::optional<std::chrono::steady_clock::time_point> last,
                                       std::chrono::steady_clock::time_point now, std::chrono::nanoseconds frame) {
  if (!last) {
    return std::chrono::nanoseconds::zero();
  }
  const auto elapsed = now - *last;
  if (elapsed >= frame) {
    return std::chrono::nanoseconds::zero();
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(frame - elapsed);
}

void FrameLimiter::wait(std::uint32_t frame_limit) {
  const auto sleep = limiter_sleep(last_, std::chrono::steady_clock::now(), frame_time(frame_limit));
  if (sleep > std::chrono::nanoseconds::zero()) {
    std::this_thread::sleep_for(sleep);
  }
  // The clock is read again because a sleep may overrun; reusing the earlier reading would count
  // the sleep itself towards the next frame.
  last_ = std::chrono::steady_clock::now();
}

} // namespace velkrin::client
