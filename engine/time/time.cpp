/*
 * Steps the frame time once per run of the time system, by the manual step if one is set,
 * otherwise by the clock time since the last update.
 */
#include "engine/time/time.hpp"

namespace engine {

void Time::advance_to(Instant instant) {
  // The first update has nothing to measure from and gives zero; an earlier instant is clamped to
  // zero.
  delta_ =
      last_update_ ? std::max(Duration{0}, std::chrono::duration_cast<Duration>(instant - *last_update_)) : Duration{0};
  elapsed_ += delta_;
  last_update_ = instant;
  ++frame_count_;
}

void Time::advance_by(Duration step) {
  delta_ = step;
  elapsed_ += step;
  last_update_ = (last_update_ ? *last_update_ : now()) + step;
  ++frame_count_;
}

void time_system(ResMut<Time> time, Res<TimeUpdateStrategy> strategy) {
  if (strategy->manual_step) {
    time->advance_by(*strategy->manual_step);
  } else {
    time->advance_to(now());
  }
}

void TimePlugin::build(App& app) const {
  app.init_resource<Time>();
  app.init_resource<TimeUpdateStrategy>();
  app.add_systems(First, sys<time_system>.in_set(TimeSystems::Advance));
}

} // namespace engine
