#include "client_app.hpp"

#include "crashlog.hpp"
#include "dev/dev.hpp"
#include "dev/switches.hpp"
#include "dispatch.hpp"
#include "effects.hpp"
#include "engine/diag/diagnostics.hpp"
#include "engine/input/input.hpp"
#include "engine/log/log_plugin.hpp"
#include "engine/transform/propagate.hpp"
#include "frame_limiter.hpp"
#include "log_layer.hpp"
#include "net.hpp"
#include "panic.hpp"
#include "startup.hpp"
#include "state.hpp"
#include "ui/hud/hud.hpp"
#include "ui/screens/screens.hpp"
#include "ui/widgets.hpp"
#include "world/world.hpp"

#include <thread>

namespace velkrin::client {

void add_client(engine::App& app, Options options, const Env& env) {
  app.init_state(AppState::Intro);
  app.init_resource<NetClient>();
  app.init_resource<Session>();
  app.init_resource<SettingsReturn>();
  app.init_resource<WorldState>();
  app.init_resource<PlayerData>();
  app.init_resource<CurrentTarget>();
  app.init_resource<GatherProgress>();
  app.init_resource<DepletedNodes>();
  app.init_resource<TextFocus>();
  app.insert_resource(std::move(options));
  app.add_plugins(ScreensPlugin{}, WorldPlugin{}, HudPlugin{}, EffectsPlugin{}, DevPlugin{&env});
  app.add_systems(engine::Update, engine::chain(engine::sys<net_poll_system>, engine::sys<dispatch_net>));
  app.add_systems(engine::Last, engine::sys<frame_limiter>);
}

void frame_limiter(engine::Res<Options> options, engine::Local<std::optional<engine::Instant>> last) {
  const auto sleep = limiter_sleep(*last, engine::now(), frame_time(options->frame_limit));
  if (sleep > std::chrono::nanoseconds::zero()) {
    std::this_thread::sleep_for(sleep);
  }
  *last = engine::now();
}

int run_client() {
  const bool log_open = crashlog::init().has_value();
  if (crash_test_requested(process_env())) {
    panic("crash test");
  }
  Options options = Options::load();
  const std::filesystem::path exe_dir = executable_dir();
  const std::filesystem::path asset_dir = choose_asset_dir(exe_dir);
  const std::string tag = version_tag();
  crashlog::banner(banner_text(tag, exe_dir, asset_dir));

  engine::App app;
  engine::LogPlugin log_plugin;
  if (log_open) {
    log_plugin.custom_layer = [] { return log_layer(); };
  }
  app.add_plugins(std::move(log_plugin), engine::TimePlugin{}, engine::InputPlugin{}, engine::TransformPlugin{},
                  engine::DiagnosticsPlugin{});
  add_client(app, std::move(options));
  app.run();
  return 0;
}

} // namespace velkrin::client
