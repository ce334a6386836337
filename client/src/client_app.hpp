// The program's start: `run_client` is main's body, in the documented order (log file, crash test, options, asset
// folder, banner, window, engine, state, resources, plugins, own systems, frame loop). `add_client` is the part
// after the engine's facilities, which headless tests build on too.
#pragma once

#include "engine/app/app.hpp"
#include "engine/time/time.hpp"
#include "env.hpp"
#include "options.hpp"

#include <optional>

namespace velkrin::client {

// Registers AppState (from Intro), creates the client's resources, inserts `options`, adds the plugins (screens,
// world, HUD, effects, developer) and registers the network poll chained before the dispatcher and the frame
// limiter in Last.
void add_client(engine::App& app, Options options, const Env& env = process_env());

// The last system of every frame: sleeps until 1 / max(frame_limit, 1) seconds have passed since it last returned.
void frame_limiter(engine::Res<Options> options, engine::Local<std::optional<engine::Instant>> last);

// Exit code of a normal close is 0; the engine failing to start (no window, no GL) gives a non-zero code.
int run_client();

} // namespace velkrin::client
