// Frame time for systems: Res<Time> gives the step since the previous frame and the time since the first.
// TimePlugin updates it at the start of First. Tests set TimeUpdateStrategy::manual_step to advance a fixed
// amount per frame instead of reading the clock.
#pragma once

#include "engine/app/app.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace engine {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Duration = std::chrono::nanoseconds;

// The monotonic clock.
inline Instant now() {
  return Clock::now();
}

class Time {
public:
  // Zero in the first frame.
  [[nodiscard]] Duration delta() const { return delta_; }
  [[nodiscard]] float delta_secs() const { return static_cast<float>(delta_secs_f64()); }
  [[nodiscard]] double delta_secs_f64() const { return std::chrono::duration<double>(delta_).count(); }
  [[nodiscard]] Duration elapsed() const { return elapsed_; }
  [[nodiscard]] float elapsed_secs() const { return static_cast<float>(elapsed_secs_f64()); }
  [[nodiscard]] double elapsed_secs_f64() const { return std::chrono::duration<double>(elapsed_).count(); }
  // Frames begun so far, this one included.
  [[nodiscard]] std::uint64_t frame_count() const { return frame_count_; }
  // Monotonic instant of this frame's update, none before the first.
  [[nodiscard]] std::optional<Instant> last_update() const { return last_update_; }

  // One frame step; the time system calls it, tests may too.
  void advance_to(Instant instant);
  void advance_by(Duration step);

private:
  Duration delta_{0};
  Duration elapsed_{0};
  std::uint64_t frame_count_ = 0;
  std::optional<Instant> last_update_;
};

struct TimeUpdateStrategy {
  // None: the monotonic clock. Some: every frame advances exactly this much.
  std::optional<Duration> manual_step;
};

enum class TimeSystems { Advance };

void time_system(ResMut<Time> time, Res<TimeUpdateStrategy> strategy);

struct TimePlugin {
  void build(App& app) const;
};

} // namespace engine
