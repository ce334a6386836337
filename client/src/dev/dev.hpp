// The developer plugin: always added, last of the client's own plugins. It reads the developer switches from the
// environment and registers the auto-login, the profile report, the test model, the timed exit and screenshot,
// the in-game switches and the armour-fit override. A switch that is not set changes nothing.
#pragma once

#include "dev/auto_login.hpp"
#include "engine/app/app.hpp"
#include "engine/render/components.hpp"
#include "engine/time/time.hpp"
#include "env.hpp"
#include "net.hpp"
#include "state.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/tuning/tuning.hpp"
#include "world/camera.hpp"
#include "world/weapon/armor_tweak.hpp"

#include <chrono>
#include <optional>

namespace velkrin::client {

// Seconds after which the process ends with exit code 0; 0 or less: off. A screenshot still being captured or
// written holds the exit back until its file is done, for at most `shot_wait`.
struct QuitAfter {
  float seconds = 0.0F;
  std::chrono::milliseconds shot_wait{5000};
};

// Seconds after which one screenshot "shot.png" is taken; 0 or less: off.
struct ShotAfter {
  float seconds = 0.0F;
};

inline constexpr std::string_view kScreenshotFile = "shot.png";

struct DevPlugin {
  const Env* env = &process_env();
  void build(engine::App& app) const;
};

// Start-up: opens the connection of the auto-login.
void auto_connect(engine::ResMut<NetClient> net, engine::Res<AutoLogin> auto_login);

// Every frame: the in-game switches first (in Game, until TUNE or OPEN has been applied once), then the auto-login
// steps of the current state.
void auto_login_system(engine::ResMut<AutoLogin> auto_login, engine::ResMut<NetClient> net,
                       engine::ResMut<Session> session, engine::State<AppState> state,
                       engine::NextState<AppState>& next, engine::ResMut<HudFlags> hud, engine::ResMut<TuneState> tune,
                       engine::ResMut<CharView> charview, engine::Local<bool> switches_done, engine::Res<DevEnv> env);

// How a process is ended on purpose: at once, exit code 0 (or `code`), without the engine's orderly shutdown.
[[noreturn]] void quit_process();
[[noreturn]] void quit_process(int code);

struct QuitCounter {
  float counted = 0.0F;
  std::optional<std::chrono::steady_clock::time_point> held_since; // due, waiting for a screenshot's file
};

// Ends the process once the counted frame time reaches QuitAfter, after any screenshot asked for is on disk.
void quit_after_system(engine::Res<QuitAfter> quit_after, engine::Res<engine::Time> time,
                       engine::Res<engine::ScreenshotRequests> shots, engine::Local<QuitCounter> counter);

struct ShotCounter {
  float counted = 0.0F;
  bool taken = false;
};

// True in the one frame whose system run asks for the screenshot.
bool screenshot_due(const ShotAfter& shot_after, float dt, ShotCounter& counter);

// Asks the renderer for one screenshot of the primary window, saved as "shot.png" in the working directory.
void screenshot_system(engine::Res<ShotAfter> shot_after, engine::Res<engine::Time> time,
                       engine::ResMut<engine::ScreenshotRequests> shots, engine::Local<ShotCounter> counter);

// Every frame: the VELKRIN_ARMOR_TWEAK entries inserted into ArmorTweaks, leaving equal entries untouched.
void armor_tweak_env(engine::ResMut<ArmorTweaks> tweaks, engine::Res<DevEnv> env);

} // namespace velkrin::client
