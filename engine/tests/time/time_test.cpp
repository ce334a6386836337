/*
 * Drives the clock in two ways: directly with chosen instants, and through an App with the time
 * plugin, on a fixed step or the real clock.
 */
#include "engine/time/time.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace engine {
namespace {

using namespace std::chrono_literals;

TEST(Time, FirstFrameHasNoStepThenTheClockAdvances) {
  Time t;
  const Instant start = now();
  t.advance_to(start);
  EXPECT_EQ(t.delta(), Duration{0});
  t.advance_to(start + 16ms);
  t.advance_to(start + 40ms);
  // The step runs from the previous instant, 40 - 16 = 24 ms, while elapsed time counts from the
  // first one.
  EXPECT_EQ(t.delta(), Duration{24ms});
  EXPECT_EQ(t.elapsed(), Duration{40ms});
  EXPECT_EQ(t.frame_count(), 3u);
  t.advance_to(start + 30ms); // a clock that went back gives a zero step, never a negative one
  EXPECT_EQ(t.delta(), Duration{0});
}

TEST(TimePlugin, ManualStepAdvancesExactlyPerFrame) {
  App app;
  app.add_plugins(TimePlugin{});
  app.world().resource_mut<TimeUpdateStrategy>().manual_step = 250ms;
  std::vector<float> seen;
  app.add_systems(Update, [&seen](Res<Time> t) { seen.push_back(t->elapsed_secs()); });
  for (int i = 0; i < 4; ++i)
    app.update();
  // Quarters are exact in binary, so the floats can be compared for equality. With a manual step
  // even the first frame advances.
  EXPECT_EQ(seen, (std::vector<float>{0.25F, 0.5F, 0.75F, 1.0F}));
  EXPECT_FLOAT_EQ(app.world().resource<Time>().delta_secs(), 0.25F);
}

TEST(TimePlugin, RealClockFirstDeltaIsZero) {
  App app;
  app.add_plugins(TimePlugin{});
  app.update();
  EXPECT_EQ(app.world().resource<Time>().delta(), Duration{0});
  app.update();
  // Two readings of the clock may be equal, so zero is allowed.
  EXPECT_GE(app.world().resource<Time>().delta(), Duration{0});
  EXPECT_EQ(app.world().resource<Time>().frame_count(), 2u);
}

} // namespace
} // namespace engine
