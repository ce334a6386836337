// What one hostile snapshot makes the client build and cost: the headless client in the game, on the stand-in asset
// folder, is handed one full snapshot through the dispatcher (40,000 mobs around the player, then, in a fresh client,
// 100,000 houses over the island), and runs until every model it spawned has been instanced. Prints, per input, the
// entities built, the resident memory added and the peak, the frame that received the snapshot, the frames until the
// scene stood, and the median of the steady frames after it. Memory is the process's resident set (the machine is
// shared; run it alone), times are wall clock. Each input runs in a process of its own, so the peaks stay apart.
//
//   ./snapshot_flood_bench [--mobs N] [--houses N] [--steady N]
#include "client_app.hpp"
#include "engine/asset/server.hpp"
#include "env.hpp"
#include "net.hpp"
#include "proto/server_message.hpp"
#include "state.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace velkrin;
using namespace velkrin::client;
using Clock = std::chrono::steady_clock;

#ifdef VELKRIN_STANDIN_ASSETS
constexpr const char* kAssets = VELKRIN_STANDIN_ASSETS;
#else
constexpr const char* kAssets = "assets";
#endif
constexpr float kOwnX = 160.0F;
constexpr float kOwnY = 288.0F;
const std::string kOwnKey = "acc:hero";

// Resident and peak resident memory of this process, in MiB.
struct Memory {
  double rss = 0.0;
  double peak = 0.0;
};
Memory memory() {
  Memory m;
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    const auto field = [&](std::string_view name) {
      return line.starts_with(name) ? std::strtod(line.c_str() + name.size(), nullptr) / 1024.0 : -1.0;
    };
    if (const double v = field("VmRSS:"); v >= 0.0) {
      m.rss = v;
    }
    if (const double v = field("VmHWM:"); v >= 0.0) {
      m.peak = v;
    }
  }
  return m;
}

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

WorldSnapshot with_own_character() {
  WorldSnapshot s;
  s.full = true;
  s.move_run_speed = 6.0F;
  s.move_walk_speed = 3.0F;
  CharacterSnapshot c;
  c.key = kOwnKey;
  c.name = "Hero";
  c.class_name = "Warrior";
  c.look.body = "m";
  c.position = {kOwnX, kOwnY};
  s.characters[c.key] = c;
  return s;
}

// Mobs on a square grid around the player, half a unit apart.
WorldSnapshot mob_flood(int mobs) {
  WorldSnapshot s = with_own_character();
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(mobs))));
  for (int i = 0; i < mobs; ++i) {
    MobSnapshot m;
    m.id = static_cast<std::uint32_t>(i + 1);
    m.kind = static_cast<MobKind>(i % 12);
    m.name = "Mob";
    const int half = side / 2;
    const int row = i / side;
    m.position = {kOwnX + 0.5F * static_cast<float>(i % side - half), kOwnY + 0.5F * static_cast<float>(row - half)};
    m.health = 10;
    m.max_health = 10;
    s.mobs[m.id] = m;
  }
  return s;
}

// Houses on every other tile of the island, row by row.
WorldSnapshot house_flood(int houses) {
  WorldSnapshot s = with_own_character();
  s.houses.reserve(static_cast<std::size_t>(houses));
  for (int i = 0; i < houses; ++i) {
    HouseSnapshot h;
    h.tx = (i * 2) % 320;
    h.ty = (i * 2) / 320 % 576;
    h.kind = static_cast<HouseKind>(i % 3);
    h.owner = "someone";
    s.houses.push_back(h);
  }
  return s;
}

struct Result {
  std::size_t entities = 0;
  double rss_added = 0.0;
  double peak = 0.0;
  double first_frame = 0.0;
  int settle_frames = 0;
  double settle_ms = 0.0;
  double worst = 0.0; // the costliest frame from the snapshot's on
  double steady_median = 0.0;
};

Result run(const char* what, WorldSnapshot snapshot, int steady) {
  engine::App app;
  MapEnv env;
  Options options;
  options.frame_limit = 1'000'000;
  add_engine(app, EngineSetup{std::nullopt, kAssets, nullptr});
  add_client(app, std::move(options), env);
  auto& session = app.world().resource_mut<Session>();
  session.account = "Acc";
  session.character = "Hero";
  app.update();
  app.world().resource_mut<engine::NextState<AppState>>().set(AppState::Game);
  app.update();
  // A small snapshot first, so the scene and its assets stand before the flood arrives.
  app.world().resource_mut<NetClient>().incoming.emplace_back(server_msg::WorldState{with_own_character()});
  auto& server = app.world().resource_mut<engine::AssetServer>();
  for (int i = 0; i < 30; ++i) {
    server.wait_idle(std::chrono::milliseconds(100));
    app.update();
  }
  const std::size_t entities_before = app.world().entity_count();
  const Memory before = memory();

  Result r;
  app.world().resource_mut<NetClient>().incoming.emplace_back(server_msg::WorldState{std::move(snapshot)});
  Clock::time_point t = Clock::now();
  app.update();
  r.first_frame = ms_since(t);
  r.worst = r.first_frame;
  // Until the entity count holds for three frames in a row (every scene instanced), at most 200 frames.
  const Clock::time_point settle = Clock::now();
  std::size_t last = 0;
  int same = 0;
  while (same < 3 && r.settle_frames < 200) {
    server.wait_idle(std::chrono::milliseconds(50));
    t = Clock::now();
    app.update();
    r.worst = std::max(r.worst, ms_since(t));
    ++r.settle_frames;
    const std::size_t now = app.world().entity_count();
    same = now == last ? same + 1 : 0;
    last = now;
  }
  r.settle_ms = ms_since(settle);
  std::vector<double> frames;
  for (int i = 0; i < steady; ++i) {
    t = Clock::now();
    app.update();
    frames.push_back(ms_since(t));
  }
  std::sort(frames.begin(), frames.end());
  r.steady_median = frames.empty() ? 0.0 : frames[frames.size() / 2];
  const Memory after = memory();
  r.entities = app.world().entity_count() - entities_before;
  r.rss_added = after.rss - before.rss;
  r.peak = after.peak;
  std::printf("%-8s %9zu entities %8.1f MiB added %8.1f MiB peak | first frame %8.1f ms, worst %8.1f ms, settled "
              "in %3d frames (%8.1f ms) | steady frame %8.2f ms\n",
              what, r.entities, r.rss_added, r.peak, r.first_frame, r.worst, r.settle_frames, r.settle_ms,
              r.steady_median);
  std::fflush(stdout);
  return r;
}

int arg(int argc, char** argv, std::string_view name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) {
      return std::atoi(argv[i + 1]);
    }
  }
  return fallback;
}

} // namespace

int main(int argc, char** argv) {
  const int mobs = arg(argc, argv, "--mobs", 40'000);
  const int houses = arg(argc, argv, "--houses", 100'000);
  const int steady = arg(argc, argv, "--steady", 10);
  std::printf("snapshot_flood_bench: %d mobs, then %d houses, in one full snapshot each (stand-in assets: %s)\n", mobs,
              houses, kAssets);
  std::fflush(stdout);
  const auto apart = [](auto&& body) {
    const pid_t child = fork();
    if (child == 0) {
      body();
      std::_Exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  bool ok = true;
  if (mobs > 0) {
    ok = apart([&] { run("mobs", mob_flood(mobs), steady); }) && ok;
  }
  if (houses > 0) {
    ok = apart([&] { run("houses", house_flood(houses), steady); }) && ok;
  }
  return ok ? 0 : 1;
}
