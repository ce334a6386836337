// Profiling: the system-timing layer's totals, the report's lines, and the two-second report into "profile.txt".
#include "client_fixture.hpp"
#include "dev/profile.hpp"
#include "temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace velkrin::client {
namespace {

namespace fs = std::filesystem;
namespace lg = engine::log;
using namespace std::chrono_literals;

// The layer exists when VELKRIN_PROFILE is set, even to an empty text, and VELKRIN_SYS_TIMING is
// not exactly "0". Near misses such as "00", " 0" or an unreadable byte leave it on, and
// VELKRIN_SYS_TIMING alone does not ask for it.
TEST(Profile, TimingLayerIsWantedByTheTwoSwitches) {
  struct Case {
    MapEnv env;
    bool layer;
  };
  const Case cases[] = {
      {{}, false},
      {{{"VELKRIN_PROFILE", ""}}, true},
      {{{"VELKRIN_PROFILE", "1"}, {"VELKRIN_SYS_TIMING", "0"}}, false},
      {{{"VELKRIN_PROFILE", "1"}, {"VELKRIN_SYS_TIMING", "00"}}, true},
      {{{"VELKRIN_PROFILE", "1"}, {"VELKRIN_SYS_TIMING", " 0"}}, true},
      {{{"VELKRIN_PROFILE", "1"}, {"VELKRIN_SYS_TIMING", "\xFF"}}, true},
      {{{"VELKRIN_SYS_TIMING", "1"}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timing_layer(c.env) != nullptr, c.layer);
  }
}

// Spans called "system" and "system_commands" are added together under their "name" field, so two
// runs and one command pass give a count of 3. A span with another title, or one without a "name"
// field, must leave no entry.
TEST(Profile, SystemSpansAddUpByName) {
  auto layer = std::make_shared<SysTimeLayer>();
  lg::add_layer(layer);
  // The table is reached through a free function, not through this layer, so anything recorded
  // earlier is thrown away here and the counts below start from zero.
  take_system_times();
  for (int i = 0; i < 2; ++i) {
    const lg::Span run(lg::Level::Info, "system", {{"name", "velkrin::client::dispatch_net"}});
    std::this_thread::sleep_for(2ms);
  }
  { const lg::Span cmds(lg::Level::Info, "system_commands", {{"name", "velkrin::client::dispatch_net"}}); }
  { const lg::Span other(lg::Level::Info, "render", {{"name", "not_a_system"}}); }
  { const lg::Span unnamed(lg::Level::Info, "system", {{"label", "x"}}); }
  // Removed before the assertions, because ASSERT_EQ returns from the test at once and would
  // otherwise leave the layer registered for later tests.
  lg::remove_layer(layer.get());

  const auto times = take_system_times();
  ASSERT_EQ(times.size(), 1U);
  EXPECT_EQ(times[0].first, "velkrin::client::dispatch_net");
  EXPECT_EQ(times[0].second.count, 3U);
  // Two sleeps of at least 2 ms give at least 0.004 s. There is no upper bound because a sleep may
  // run long.
  EXPECT_GE(times[0].second.total_secs, 0.004);
  EXPECT_TRUE(take_system_times().empty()); // taking empties the table
}

// The short name is what follows the last "::", wherever that stands. For a wrapped system this
// cuts inside the angle brackets, which is why the closing ">" stays.
TEST(Profile, ShortNames) {
  EXPECT_EQ(short_system_name("frame_limiter"), "frame_limiter");
  EXPECT_EQ(short_system_name("velkrin::client::dispatch_net"), "dispatch_net");
  EXPECT_EQ(short_system_name("engine::wrap<velkrin::client::net_poll_system>"), "net_poll_system>");
}

// The report is one summary line, then the eight slowest render passes, then the fifteen systems
// with the largest totals, both in descending order.
TEST(Profile, ReportLines) {
  engine::DiagnosticsStore store;
  store.add(engine::Diagnostic("fps"));
  store.add(engine::Diagnostic("frame_time"));
  for (double v : {100.0, 50.0}) {
    store.add_measurement("fps", v);
  }
  for (double v : {10.0, 20.0}) {
    store.add_measurement("frame_time", v);
  }
  // The passes take 0.1 to 1.0 ms. The eight slowest are pass9 (1.0 ms, shown as 1000 us) down to
  // pass2 (300 us); pass0 and pass1 fall off the end.
  for (int i = 0; i < 10; ++i) {
    const std::string path = "render/pass" + std::to_string(i) + (i % 2 == 0 ? "/elapsed_cpu" : "/elapsed_gpu");
    store.add(engine::Diagnostic(path));
    store.add_measurement(path, 0.1 * (i + 1));
  }
  store.add(engine::Diagnostic("render/empty/elapsed_cpu")); // no samples: no line
  // The path must end in exactly "/elapsed_cpu" or "/elapsed_gpu". With 99 ms this one would head
  // the list if a mere substring were enough.
  store.add(engine::Diagnostic("render/x/elapsed_cpu_total"));
  store.add_measurement("render/x/elapsed_cpu_total", 99.0);

  std::vector<std::pair<std::string, SystemTime>> times;
  times.reserve(20);
  for (int i = 0; i < 20; ++i) {
    times.emplace_back("game::sys" + std::to_string(i), SystemTime{0.001 * i, static_cast<std::uint64_t>(i)});
  }
  // Nine different numbers, so that two counts swapped in the summary line would show.
  EntityCensus census{12, 1, 2, 3, 4, 5, 6, 7, 8};
  const auto lines = profile_report(store, census, times);
  ASSERT_EQ(lines.size(), 1U + 8U + 15U);
  // Two frames of 10 and 20 ms: 2 frames in 30 ms (the fps samples' own mean, 75, is no rate).
  EXPECT_EQ(lines[0], "[profile] 67 fps 15.00 ms | ents 12 cam 1 pl 2 dl 3 mesh 4 vis 5 text 6 uinode 7 anim 8");
  EXPECT_EQ(lines[1], "[profile]         1000 us  render/pass9/elapsed_gpu");
  EXPECT_EQ(lines[8], "[profile]          300 us  render/pass2/elapsed_cpu");
  EXPECT_EQ(lines[9], "[profile]      19.0 ms total   19x sys19");
  EXPECT_EQ(lines[23], "[profile]       5.0 ms total    5x sys5");

  // With no samples the rate and the frame time are both 0, not the result of a division by zero.
  const auto bare = profile_report(engine::DiagnosticsStore{}, EntityCensus{}, {});
  ASSERT_EQ(bare.size(), 1U);
  EXPECT_EQ(bare[0], "[profile] 0 fps 0.00 ms | ents 0 cam 0 pl 0 dl 0 mesh 0 vis 0 text 0 uinode 0 anim 0");
}

// After a state change the history still holds the frames before it: the summary covers the frames since the last
// report, and its rate is the one its frame time gives.
TEST(Profile, SummaryRateAgreesWithItsFrameTimeOverTheFramesSinceTheLastReport) {
  engine::DiagnosticsStore store;
  store.add(engine::Diagnostic(std::string(engine::kFrameTimeDiagnostic)));
  store.add(engine::Diagnostic(std::string(engine::kFpsDiagnostic)));
  // A made-up clock that the lambda moves forward before it stamps a frame, so after each call it
  // equals the stamp of the last frame.
  engine::Instant at = engine::now();
  auto frames = [&](int n, double ms) {
    for (int i = 0; i < n; ++i) {
      at += std::chrono::microseconds(static_cast<long long>(ms * 1000.0));
      store.add_measurement(engine::kFrameTimeDiagnostic, ms, at);
      store.add_measurement(engine::kFpsDiagnostic, 1000.0 / ms, at);
    }
  };
  frames(100, 5.0); // the menu
  // This is the stamp of the last menu frame. The first case below expects exactly 126 ms, so a
  // sample stamped at the given instant itself does not count as new.
  const engine::Instant entered = at;
  frames(16, 126.0); // the game, the first two seconds
  struct Case {
    const char* what;
    std::optional<engine::Instant> since;
    double fps;
    double ms;
  };
  // All 116 frames last 500 + 2016 = 2516 ms, which is 21.69 ms a frame and 46.1 fps. Averaging
  // the fps samples instead would let the hundred short menu frames dominate.
  const Case cases[] = {
      {"since the report before the game", entered, 1000.0 / 126.0, 126.0},
      {"no report yet: every frame held", std::nullopt, 116000.0 / (500.0 + 16 * 126.0), (500.0 + 16 * 126.0) / 116},
      {"no frame since: every frame held", at, 116000.0 / (500.0 + 16 * 126.0), (500.0 + 16 * 126.0) / 116},
  };
  for (const Case& c : cases) {
    const FrameSummary f = frame_summary(store, c.since);
    EXPECT_NEAR(f.fps, c.fps, 1e-6) << c.what;
    EXPECT_NEAR(f.ms, c.ms, 1e-6) << c.what;
    EXPECT_NEAR(f.fps * f.ms, 1000.0, 1e-6) << c.what;
  }
  // 1000 / 126 is 7.94, printed without decimals as 8.
  EXPECT_TRUE(profile_report(store, EntityCensus{}, {}, entered)[0].starts_with("[profile] 8 fps 126.00 ms |"));
  const FrameSummary none = frame_summary(engine::DiagnosticsStore{});
  EXPECT_EQ(none.fps, 0.0);
  EXPECT_EQ(none.ms, 0.0);
}

// Picks the one line per report that carries the rate, so the number of lines returned is the
// number of reports written. A file that cannot be opened gives an empty list.
std::vector<std::string> summary_lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) {
    if (l.starts_with("[profile] ") && l.find(" fps ") != std::string::npos) {
      out.push_back(l);
    }
  }
  return out;
}

TEST(Profile, ReportEveryTwoSecondsOfFramesIntoProfileTxt) {
  const fs::path dir = testing::temp_dir("profile");
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The report goes to a path relative to the working directory, which belongs to the whole
  // process, so the old one is kept to be put back.
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir);
  {
    // The app lives in its own scope, so it is destroyed before the working directory changes back
    // and the directory is deleted.
    testing::ClientApp app(MapEnv{{"VELKRIN_PROFILE", ""}});
    // With 1.7 s a frame, the second update reaches 3.4 s and reports. Had the 1.4 s beyond two
    // seconds been carried over, the third would stand at 3.1 s and report too.
    app.res<engine::TimeUpdateStrategy>().manual_step = std::chrono::milliseconds(1700);
    app.update();
    EXPECT_FALSE(fs::exists(dir / "profile.txt")); // created with the first report
    app.update();
    EXPECT_EQ(summary_lines(dir / "profile.txt").size(), 1U);
    app.update(); // 1.7 s since the report: the excess was dropped, not carried
    EXPECT_EQ(summary_lines(dir / "profile.txt").size(), 1U);
    app.update();
    const auto lines = summary_lines(dir / "profile.txt");
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_TRUE(lines[1].starts_with("[profile] 1 fps 1700.00 ms | ents ")) << lines[1];
  }
  fs::current_path(old_cwd);
  fs::remove_all(dir);
}

TEST(Profile, NoReportWithoutTheSwitch) {
  const fs::path dir = testing::temp_dir("noprofile");
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir);
  {
    testing::ClientApp app;
    // Each step alone is longer than the two-second interval, so the absent file is due to the
    // switch and not to too little time.
    app.res<engine::TimeUpdateStrategy>().manual_step = std::chrono::seconds(3);
    app.update(3);
  }
  EXPECT_FALSE(fs::exists(dir / "profile.txt"));
  fs::current_path(old_cwd);
  fs::remove_all(dir);
}

} // namespace
} // namespace velkrin::client
