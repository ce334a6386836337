/*
 * Exercises bounded measurement history on three levels: a single Diagnostic, the store that looks
 * diagnostics up by path, and the frame-time plugin running in an App. With a manual time step the
 * plugin's averages have known values; without one, only the sample count is checked.
 */
#include "engine/diag/diagnostics.hpp"

#include <gtest/gtest.h>

namespace engine {
namespace {

using namespace std::chrono_literals;

TEST(Diagnostic, HistoryIsBoundedAndAveraged) {
  Diagnostic d("render/main/elapsed_cpu", 3);
  EXPECT_FALSE(d.average());
  for (double v : {1.0, 2.0, 3.0, 10.0})
    d.add_measurement(v);
  EXPECT_EQ(d.history_len(), 3u);
  // The history holds three values, so 1.0 has been pushed out: (2 + 3 + 10) / 3 = 5.
  EXPECT_DOUBLE_EQ(*d.average(), 5.0);
  EXPECT_DOUBLE_EQ(*d.value(), 10.0);
  // EMA with 2/(3+1): 1 -> 1.5 -> 2.25 -> 6.125
  EXPECT_DOUBLE_EQ(*d.smoothed(), 6.125);
}

TEST(DiagnosticsStore, UnregisteredPathsAreDropped) {
  DiagnosticsStore s;
  s.add_measurement("nope", 1.0);
  EXPECT_EQ(s.get("nope"), nullptr);
  s.add(Diagnostic("a/elapsed_gpu"));
  s.add_measurement("a/elapsed_gpu", 2.0);
  EXPECT_DOUBLE_EQ(*s.get("a/elapsed_gpu")->average(), 2.0);
}

TEST(FrameTimeDiagnostics, FpsAndFrameTimeInMilliseconds) {
  App app;
  app.add_plugins(TimePlugin{}, FrameTimeDiagnosticsPlugin{});
  app.world().resource_mut<TimeUpdateStrategy>().manual_step = 20ms;
  for (int i = 0; i < 5; ++i)
    app.update();
  const auto& store = app.world().resource<DiagnosticsStore>();
  // With a manual step the first frame is measured too, so five updates give five samples. Each
  // lasts 20 ms, hence 1000 / 20 = 50 frames per second below.
  EXPECT_EQ(store.get(kFrameTimeDiagnostic)->history_len(), 5u);
  EXPECT_NEAR(*store.get(kFrameTimeDiagnostic)->average(), 20.0, 1e-6);
  EXPECT_NEAR(*store.get(kFpsDiagnostic)->average(), 50.0, 1e-6);
  EXPECT_DOUBLE_EQ(*store.get(kFrameCountDiagnostic)->value(), 5.0);
  EXPECT_EQ(store.get(kFrameTimeDiagnostic)->max_history(), 120u);
}

TEST(FrameTimeDiagnostics, RealClockSkipsTheFirstFrame) {
  App app;
  app.add_plugins(FrameTimeDiagnosticsPlugin{});
  app.update();
  EXPECT_EQ(app.world().resource<DiagnosticsStore>().get(kFpsDiagnostic)->history_len(), 0u);
}

} // namespace
} // namespace engine
