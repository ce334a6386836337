// Frame time of the real client scenes on a 1920x1080 window, side by side with the floor of this machine: a bare
// clear-and-swap frame of the same size, measured in the same run (before and after the scenes). Prints, per
// scene, the median and 95th-percentile frame time, the ratio of the median to the floor and what the renderer
// drew; the game scene also runs at 2x and 4x its crowd and prints how the cost grows.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" ./frame_bench [--frames N] [--scales 1,2,4] [--scenes a,b,...]
//
// Scenes: title, characters (the list with its turning preview), info (the game-info screen), game (entered by
// the auto-login against the scripted test server with a crowd around the player: 100 players, 300 mobs, houses
// and corpses per unit of scale, the whole island). The process environment (LP_NUM_THREADS and the like) is
// the driver's business; print it with the result.
//
// Beside the frame time, every scene prints the engine's CPU per frame: the thread CPU time of the app's update
// with the drawing system's GL calls taken out and the renderer's own preparation (resolving, culling, sorting,
// packing) put back, and the systems that cost most. --players N sets the players of the game crowd to N at
// every scale (the rest of the crowd follows the scale): --scales 1 --players 500 is the game with 500 players
// in gear near the own character.
//
// The client writes every system's span to its log file whenever that file opened; the bench does the same (to a
// file of its own in the temporary folder, removed at the end) so that cost is timed too.
#include "client_app.hpp"
#include "crashlog.hpp"
#include "engine/asset/server.hpp"
#include "engine/gltf/instance.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/window.hpp"
#include "engine/window/window_plugin.hpp"
#include "env.hpp"
#include "log_layer.hpp"
#include "os/file_handle.hpp"
#include "state.hpp"
#include "test_server/script.hpp"
#include "test_server/server.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <epoxy/gl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using velkrin::client::AppState;

#ifdef VELKRIN_STANDIN_ASSETS
constexpr const char* kAssets = VELKRIN_STANDIN_ASSETS;
#else
constexpr const char* kAssets = "assets";
#endif
constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;

struct Summary {
  double median = 0.0;
  double p95 = 0.0;
};

Summary summarise(std::vector<double> v) {
  if (v.empty()) {
    return {};
  }
  std::sort(v.begin(), v.end());
  const auto at = [&](double q) {
    const auto last = static_cast<double>(v.size() - 1);
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * last + 0.5))];
  };
  return {at(0.5), at(0.95)};
}

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of this thread: on a shared, loaded machine it leaves out the time the thread waited for a core.
double thread_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// What follows the last "::" of a system's name, without its parameter list.
std::string short_name(const std::string& name) {
  const auto paren = name.find('(');
  std::string s = paren == std::string::npos ? name : name.substr(0, paren);
  const auto colon = s.rfind("::");
  return colon == std::string::npos ? s : s.substr(colon + 2);
}

// Thread CPU time of each system run (its commands included), summed while `on` and `each`; the drawing system's
// own time of the last frame is kept apart so that its GL calls can be taken out of the frame's engine CPU. Reading
// a thread's CPU clock is a system call: with `each` off only the drawing system is timed, so the frames that give
// the engine CPU figure do not also carry two clock reads and a name lookup per system.
class SystemTimer final : public engine::SystemHooks {
public:
  bool on = false;
  bool each = true;
  std::map<std::string, double> ms;
  double draw_ms = 0.0;

  void system_begin(const engine::System& s) override { begin(s); }
  void system_end(const engine::System& s) override { end(s); }
  void commands_begin(const engine::System& s) override { begin(s); }
  void commands_end(const engine::System& s) override { end(s); }

private:
  bool is_draw(const engine::System& s) {
    if (draw_ == nullptr && s.name().find("render_frame") != std::string::npos) {
      draw_ = &s;
    }
    return &s == draw_;
  }
  void begin(const engine::System& s) {
    if (each || is_draw(s)) {
      start_ = thread_ms();
    }
  }
  void end(const engine::System& s) {
    const bool draw = is_draw(s);
    if (!each && !draw) {
      return;
    }
    const double spent = thread_ms() - start_;
    if (draw) {
      draw_ms += spent;
    }
    if (on && each) {
      ms[short_name(s.name())] += spent;
    }
  }
  const engine::System* draw_ = nullptr;
  double start_ = 0.0;
};

// The floor: a window of the same size that is cleared and swapped, nothing else.
std::optional<Summary> floor_frames(int frames) {
  engine::WindowDesc desc;
  desc.title = "frame floor";
  desc.width = kWidth;
  desc.height = kHeight;
  desc.vsync = false;
  desc.resizable = false;
  auto created = engine::Window::create(desc);
  if (!created) {
    std::fprintf(stderr, "no window: %s\n", created.error().message.c_str());
    return std::nullopt;
  }
  engine::Window& window = **created;
  window.make_current();
  std::vector<engine::InputEvent> events;
  std::vector<double> times;
  auto last = Clock::now();
  for (int i = 0; i < frames + 20; ++i) {
    window.poll_events(events);
    events.clear();
    glViewport(0, 0, static_cast<GLsizei>(kWidth), static_cast<GLsizei>(kHeight));
    glClearColor(0.17F, 0.17F, 0.17F, 1.0F);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    window.swap_buffers();
    const auto now = Clock::now();
    if (i >= 20) {
      times.push_back(ms(now - last));
    }
    last = now;
  }
  return summarise(times);
}

struct SceneResult {
  std::string name;
  Summary frame;
  Summary render_cpu; // the renderer's own CPU (prepare + submit)
  Summary engine_cpu; // the update's thread CPU without the GL calls: systems plus the renderer's preparation
  double engine_cpu_mean = 0.0;
  double prepare_mean = 0.0;
  std::map<std::string, double> systems; // short name -> mean thread CPU per frame
  engine::RenderStats stats;
  std::size_t entities = 0;
  std::map<std::string, std::pair<double, int>> passes; // timing path -> (sum of ms, samples)
};

class Client {
public:
  explicit Client(velkrin::client::MapEnv env) : env_(std::move(env)) {
    velkrin::client::Options options;
    options.vsync = false;
    options.frame_limit = 100000;
    engine::WindowDesc window = velkrin::client::primary_window(options, "frame bench");
    window.width = kWidth;
    window.height = kHeight;
    window.resizable = false;
    velkrin::client::add_engine(app_, velkrin::client::EngineSetup{window, kAssets, nullptr});
    velkrin::client::add_client(app_, options, env_);
    ok_ = velkrin::client::engine_started(app_);
    app_.add_system_hooks(timer_);
  }
  [[nodiscard]] bool ok() const { return ok_; }
  engine::World& w() { return app_.world(); }
  // One turn of the window loop, as the program runs it: events, the app's update, the swap.
  void update() {
    const std::shared_ptr<engine::Window>& window = w().resource<engine::RenderContext>().window;
    window->poll_events(events_);
    events_.clear();
    timer_->draw_ms = 0.0;
    const double t0 = thread_ms();
    app_.update();
    update_ms_ = thread_ms() - t0;
    window->swap_buffers();
  }

  // Frames until the loads have finished and every scene is spawned, for at least `min_frames`.
  void settle(int min_frames, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    int quiet = 0;
    for (int frames = 0; Clock::now() < deadline; ++frames) {
      update();
      // A scene whose file failed never spawns; waiting on loads alone keeps a missing asset from stalling.
      const bool idle = w().resource<engine::AssetServer>().loads_in_flight() == 0;
      quiet = idle ? quiet + 1 : 0;
      if (quiet >= 10 && frames >= min_frames) {
        return;
      }
    }
    std::fprintf(stderr, "note: scene still loading after %lld s\n", static_cast<long long>(limit.count()));
  }

  SceneResult measure(const std::string& name, int frames) {
    SceneResult r;
    r.name = name;
    std::vector<double> times;
    std::vector<double> cpu;
    std::vector<double> engine_cpu;
    timer_->ms.clear();
    timer_->on = true;
    // Odd frames time every system for the list below; even frames give the engine CPU figure without that cost.
    int timed_each = 0;
    int plain = 0;
    auto last = Clock::now();
    for (int i = 0; i < frames; ++i) {
      timer_->each = i % 2 == 1;
      update();
      const auto now = Clock::now();
      times.push_back(ms(now - last));
      last = now;
      if (timer_->each) {
        ++timed_each;
        continue;
      }
      ++plain;
      const engine::Renderer& renderer = *w().resource<engine::RenderContext>().renderer;
      const engine::RenderStats& s = renderer.stats();
      cpu.push_back(s.prepare_ms + s.submit_ms);
      engine_cpu.push_back(update_ms_ - timer_->draw_ms + s.prepare_ms);
      r.engine_cpu_mean += engine_cpu.back();
      r.prepare_mean += s.prepare_ms;
      r.stats = s;
      for (const engine::TimingSample& t : renderer.timings()) {
        auto& [sum, count] = r.passes[std::string(t.path)];
        sum += t.milliseconds;
        ++count;
      }
    }
    timer_->on = false;
    timer_->each = true;
    r.engine_cpu_mean /= std::max(plain, 1);
    r.prepare_mean /= std::max(plain, 1);
    for (const auto& [system, total] : timer_->ms) {
      r.systems[system] = total / std::max(timed_each, 1);
    }
    r.frame = summarise(times);
    r.render_cpu = summarise(cpu);
    r.engine_cpu = summarise(engine_cpu);
    r.entities = w().entity_count();
    return r;
  }

private:
  velkrin::client::MapEnv env_;
  engine::App app_;
  std::vector<engine::InputEvent> events_;
  std::shared_ptr<SystemTimer> timer_ = std::make_shared<SystemTimer>();
  double update_ms_ = 0.0;
  bool ok_ = false;
};

std::optional<SceneResult> menu_scene(const std::string& name, AppState state, int frames) {
  Client c{velkrin::client::MapEnv{}};
  if (!c.ok()) {
    return std::nullopt;
  }
  c.update();
  if (state == AppState::Characters) {
    auto& s = c.w().resource_mut<velkrin::client::Session>();
    s.characters = {
        velkrin::CharacterSummary{"Bob", "Warrior", 3, {{"MainHand", "Sword_01"}}, {.body = "m", .hair = "hair_long"}},
        velkrin::CharacterSummary{"Eve", "Priest", 7, {}, {.body = "f"}}};
    s.max_characters = 4;
    s.revision = 1;
  }
  if (state != AppState::Intro) {
    c.w().resource_mut<engine::NextState<AppState>>().set(state);
  }
  c.settle(30, std::chrono::seconds(60));
  if (state == AppState::Characters) {
    // Entering the list clears the selection; a selected row shows its turning figure, as a player sees it.
    c.w().resource_mut<velkrin::client::Session>().selected = 0;
    c.settle(30, std::chrono::seconds(60));
  }
  return c.measure(name, frames);
}

std::optional<SceneResult> game_scene(std::uint32_t scale, std::optional<std::uint32_t> players, int frames) {
  velkrin::test_server::FakeGame game;
  game.crowd = velkrin::test_server::crowd_at_scale(scale);
  if (players) {
    game.crowd.characters = *players;
  }
  velkrin::test_server::TestServer server(velkrin::test_server::game_script(std::move(game)));
  if (!server.listening()) {
    std::fprintf(stderr, "test server: %s\n", server.error().c_str());
    return std::nullopt;
  }
  Client c{velkrin::client::MapEnv{{"VELKRIN_AUTOLOGIN", "bench:bench-pass:Hero"}, {"VELKRIN_ADDR", server.address()}}};
  if (!c.ok()) {
    return std::nullopt;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    c.update();
    if (c.w().resource<engine::State<AppState>>().get() == AppState::Game &&
        c.w().resource<velkrin::client::WorldState>().received) {
      break;
    }
  }
  if (c.w().resource<engine::State<AppState>>().get() != AppState::Game) {
    std::fprintf(stderr, "the auto-login did not reach the game\n");
    return std::nullopt;
  }
  c.settle(120, std::chrono::seconds(120));
  std::string name = "game x" + std::to_string(scale);
  if (players) {
    name += " p" + std::to_string(*players);
  }
  return c.measure(name, frames);
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) {
      out.push_back(item);
    }
  }
  return out;
}

// The client's log file layer over a file of this run's own, for as long as the bench runs.
class LogFile {
public:
  LogFile() : path_(std::filesystem::temp_directory_path() / ("frame_bench_" + std::to_string(::getpid()) + ".log")) {
    velkrin::client::os::FileHandle::CreateError error{};
    layer_ = std::make_shared<velkrin::client::FileLayer>(std::make_unique<velkrin::client::crashlog::LogFileWriter>(
        velkrin::client::os::FileHandle::create_new(path_, &error)));
    engine::log::add_layer(layer_);
  }
  ~LogFile() {
    engine::log::remove_layer(layer_.get());
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

private:
  std::filesystem::path path_;
  std::shared_ptr<velkrin::client::FileLayer> layer_;
};

} // namespace

int main(int argc, char** argv) {
  int frames = 200;
  std::vector<std::string> scenes = {"title", "characters", "info", "game"};
  std::vector<std::uint32_t> scales = {1, 2, 4};
  std::optional<std::uint32_t> players;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--frames") {
      frames = std::max(1, std::atoi(argv[i + 1]));
    } else if (arg == "--scenes") {
      scenes = split(argv[i + 1]);
    } else if (arg == "--scales") {
      scales.clear();
      for (const std::string& s : split(argv[i + 1])) {
        scales.push_back(static_cast<std::uint32_t>(std::max(1, std::atoi(s.c_str()))));
      }
    } else if (arg == "--players") {
      players = static_cast<std::uint32_t>(std::max(0, std::atoi(argv[i + 1])));
    } else {
      std::fprintf(stderr, "usage: frame_bench [--frames N] [--scenes title,characters,info,game] [--scales 1,2,4] "
                           "[--players N]\n");
      return 2;
    }
  }
  const LogFile log_file;
  const char* threads = std::getenv("LP_NUM_THREADS");
  std::printf("frame_bench: %ux%u, %d frames per scene, LP_NUM_THREADS=%s\n", kWidth, kHeight, frames,
              threads != nullptr ? threads : "(driver default)");
  std::fflush(stdout);

  const std::optional<Summary> floor_before = floor_frames(frames);
  if (!floor_before) {
    return 1;
  }
  std::vector<SceneResult> results;
  for (const std::string& name : scenes) {
    std::optional<SceneResult> r;
    if (name == "title") {
      r = menu_scene(name, AppState::Intro, frames);
    } else if (name == "characters") {
      r = menu_scene(name, AppState::Characters, frames);
    } else if (name == "info") {
      r = menu_scene(name, AppState::Info, frames);
    } else if (name == "game") {
      for (const std::uint32_t scale : scales) {
        if (auto g = game_scene(scale, players, frames)) {
          results.push_back(*g);
        }
      }
      continue;
    } else {
      std::fprintf(stderr, "unknown scene %s\n", name.c_str());
      return 2;
    }
    if (r) {
      results.push_back(*r);
    }
  }
  const std::optional<Summary> floor_after = floor_frames(frames);
  const double floor = floor_after ? (floor_before->median + floor_after->median) / 2.0 : floor_before->median;

  std::printf("\nfloor (clear + swap): median %.2f ms before, %.2f ms after the scenes; %.2f ms used\n",
              floor_before->median, floor_after ? floor_after->median : 0.0, floor);
  std::printf("%-12s %9s %9s %8s %11s %7s %8s %8s %8s %8s %8s\n", "scene", "median", "p95", "x floor", "render cpu",
              "items", "visible", "culled", "shadow", "batches", "entities");
  for (const SceneResult& r : results) {
    std::printf("%-12s %6.2f ms %6.2f ms %7.2fx %8.2f ms %7u %8u %8u %8u %8u %8zu\n", r.name.c_str(), r.frame.median,
                r.frame.p95, r.frame.median / floor, r.render_cpu.median, r.stats.draw_items, r.stats.visible,
                r.stats.culled, r.stats.shadow_casters, r.stats.batches, r.entities);
  }
  std::printf("\nwhere the time goes (mean per frame of each pass, CPU issuing and GPU timer):\n");
  for (const SceneResult& r : results) {
    std::printf("  %s:", r.name.c_str());
    for (const auto& [path, value] : r.passes) {
      if (value.second > 0 && value.first / value.second >= 0.05) {
        std::printf(" %s %.2f;", path.c_str(), value.first / value.second);
      }
    }
    std::printf("\n");
  }
  std::printf("\nengine CPU per frame (update without the GL calls, with the renderer's preparation; even frames), "
              "and the systems that cost most (mean thread CPU per frame, each system timed in odd frames):\n");
  for (const SceneResult& r : results) {
    std::printf("  %s: median %.2f ms, p95 %.2f ms, mean %.2f ms (renderer preparation %.2f)\n", r.name.c_str(),
                r.engine_cpu.median, r.engine_cpu.p95, r.engine_cpu_mean, r.prepare_mean);
    std::vector<std::pair<double, std::string>> by_cost;
    for (const auto& [name, value] : r.systems) {
      by_cost.emplace_back(value, name);
    }
    std::sort(by_cost.rbegin(), by_cost.rend());
    for (std::size_t i = 0; i < by_cost.size() && i < 14; ++i) {
      if (by_cost[i].first >= 0.01) {
        std::printf("    %-34s %7.3f ms%s\n", by_cost[i].second.c_str(), by_cost[i].first,
                    by_cost[i].second == "render_frame" ? " (GL calls and preparation; only the preparation counts)"
                                                        : "");
      }
    }
  }
  // Growth with the crowd: the frame above the floor at each scale against the first scale.
  const SceneResult* base = nullptr;
  for (const SceneResult& r : results) {
    if (r.name.starts_with("game x")) {
      if (base == nullptr) {
        base = &r;
        std::printf("\ngrowth (frame time above the floor, against %s):\n", r.name.c_str());
      }
      const double above = std::max(r.frame.median - floor, 1e-6);
      const double base_above = std::max(base->frame.median - floor, 1e-6);
      std::printf("  %-10s %6.2f ms above floor, %5.2fx of %s (frame %5.2fx, engine CPU %5.2fx)\n", r.name.c_str(),
                  above, above / base_above, base->name.c_str(), r.frame.median / base->frame.median,
                  r.engine_cpu.median / std::max(base->engine_cpu.median, 1e-6));
    }
  }
  return 0;
}
