// The sky around the island: six face images from the asset folder joined into one cube image and attached to the
// game camera once, as soon as all six have loaded (in any state). VELKRIN_SKY=0 switches it off, VELKRIN_SKY_BRIGHT
// sets its brightness.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/server.hpp"
#include "engine/gfx/image.hpp"
#include "engine/render/components.hpp"
#include "env.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace velkrin::client {

struct DevEnv;
struct GameCamera;

inline constexpr std::string_view kSkyVar = "VELKRIN_SKY";
inline constexpr std::string_view kSkyBrightVar = "VELKRIN_SKY_BRIGHT";
inline constexpr float kDefaultSkyBrightness = 1000.0F;

// The faces by cube layer (+X, -X, +Y, -Y, +Z, -Z), each "skybox/{}.png".
inline constexpr std::array<std::string_view, 6> kSkyFaceNames = {"px", "nx", "py", "ny", "pz", "nz"};

struct SkyboxFaces {
  std::vector<engine::Handle<engine::Image>> faces; // empty, or the six faces in layer order
  bool done = false;                                // the cube is made (or the sky is off): nothing more to do

  // VELKRIN_SKY exactly "0": off and done. Otherwise the six faces are requested.
  static SkyboxFaces load(const Env& env, const engine::AssetServer& server);
};

// VELKRIN_SKY_BRIGHT read as a number, else 1000.
float sky_brightness(const Env& env);

// The six faces joined into one cube image (the last face's size and format, the pixels kept only by the renderer),
// or none while a face is not loaded or holds no pixels.
std::optional<engine::Image> assemble_cube(const std::vector<engine::Handle<engine::Image>>& faces,
                                           const engine::Assets<engine::Image>& images);

// Every frame until done: once all faces are there, adds the cube image and attaches the sky to the one game camera.
void assemble_skybox(engine::ResMut<SkyboxFaces> sky, engine::ResMut<engine::Assets<engine::Image>> images,
                     engine::Commands cmd, engine::Query<engine::Entity, const GameCamera&> cameras,
                     std::optional<engine::Res<DevEnv>> env);

// Creates SkyboxFaces (from the process environment, unless one exists) and registers assemble_skybox for every state.
void add_skybox(engine::App& app);

} // namespace velkrin::client
