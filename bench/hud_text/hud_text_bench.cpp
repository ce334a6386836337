// What long texts from the server cost the drawn game, side by side with the same game and ordinary texts: the
// auto-login enters the world on the scripted test server, which then sends 100 chat lines; in the hostile
// scenes one or ten of them are 1 MiB long (the largest legal frame), or a snapshot gives the player's character a 200
// KB name (the player plate shows it). Prints, per scene, the heap in use in the game and after leaving it (both above
// the heap before the client started), the median frame and the update's CPU, and each against the ordinary scene.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" ./hud_text_bench [--frames N]
#include "client_app.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/window.hpp"
#include "env.hpp"
#include "net.hpp"
#include "proto/frame.hpp"
#include "state.hpp"
#include "test_server/script.hpp"
#include "test_server/server.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using velkrin::client::AppState;
namespace sm = velkrin::server_msg;

#ifdef VELKRIN_STANDIN_ASSETS
constexpr const char* kAssets = VELKRIN_STANDIN_ASSETS;
#else
constexpr const char* kAssets = "assets";
#endif

double thread_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double heap_mb() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// The resident set now and its peak since the last reset, from the kernel's status of this process.
double status_mb(const char* key) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) {
    return 0.0;
  }
  char line[256];
  double kb = 0.0;
  const std::size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, key, n) == 0) {
      kb = std::atof(line + n);
    }
  }
  std::fclose(f);
  return kb / 1024.0;
}

void reset_peak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Scene {
  std::string name;
  std::size_t long_line = 0; // bytes of each long chat line, 0 for none
  int long_lines = 1;        // how many of the 100 lines are long
  std::size_t long_name = 0; // bytes of the player's character's name in the world, 0 for the ordinary one
};

struct Result {
  std::string name;
  double heap_in_game = 0.0;
  double heap_after = 0.0;
  double rss_peak = 0.0; // the resident set's peak while in the game, above the resident set before
  double rss_after = 0.0;
  double frame_ms = 0.0;
  double update_cpu_ms = 0.0;
};

class Client {
public:
  explicit Client(velkrin::client::MapEnv env) : env_(std::move(env)) {
    velkrin::client::Options options;
    options.frame_limit = 100000;
    engine::WindowDesc window = velkrin::client::primary_window(options, "hud text bench");
    window.resizable = false;
    velkrin::client::add_engine(app_, velkrin::client::EngineSetup{window, kAssets, nullptr});
    velkrin::client::add_client(app_, options, env_);
    ok_ = velkrin::client::engine_started(app_);
  }
  [[nodiscard]] bool ok() const { return ok_; }
  engine::World& w() { return app_.world(); }
  [[nodiscard]] AppState state() { return w().resource<engine::State<AppState>>().get(); }

  // One turn of the window loop: events, the app's update, the swap; returns the update's thread CPU.
  double update() {
    const std::shared_ptr<engine::Window>& window = w().resource<engine::RenderContext>().window;
    window->poll_events(events_);
    events_.clear();
    const double t0 = thread_ms();
    app_.update();
    const double spent = thread_ms() - t0;
    window->swap_buffers();
    return spent;
  }
  bool update_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > deadline) {
        return false;
      }
      update();
    }
    return true;
  }

private:
  velkrin::client::MapEnv env_;
  engine::App app_;
  std::vector<engine::InputEvent> events_;
  bool ok_ = false;
};

std::optional<Result> run(const Scene& scene, int frames) {
  malloc_trim(0);
  const double heap_before = heap_mb();
  const double rss_before = status_mb("VmRSS:");
  reset_peak();
  Result r;
  r.name = scene.name;
  {
    velkrin::test_server::FakeGame game;
    game.accounts["bench"] = velkrin::test_server::FakeAccount{
        "bench-pass", false, {velkrin::CharacterSummary{"Hero", "Warrior", 3, {}, {.body = "m"}}}};
    velkrin::test_server::TestServer server(velkrin::test_server::game_script(std::move(game)));
    Client c{velkrin::client::MapEnv{{"VELKRIN_AUTOLOGIN", "bench:bench-pass"}, {"VELKRIN_ADDR", server.address()}}};
    if (!server.listening() || !c.ok()) {
      std::fprintf(stderr, "%s: no server or no window\n", scene.name.c_str());
      return std::nullopt;
    }
    if (!c.update_until(
            [&] { return c.state() == AppState::Game && c.w().resource<velkrin::client::WorldState>().received; },
            std::chrono::seconds(60))) {
      std::fprintf(stderr, "%s: the auto-login did not reach the game\n", scene.name.c_str());
      return std::nullopt;
    }
    velkrin::test_server::Actions lines;
    for (int i = 0; i < 100; ++i) {
      std::string text = "an ordinary line of chat, number " + std::to_string(i) + ", as players write them";
      if (i >= 50 && i < 50 + scene.long_lines && scene.long_line > 0) {
        text.clear();
        while (text.size() + 6 <= scene.long_line) {
          text += "words "; // wrapped into lines, as prose is
        }
      }
      lines.push_back(velkrin::test_server::send(sm::Chat{"Someone", std::move(text), i, false}));
    }
    if (scene.long_name > 0) {
      // The world, not the roster, names the character so: only what the game's HUD shows of it is measured.
      velkrin::WorldSnapshot renamed = c.w().resource<velkrin::client::WorldState>().snapshot;
      renamed.full = true;
      for (auto& [key, character] : renamed.characters) {
        character.name.assign(scene.long_name, 'N');
      }
      lines.push_back(velkrin::test_server::send(sm::WorldState{std::move(renamed)}));
    }
    server.push(std::move(lines));
    c.update_until([&] { return c.w().resource<velkrin::client::ChatLog>().entries.size() >= 100; },
                   std::chrono::seconds(60));
    for (int i = 0; i < 60; ++i) { // the chat box rebuilds, the text is laid out and drawn
      c.update();
    }
    std::vector<double> frame_ms;
    std::vector<double> cpu_ms;
    auto last = Clock::now();
    for (int i = 0; i < frames; ++i) {
      cpu_ms.push_back(c.update());
      const auto now = Clock::now();
      frame_ms.push_back(std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    }
    r.frame_ms = median(frame_ms);
    r.update_cpu_ms = median(cpu_ms);
    r.heap_in_game = heap_mb() - heap_before;
    r.rss_peak = status_mb("VmHWM:") - rss_before;

    c.w().resource_mut<velkrin::client::NetClient>().disconnect();
    c.w().resource_mut<engine::NextState<AppState>>().set(AppState::JoinServer);
    for (int i = 0; i < 60; ++i) {
      c.update();
    }
    r.heap_after = heap_mb() - heap_before;
    r.rss_after = status_mb("VmRSS:") - rss_before;
  }
  return r;
}

} // namespace

int main(int argc, char** argv) {
  int frames = 120;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--frames") {
      frames = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: hud_text_bench [--frames N]\n");
      return 2;
    }
  }
  const Scene scenes[] = {
      {"ordinary", 0, 1, 0},
      {"1 MiB chat line", velkrin::kMaxFramePayload - 64, 1, 0},
      {"10 such lines", velkrin::kMaxFramePayload - 64, 10, 0},
      {"200 KB name", 0, 1, 200'000},
  };
  std::vector<Result> results;
  for (const Scene& s : scenes) {
    if (auto r = run(s, frames)) {
      results.push_back(*r);
    }
  }
  if (results.empty() || results.front().name != "ordinary") {
    return 1;
  }
  const Result& base = results.front();
  std::printf("hud_text_bench: %d frames per scene; heap above the heap before the client started\n", frames);
  std::printf("%-16s %12s %14s %12s %14s %10s %8s %12s %8s\n", "scene", "heap in game", "heap after it", "peak RSS",
              "RSS after it", "frame", "x ord.", "update cpu", "x ord.");
  for (const Result& r : results) {
    std::printf("%-16s %9.1f MB %11.1f MB %9.1f MB %11.1f MB %7.2f ms %7.2fx %9.2f ms %7.2fx\n", r.name.c_str(),
                r.heap_in_game, r.heap_after, r.rss_peak, r.rss_after, r.frame_ms, r.frame_ms / base.frame_ms,
                r.update_cpu_ms, r.update_cpu_ms / std::max(base.update_cpu_ms, 1e-6));
  }
  return 0;
}
