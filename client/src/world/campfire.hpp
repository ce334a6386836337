// The island's campfire beside the shared chest: the campfire model, two swaying flame cones drawn with the client's
// flame shader, a flickering orange point light and six embers that rise, drift and fade in a loop.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/gfx/material.hpp"
#include "engine/gfx/mesh.hpp"
#include "engine/gltf/scene.hpp"
#include "engine/render/components.hpp"
#include "engine/render/custom_material.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"

#include <glm/glm.hpp>

namespace velkrin::client {

struct WorldAssets;

inline constexpr float kCampfireX = 160.0F;
inline constexpr float kCampfireZ = 498.0F;
inline constexpr float kFireLumens = 28000.0F;
inline constexpr int kEmberCount = 6;

// The flames' material: no parameters and no bindings.
struct FireMaterial {
  // The renderer's form: both stages from the embedded flame shader, alpha blended.
  [[nodiscard]] engine::CustomMaterial to_custom() const;
};

// One glowing ember: its progress along the rise (0..1) and its fixed offset on the circle of drift.
struct Ember {
  float phase = 0.0F;
  float angle = 0.0F;
};

// Marks the campfire's point light.
struct FireLight {};

// An open cone of 7 rings of 12 vertices (u = angle fraction, v = height fraction), 144 triangles.
engine::Mesh flame_mesh(float radius, float height);

// The light's intensity in lumens at `t` seconds on the frame clock.
float fire_intensity(float t);

// Where an ember of phase `p` and angle `a` is at `t` seconds above ground height `h`, its uniform scale and its
// sRGB colour with alpha.
struct EmberPose {
  glm::vec3 translation{0.0F};
  float scale = 1.0F;
  engine::Color color;
};
EmberPose ember_pose(float p, float a, float t, float h);

// The phase one frame of `dt` seconds later: 2.5 s per rise, wrapping back by exactly 1.
float advance_ember(float p, float dt);

// Spawns the model, the two flames, the light and the embers at the campfire spot for one visit of the game scene.
void spawn_campfire_parts(engine::Commands& cmd, engine::Assets<engine::Mesh>& meshes,
                          engine::Assets<engine::CustomMaterial>& fire_materials,
                          engine::Assets<engine::StandardMaterial>& materials,
                          const engine::Handle<engine::Scene>& model);

// Enter hook of the game: the campfire parts with the catalogue's campfire model.
void spawn_campfire(engine::Commands cmd, engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                    engine::ResMut<engine::Assets<engine::CustomMaterial>> fire_materials,
                    engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                    engine::Res<WorldAssets> assets);

void animate_campfire(engine::Res<engine::Time> time, engine::Query<engine::PointLight&, const FireLight&> lights,
                      engine::Query<Ember&, engine::Transform&, const engine::MeshMaterial3d&> embers,
                      engine::ResMut<engine::Assets<engine::StandardMaterial>> materials);

// Registers the flame material, the campfire's spawn on entering the game and its animation while in the game.
struct CampfirePlugin {
  void build(engine::App& app) const;
};

} // namespace velkrin::client
