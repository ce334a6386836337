// The program's start: `run_client` is main's body (log file, crash test, options, asset folder, banner, window,
// engine, state, resources, plugins, own systems, frame loop, in that order). `add_client` is the part after the
// engine's facilities, which headless tests build on too.
#pragma once

#include "engine/app/app.hpp"
#include "engine/log/log.hpp"
#include "engine/time/time.hpp"
#include "engine/window/window.hpp"
#include "env.hpp"
#include "frame_limiter.hpp"
#include "options.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace velkrin::client {

// The engine's facilities as start-up sets them: logging (with the extra layer when given), time, input,
// transforms, diagnostics, the window (none: headless, frames are extracted but not drawn), assets rooted at the
// asset folder, the renderer, animation, glTF scenes and the UI.
struct EngineSetup {
  std::optional<engine::WindowDesc> window;
  std::filesystem::path asset_root = "assets";
  std::function<std::shared_ptr<engine::log::Layer>()> log_layer;
};
void add_engine(engine::App& app, const EngineSetup& setup);

// The primary window: the title with the version tag, 1920 x 1080, borderless fullscreen and vsync as the options
// say.
engine::WindowDesc primary_window(const Options& options, std::string_view tag);

// Whether the engine could start: a window (when one was asked for) and a renderer on it.
bool engine_started(const engine::App& app);

// Registers AppState (from Intro), creates the client's resources, inserts `options`, adds the plugins (screens,
// world, HUD, effects, developer), registers the network poll and the dispatcher and orders the update schedule by
// NetSets (poll, dispatcher, then every reader of the client's state), and the frame limiter in Last.
void add_client(engine::App& app, Options options, const Env& env = process_env());

// The last system of every frame: sleeps until 1 / max(frame_limit, 1) seconds have passed since it last returned.
void frame_limiter(engine::Res<Options> options, engine::Local<FrameLimiter> limiter);

// Exit code of a normal close is 0; the engine failing to start (no window, no GL) gives a non-zero code.
int run_client();

} // namespace velkrin::client
