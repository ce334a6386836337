// Frame time of the real client scenes on a 1920x1080 window, side by side with the floor of this machine: a bare
// frame of the same size that only clears and swaps, measured in the same run (before and after the scenes). Two
// floors are printed: the colour-only clear and swap, which is what a bare frame costs, and the colour-and-depth
// clear of the window's packed depth-stencil buffer, which a software rasterizer does pixel by pixel. Prints, per
// scene, the median and 95th-percentile frame time, the ratio of the median to the colour-only floor and what the
// renderer drew; the game scene runs at every crowd scale asked for and prints how the cost grows.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" ./frame_bench [--frames N] [--scales 0,1,2,4] [--scenes a,b,...]
//       [--players N] [--threads N] [--count] [--dump FILE] [--against OTHER_FRAME_BENCH [--rounds N]]
//
// Scenes: title, characters (the list with its turning preview), info (the game-info screen), game (entered by
// the auto-login against the scripted test server with a crowd around the player: 100 players, 300 mobs, houses
// and corpses per unit of scale, the whole island; scale 0 is the server's default world without a crowd).
//
// The software driver runs its default number of rasterizer threads, the one a player gets: LP_NUM_THREADS is
// removed from the environment unless --threads N sets it.
//
// Beside the frame time, every scene prints the engine's CPU per frame: the thread CPU time of the app's update
// with the drawing system's GL calls taken out and the renderer's own preparation (resolving, culling, sorting,
// packing) put back, and the systems that cost most. --players N sets the players of the game crowd to N at
// every scale (the rest of the crowd follows the scale): --scales 1 --players 500 is the game with 500 players
// in gear near the own character.
//
// Every scene also prints the CPU time of the threads per frame from the scheduler's counts: the issuing thread
// (the main one: the app, and the driver's vertex shading and binning), the driver's rasterizer threads, the rest.
//
// --count adds frames drawn under pipeline-statistics queries: vertex-shader runs, primitives submitted and left
// after clipping, fragment-shader runs per frame. They count the driver's work without wall-clock noise.
//
// --dump FILE writes the last measured frame of the first game scene (see frame_file.hpp); frame_replay draws it.
//
// --against OTHER runs this bench and OTHER (the same bench built from other code) one after the other, in turns,
// --rounds times (3 by default) on the game scenes, and prints each scene's frame time, issuing-thread CPU and
// rasterizer CPU of both and their ratios; then it draws one frame of each game scale of this build with both
// builds' frame_replay and counts the pixels that differ.
//
// The client writes every system's span to its log file whenever that file opened; the bench does the same (to a
// file of its own in the temporary folder, removed at the end) so that cost is timed too.
#include "against.hpp"
#include "client_app.hpp"
#include "crashlog.hpp"
#include "engine/asset/server.hpp"
#include "engine/gltf/instance.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/window.hpp"
#include "engine/window/window_plugin.hpp"
#include "env.hpp"
#include "frame_file.hpp"
#include "log_layer.hpp"
#include "os/file_handle.hpp"
#include "state.hpp"
#include "test_server/script.hpp"
#include "test_server/server.hpp"
#include "thread_times.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <epoxy/gl.h>
#include <filesystem>
#include <fstream>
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
    return v[std::min(v.size() - 1, static_cast<std::size_t>(std::lround(q * last)))];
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

struct Floor {
  Summary color;       // colour-only clear and swap: a bare frame
  Summary color_depth; // colour and depth clear and swap
};

// The floor: a window of the same size that is cleared and swapped, nothing else. The two clears take turns frame by
// frame, so a change in the machine's load falls on both.
std::optional<Floor> floor_frames(int frames) {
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
  std::vector<double> color;
  std::vector<double> color_depth;
  auto last = Clock::now();
  for (int i = 0; i < 2 * frames + 20; ++i) {
    const bool depth = i % 2 == 1;
    window.poll_events(events);
    events.clear();
    glViewport(0, 0, static_cast<GLsizei>(kWidth), static_cast<GLsizei>(kHeight));
    glClearColor(0.17F, 0.17F, 0.17F, 1.0F);
    glClear(depth ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
    window.swap_buffers();
    const auto now = Clock::now();
    if (i >= 20) {
      (depth ? color_depth : color).push_back(ms(now - last));
    }
    last = now;
  }
  return Floor{summarise(color), summarise(color_depth)};
}

// Work the driver did, from pipeline-statistics queries around whole frames.
struct Work {
  double vertex_runs = 0.0;   // vertex-shader invocations
  double primitives = 0.0;    // primitives submitted
  double clipped = 0.0;       // primitives left after clipping (what is rasterized)
  double fragment_runs = 0.0; // fragment-shader invocations
  int frames = 0;
};

class WorkQueries {
public:
  WorkQueries() {
    supported_ = epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query");
    if (supported_) {
      glGenQueries(static_cast<GLsizei>(queries_.size()), queries_.data());
    }
  }
  ~WorkQueries() {
    if (supported_) {
      glDeleteQueries(static_cast<GLsizei>(queries_.size()), queries_.data());
    }
  }
  WorkQueries(const WorkQueries&) = delete;
  WorkQueries& operator=(const WorkQueries&) = delete;
  [[nodiscard]] bool supported() const { return supported_; }
  void begin() {
    for (std::size_t i = 0; i < queries_.size(); ++i) {
      glBeginQuery(kTargets[i], queries_[i]);
    }
  }
  // Ends the queries and waits for their results.
  void end(Work& into) {
    for (const GLenum t : kTargets) {
      glEndQuery(t);
    }
    double* fields[] = {&into.vertex_runs, &into.primitives, &into.clipped, &into.fragment_runs};
    for (std::size_t i = 0; i < queries_.size(); ++i) {
      GLuint64 v = 0;
      glGetQueryObjectui64v(queries_[i], GL_QUERY_RESULT, &v);
      *fields[i] += static_cast<double>(v);
    }
    ++into.frames;
  }

private:
  static constexpr std::array<GLenum, 4> kTargets = {GL_VERTEX_SHADER_INVOCATIONS_ARB, GL_PRIMITIVES_SUBMITTED_ARB,
                                                     GL_CLIPPING_OUTPUT_PRIMITIVES_ARB,
                                                     GL_FRAGMENT_SHADER_INVOCATIONS_ARB};
  std::array<GLuint, 4> queries_{};
  bool supported_ = false;
};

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
  Work work;                                            // frames drawn under pipeline-statistics queries
  velkrin::bench::ThreadTimes threads;                  // per frame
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

  // Writes the frame drawn last, as the renderer was handed it.
  bool dump(const std::string& path) {
    std::string error;
    const engine::Frame& frame = w().resource<engine::RenderFrame>().frame;
    if (!velkrin::bench::write_frame_file(path, frame, w().resource<engine::Assets<engine::Image>>(), error)) {
      std::fprintf(stderr, "dump: %s\n", error.c_str());
      return false;
    }
    return true;
  }

  SceneResult measure(const std::string& name, int frames, int counted) {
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
    const velkrin::bench::ThreadTimes threads_before = velkrin::bench::thread_times();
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
    const velkrin::bench::ThreadTimes threads_after = velkrin::bench::thread_times();
    const double n = std::max(frames, 1);
    r.threads = {(threads_after.issuing - threads_before.issuing) / n,
                 (threads_after.issuing_wait - threads_before.issuing_wait) / n,
                 (threads_after.raster - threads_before.raster) / n, (threads_after.other - threads_before.other) / n};
    timer_->on = false;
    timer_->each = true;
    r.engine_cpu_mean /= std::max(plain, 1);
    r.prepare_mean /= std::max(plain, 1);
    for (const auto& [system, total] : timer_->ms) {
      r.systems[system] = total / std::max(timed_each, 1);
    }
    if (counted > 0) {
      WorkQueries queries;
      for (int i = 0; i < counted && queries.supported(); ++i) {
        const std::shared_ptr<engine::Window>& window = w().resource<engine::RenderContext>().window;
        window->poll_events(events_);
        events_.clear();
        queries.begin();
        app_.update();
        queries.end(r.work);
        window->swap_buffers();
      }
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

std::optional<SceneResult> menu_scene(const std::string& name, AppState state, int frames, int counted) {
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
  return c.measure(name, frames, counted);
}

std::optional<SceneResult> game_scene(std::uint32_t scale, std::optional<std::uint32_t> players, int frames,
                                      int counted, const std::string& dump_path) {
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
  SceneResult r = c.measure(name, frames, counted);
  if (!dump_path.empty()) {
    c.dump(dump_path);
  }
  return r;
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
  int counted = 0;
  std::vector<std::string> scenes = {"title", "characters", "info", "game"};
  std::vector<std::uint32_t> scales = {0, 1, 2, 4};
  std::optional<std::uint32_t> players;
  std::optional<int> threads;
  std::string dump_path;
  std::string other;
  int rounds = 3;
  std::string scales_arg = "0,1";
  std::string child_args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--count") {
      counted = 20;
      child_args += " --count";
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s needs a value\n", arg.c_str());
      return 2;
    }
    const std::string value = argv[++i];
    if (arg == "--frames") {
      frames = std::max(1, std::atoi(value.c_str()));
      child_args += " --frames " + value;
    } else if (arg == "--scenes") {
      scenes = split(value);
    } else if (arg == "--scales") {
      scales.clear();
      for (const std::string& s : split(value)) {
        scales.push_back(static_cast<std::uint32_t>(std::max(0, std::atoi(s.c_str()))));
      }
      scales_arg = value;
    } else if (arg == "--players") {
      players = static_cast<std::uint32_t>(std::max(0, std::atoi(value.c_str())));
      child_args += " --players " + value;
    } else if (arg == "--threads") {
      threads = std::max(1, std::atoi(value.c_str()));
      child_args += " --threads " + value;
    } else if (arg == "--dump") {
      dump_path = value;
    } else if (arg == "--against") {
      other = value;
    } else if (arg == "--rounds") {
      rounds = std::max(1, std::atoi(value.c_str()));
    } else {
      std::fprintf(stderr, "usage: frame_bench [--frames N] [--scenes title,characters,info,game] [--scales 0,1,2,4] "
                           "[--players N] [--threads N] [--count] [--dump FILE] [--against OTHER [--rounds N]]\n");
      return 2;
    }
  }
  // The driver reads its thread count when the first context is made.
  if (threads) {
    ::setenv("LP_NUM_THREADS", std::to_string(*threads).c_str(), 1);
  } else {
    ::unsetenv("LP_NUM_THREADS");
  }
  if (!other.empty()) {
    return velkrin::bench::against(other, rounds, "--scenes game --scales " + scales_arg + child_args,
                                   split(scales_arg));
  }

  const LogFile log_file;
  std::printf("frame_bench: %ux%u, %d frames per scene, driver threads: %s (%u processors)\n", kWidth, kHeight, frames,
              threads ? std::to_string(*threads).c_str() : "the driver's default", std::thread::hardware_concurrency());
  std::fflush(stdout);

  const std::optional<Floor> floor_before = floor_frames(frames);
  if (!floor_before) {
    return 1;
  }
  std::vector<SceneResult> results;
  bool dumped = false;
  for (const std::string& name : scenes) {
    std::optional<SceneResult> r;
    if (name == "title") {
      r = menu_scene(name, AppState::Intro, frames, counted);
    } else if (name == "characters") {
      r = menu_scene(name, AppState::Characters, frames, counted);
    } else if (name == "info") {
      r = menu_scene(name, AppState::Info, frames, counted);
    } else if (name == "game") {
      for (const std::uint32_t scale : scales) {
        if (auto g = game_scene(scale, players, frames, counted, dumped ? std::string() : dump_path)) {
          results.push_back(*g);
          dumped = true;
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
  const std::optional<Floor> floor_after = floor_frames(frames);
  const auto both = [&](Summary Floor::*which) {
    return floor_after ? ((*floor_before).*which).median / 2.0 + ((*floor_after).*which).median / 2.0
                       : ((*floor_before).*which).median;
  };
  const double floor = both(&Floor::color);
  const double floor_depth = both(&Floor::color_depth);

  std::printf("\nfloor, colour-only clear + swap: median %.2f ms before, %.2f ms after the scenes; %.2f ms used\n",
              floor_before->color.median, floor_after ? floor_after->color.median : 0.0, floor);
  std::printf("floor, colour and depth clear + swap: median %.2f ms before, %.2f ms after; %.2f ms (x depth floor)\n",
              floor_before->color_depth.median, floor_after ? floor_after->color_depth.median : 0.0, floor_depth);
  std::printf("%-12s %9s %9s %8s %8s %6s %11s %7s %8s %8s %8s %8s %9s %8s\n", "scene", "median", "p95", "fps",
              "x floor", "x d.f.", "render cpu", "items", "visible", "culled", "shadow", "batches", "kept map",
              "entities");
  for (const SceneResult& r : results) {
    std::printf("%-12s %6.2f ms %6.2f ms %8.1f %7.2fx %5.2fx %8.2f ms %7u %8u %8u %8u %8u %9u %8zu\n", r.name.c_str(),
                r.frame.median, r.frame.p95, 1000.0 / std::max(r.frame.median, 1e-6), r.frame.median / floor,
                r.frame.median / floor_depth, r.render_cpu.median, r.stats.draw_items, r.stats.visible, r.stats.culled,
                r.stats.shadow_casters, r.stats.batches, r.stats.kept_map_batches, r.entities);
  }
  std::printf("\nCPU per frame by thread (scheduler counts): the issuing (main) thread on a core and waiting for "
              "one, the driver's rasterizer threads together, the rest:\n");
  for (const SceneResult& r : results) {
    std::printf("  %-12s issuing %7.2f ms (waited %6.2f ms), rasterizers %8.2f ms, other %6.2f ms\n", r.name.c_str(),
                r.threads.issuing, r.threads.issuing_wait, r.threads.raster, r.threads.other);
  }
  if (counted > 0) {
    std::printf("\nwork per frame (pipeline statistics, mean of %d frames):\n", counted);
    std::printf("%-12s %14s %14s %14s %16s\n", "scene", "vertex runs", "primitives", "after clip", "fragment runs");
    for (const SceneResult& r : results) {
      const double n = std::max(r.work.frames, 1);
      std::printf("%-12s %14.0f %14.0f %14.0f %16.0f\n", r.name.c_str(), r.work.vertex_runs / n, r.work.primitives / n,
                  r.work.clipped / n, r.work.fragment_runs / n);
    }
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
  // Growth with the crowd: the frame above the floor at each scale against the first crowd (x1 and up).
  const SceneResult* base = nullptr;
  for (const SceneResult& r : results) {
    if (!r.name.starts_with("game x") || r.name.starts_with("game x0")) {
      continue;
    }
    if (base == nullptr) {
      base = &r;
      std::printf("\ngrowth (frame time above the colour-only floor, against %s):\n", r.name.c_str());
    }
    const double above = std::max(r.frame.median - floor, 1e-6);
    const double base_above = std::max(base->frame.median - floor, 1e-6);
    std::printf("  %-10s %6.2f ms above floor, %5.2fx of %s (frame %5.2fx, engine CPU %5.2fx)\n", r.name.c_str(), above,
                above / base_above, base->name.c_str(), r.frame.median / base->frame.median,
                r.engine_cpu.median / std::max(base->engine_cpu.median, 1e-6));
  }
  // One line per scene for a driving run (--against).
  std::printf("\n");
  for (const SceneResult& r : results) {
    std::string scene = r.name;
    std::replace(scene.begin(), scene.end(), ' ', '_');
    std::printf("result %s %.3f %.3f %.3f %.3f %.3f\n", scene.c_str(), r.frame.median, r.frame.p95, r.engine_cpu.median,
                r.threads.issuing, r.threads.raster);
  }
  return 0;
}
