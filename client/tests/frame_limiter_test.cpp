/*
 * Checks the limiter's arithmetic with made-up time points, so nothing sleeps or depends on the
 * real clock.
 */
#include "frame_limiter.hpp"

#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using Clock = std::chrono::steady_clock;

TEST(FrameLimiter, FrameTime) {
  // The division rounds to the nearest nanosecond: 1,000,000,000 / 240 = 4,166,666.67 becomes
  // 4,166,667, and the largest rate below gives 0.23, hence 0.
  EXPECT_EQ(frame_time(240), nanoseconds(4'166'667));
  EXPECT_EQ(frame_time(60), nanoseconds(16'666'667));
  EXPECT_EQ(frame_time(1), nanoseconds(1'000'000'000));
  EXPECT_EQ(frame_time(0), nanoseconds(1'000'000'000)); // 0 is taken as 1, not as no limit
  EXPECT_EQ(frame_time(4'294'967'295U), nanoseconds(0));
}

TEST(FrameLimiter, SleepIsTheRestOfTheFrame) {
  const Clock::time_point t0{};
  const nanoseconds frame = frame_time(240);
  EXPECT_EQ(limiter_sleep(std::nullopt, t0, frame), nanoseconds(0)); // the first frame never sleeps
  // 4,166,667 ns for the frame less 3,000,000 ns already used.
  EXPECT_EQ(limiter_sleep(t0, t0 + milliseconds(3), frame), nanoseconds(1'166'667));
  EXPECT_EQ(limiter_sleep(t0, t0 + frame, frame), nanoseconds(0));
  EXPECT_EQ(limiter_sleep(t0, t0 + milliseconds(50), frame), nanoseconds(0)); // no catching up
}

} // namespace
} // namespace velkrin::client
