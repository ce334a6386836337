#include "client_app.hpp"

#include "crashlog.hpp"
#include "dev/dev.hpp"
#include "dev/profile.hpp"
#include "dev/switches.hpp"
#include "dispatch.hpp"
#include "effects.hpp"
#include "engine/anim/plugin.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/diag/diagnostics.hpp"
#include "engine/gltf/instance.hpp"
#include "engine/input/input.hpp"
#include "engine/log/log_plugin.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/transform/propagate.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/window/window_plugin.hpp"
#include "frame_limiter.hpp"
#include "log_layer.hpp"
#include "net.hpp"
#include "panic.hpp"
#include "startup.hpp"
#include "state.hpp"
#include "ui/hud/hud.hpp"
#include "ui/screens/screens.hpp"
#include "ui/widgets.hpp"
#include "world/rig_debug.hpp"
#include "world/weapon/weapon.hpp"
#include "world/world.hpp"

namespace velkrin::client {

void add_engine(engine::App& app, const EngineSetup& setup) {
  engine::LogPlugin log_plugin;
  log_plugin.custom_layer = setup.log_layer;
  app.add_plugins(std::move(log_plugin), engine::TimePlugin{}, engine::InputPlugin{}, engine::TransformPlugin{},
                  engine::DiagnosticsPlugin{});
  if (setup.window) {
    app.add_plugins(engine::WindowPlugin{*setup.window});
  }
  app.add_plugins(engine::AssetPlugin{setup.asset_root}, engine::RenderPlugin{}, engine::AnimationPlugin{},
                  engine::GltfPlugin{}, engine::ui::UiPlugin{});
}

engine::WindowDesc primary_window(const Options& options, std::string_view tag) {
  engine::WindowDesc desc;
  desc.title = window_title(tag);
  desc.width = 1920;
  desc.height = 1080;
  desc.mode = options.fullscreen ? engine::WindowMode::BorderlessFullscreen : engine::WindowMode::Windowed;
  desc.vsync = options.vsync;
  return desc;
}

bool engine_started(const engine::App& app) {
  const engine::World& w = app.world();
  return !w.has_resource<engine::WindowStartupError>() && w.has_resource<engine::NativeWindow>() &&
         w.has_resource<engine::RenderContext>();
}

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
  // Held, worn and skinned gear, looks and armour fit on every rig, and the skeleton diagnostics in the game and
  // on the character list.
  const auto add_rigs = [](engine::App& a) {
    add_equipment(a);
    add_rig_debug(a);
  };
  app.add_plugins(ScreensPlugin{}, WorldPlugin{.add_rigs = add_rigs}, HudPlugin{}, EffectsPlugin{}, DevPlugin{&env});
  // A message decoded in a frame reaches the world, the HUD and the screens in that frame: the poll, then the
  // dispatcher, then everything that reads what it wrote.
  app.configure_sets(engine::Update, engine::system_set(NetSets::Dispatch).after(NetSets::Poll));
  app.configure_sets(engine::Update, engine::system_set(NetSets::Readers).after(NetSets::Dispatch));
  app.add_systems(engine::Update, engine::sys<net_poll_system>.in_set(NetSets::Poll),
                  engine::sys<dispatch_net>.in_set(NetSets::Dispatch));
  app.add_systems(engine::Last, engine::sys<frame_limiter>);
}

void frame_limiter(engine::Res<Options> options, engine::Local<FrameLimiter> limiter) {
  limiter->wait(options->frame_limit);
}

int run_client() {
  const bool log_open = crashlog::init().has_value();
  if (crash_test_requested(process_env())) {
    panic("crash test");
  }
  // Read before the window opens, which it shapes; a problem with the file is logged once the log reaches its file.
  OptionsLoad options = Options::read_from(kOptionsFile);
  const std::filesystem::path exe_dir = executable_dir();
  const std::filesystem::path asset_dir = choose_asset_dir(exe_dir);
  const std::string tag = version_tag();
  crashlog::banner(banner_text(tag, exe_dir, asset_dir));

  const engine::WindowDesc window = primary_window(options.options, tag);

  engine::App app;
  EngineSetup setup{window, asset_dir, nullptr};
  if (log_open) {
    setup.log_layer = [] { return log_layer([] { return timing_layer(); }); };
  }
  add_engine(app, setup);
  if (!options.problem.empty()) {
    engine::log::warn("{}", options.problem);
  }
  add_client(app, std::move(options.options));
  if (!engine_started(app)) {
    // The window or the renderer could not start (their reasons are in the log): no game is possible.
    engine::log::error("the game window or its renderer could not start; exiting");
    return 1;
  }
  app.run(); // a normal close, whatever the loop reports
  return 0;
}

} // namespace velkrin::client
