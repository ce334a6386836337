/*
 * Puts the viewer application together and holds its simple unattended endings. run opens the
 * window through the engine and, if that worked, hands the configuration to add_viewer, which
 * inserts the shared resources and registers the systems. Those systems cooperate through ViewerRt
 * for progress, Orbit for the camera and ViewerExit for ending the process. viewer_quit ends it by
 * summed frame time, list_and_quit once the clip names are printed.
 */
#include "viewer/viewer.hpp"

#include "client_app.hpp"
#include "crashlog.hpp"
#include "dev/dev.hpp"
#include "engine/log/log.hpp"
#include "state.hpp"
#include "viewer/args.hpp"
#include "viewer/camera.hpp"
#include "viewer/report.hpp"
#include "viewer/strip.hpp"
#include "viewer/studio.hpp"
#include "viewer/wire.hpp"
#include "world/anim.hpp"
#include "world/input.hpp"
#include "world/rig_debug.hpp"
#include "world/toon.hpp"
#include "world/weapon/fit.hpp"
#include "world/weapon/held.hpp"
#include "world/weapon/prune.hpp"
#include "world/weapon/skinned.hpp"
#include "world/weapon/weapon.hpp"

#include <cstdio>
#include <numbers>

namespace velkrin::client::viewer {
namespace {

constexpr std::uint32_t kWindowWidth = 1400;
constexpr std::uint32_t kWindowHeight = 900;

float radians(float degrees) {
  return degrees * std::numbers::pi_v<float> / 180.0F;
}

// Runs at Startup, so the app begins in Intro and reaches Game through a requested state change.
void request_game(engine::NextState<AppState>& next) {
  next.set(AppState::Game);
}

} // namespace

Orbit Orbit::from_cfg(const ViewerCfg& cfg) {
  Orbit o;
  o.center = cfg.center.value_or(kDefaultCenter);
  o.yaw = cfg.yaw ? radians(*cfg.yaw) : kDefaultYaw;
  o.pitch = cfg.pitch ? radians(*cfg.pitch) : kDefaultPitch;
  o.dist = cfg.dist.value_or(kDefaultDist);
  // Only distance and centre count as manual framing, since these are the two values autoframe
  // would overwrite. A configured yaw or pitch still allows automatic framing.
  o.manual = cfg.dist.has_value() || cfg.center.has_value();
  return o;
}

std::string clip_line(const SubjectAnim& anim) {
  std::string line;
  for (std::size_t i = 0; i < anim.clips.size(); ++i) {
    if (i > 0) {
      line += ", ";
    }
    line += anim.clips[i].name;
  }
  return line;
}

void viewer_quit(engine::ResMut<ViewerRt> rt, engine::Res<engine::Time> time, engine::Res<ViewerExit> exit) {
  const float quit_after = rt.get().cfg.quit_after;
  // The negated test also treats NaN as never.
  if (!(quit_after > 0.0F)) {
    return; // never: the resource is left unmarked
  }
  // Adds up frame times: with quit_after 2 and frames of 0.5 seconds the fourth frame ends the
  // process.
  rt->elapsed += time->delta_secs();
  if (quit_after <= rt.get().elapsed) {
    exit->now(0);
  }
}

// A subject whose wiring ended without clips has no SubjectAnim and so prints no line, though it
// still counts towards all_wired.
void list_and_quit(engine::ResMut<ViewerRt> rt, engine::Query<const SubjectAnim&> anims, engine::Res<ViewerExit> exit) {
  const ViewerRt& r = rt.get();
  if (!r.cfg.list || r.listed || !r.all_wired()) {
    return;
  }
  // Guards against a second listing when a replaced ViewerExit returns instead of ending the
  // process.
  rt->listed = true;
  for (const SubjectAnim& anim : anims) {
    const std::string line = clip_line(anim) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  // Flushed first, so the output does not depend on how the exit treats buffered data.
  std::fflush(stdout);
  exit->now(0);
}

void add_viewer(engine::App& app, ViewerCfg cfg, const Env& env) {
  if (env.is_set("VELKRIN_TOON")) {
    app.add_plugins(ToonPlugin{});
  }
  app.init_state(AppState::Intro);
  app.add_systems(engine::Startup, engine::sys<request_game>);

  app.init_resource<WorldState>();
  app.init_resource<KeyboardCaptured>();
  init_equipment_resources(app);
  // Stores a pointer, so env must outlive the app.
  app.insert_resource(DevEnv{&env}); // the switches the viewer's systems read, VELKRIN_ARMOR_TWEAK among them
  // A ViewerExit inserted before this call is kept; that is how tests put in their own.
  if (!app.world().has_resource<ViewerExit>()) {
    app.insert_resource(ViewerExit{[](int code) { quit_process(code); }});
  }

  app.insert_resource(rig_debug_from_env(env));
  // Has to come before cfg is moved into ViewerRt below.
  app.insert_resource(Orbit::from_cfg(cfg));
  ViewerRt rt;
  rt.cfg = std::move(cfg);
  // Copied out because rt is moved into the app on the next line.
  const std::optional<StripCfg> strip = rt.cfg.strip;
  app.insert_resource(std::move(rt));
  app.insert_resource(strip_state(strip));

  app.add_systems(engine::Startup, engine::chain(engine::sys<setup_studio>, engine::sys<spawn_subjects>));
  // follow_fog and follow_shadow recompute every frame, so if they run before autoframe they pick
  // up its new radius one frame later.
  app.add_systems(engine::Update, engine::sys<orbit_input>, engine::sys<subject_wire>, engine::sys<clip_keys>,
                  engine::sys<autoframe>, engine::sys<follow_fog>, engine::sys<follow_shadow>,
                  engine::sys<billboard_labels>, engine::sys<weapon_attach_system>, engine::sys<regrip_system>,
                  engine::sys<worn_prune_system>, engine::sys<wear_spawn_system>, engine::sys<skinned_attach_system>,
                  engine::sys<strip_driver>, engine::sys<list_and_quit>, engine::sys<viewer_quit>,
                  engine::sys<rig_debug_input>, engine::sys<rig_debug_hint>, engine::sys<rig_debug_report>,
                  engine::sys<rig_debug_attack_env>, engine::sys<rig_debug_freeze>.after(AnimSystems{}),
                  engine::sys<rig_debug_draw>, engine::sys<gear_dbg>);
  app.add_systems(engine::Update, engine::sys<armor_tweak_system>, engine::sys<armor_tweak_env>);
}

int run(ViewerCfg cfg) {
  (void)crashlog::init(); // only a panic reaches the file: no log layer is attached
  const std::filesystem::path assets = asset_dir();
  engine::WindowDesc window;
  window.title = cfg.title;
  window.width = kWindowWidth;
  window.height = kWindowHeight;
  engine::App app;
  add_engine(app, EngineSetup{window, assets, nullptr});
  // Checked before any viewer system is added, so a failed start returns 1 without running the
  // app.
  if (!engine_started(app)) {
    engine::log::error("[viewer] the window or its renderer could not start");
    return 1;
  }
  add_viewer(app, std::move(cfg), process_env());
  app.run();
  return 0;
}

} // namespace velkrin::client::viewer
