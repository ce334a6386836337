/*
 * Spawns the campfire's entities when the game state is entered and animates its light and embers
 * each frame while that state lasts. spawn_campfire_parts sets everything around one spot at
 * terrain height; animate_campfire later finds the light by its FireLight marker and the embers by
 * their Ember component. Intensity, phase and pose come from small functions without side effects,
 * and an ember's phase is the only value carried from one frame to the next. The flame entities
 * are not touched here after spawning.
 */
#include "world/campfire.hpp"

#include "client_shaders.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/gltf/instance.hpp"
#include "map/island.hpp"
#include "state.hpp"
#include "world/assets.hpp"
#include "world/terrain.hpp"
#include "world/world.hpp"

#include <cmath>
#include <numbers>
#include <string>

namespace velkrin::client {
namespace {

constexpr int kRings = 7;
constexpr int kRingVertices = 12;
constexpr float kEmberEdge = 0.05F;

struct FlameSpec {
  float radius;
  float height;
  float lift;
};
constexpr FlameSpec kOuterFlame{0.34F, 1.15F, 0.1F};
constexpr FlameSpec kInnerFlame{0.2F, 0.65F, 0.08F};

engine::StandardMaterial ember_material() {
  engine::StandardMaterial m;
  m.unlit = true;
  m.base_color = engine::Color::srgb(1.0F, 0.5F, 0.1F, 0.9F);
  m.emissive = {4.0F, 1.2F, 0.15F};
  // Blending is what lets the falling alpha from ember_pose fade the ember out.
  m.alpha_mode = engine::AlphaMode::Blend;
  return m;
}

// Used for both spawning and animation, so the embers rise from the same height the model stands
// on.
float campfire_ground() {
  return ground_height(kCampfireX, kCampfireZ);
}

} // namespace

engine::CustomMaterial FireMaterial::to_custom() const {
  engine::CustomMaterial m;
  m.label = "FireMaterial";
  const std::string source(client_shader("campfire.glsl"));
  m.vertex_source = source;
  m.fragment_source = source;
  m.alpha_mode = engine::AlphaMode::Blend;
  return m;
}

engine::Mesh flame_mesh(float radius, float height) {
  engine::Mesh mesh;
  for (int c = 0; c < kRings; ++c) {
    const float d = static_cast<float>(c) / static_cast<float>(kRings - 1);
    // The ring has the full radius at the base and shrinks to 0 at d = 1, where all 12 vertices
    // meet in the tip. Halfway up the factor is about 0.71, so the outer flame of radius 0.34 is
    // about 0.24 wide from its axis.
    const float ring = (1.0F + 0.15F * std::sin(3.0F * d)) * std::pow(1.0F - d, 0.7F) * radius;
    const float y = height * d;
    for (int i = 0; i < kRingVertices; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(kRingVertices);
      const float a = f * 2.0F * std::numbers::pi_v<float>;
      mesh.positions.emplace_back(ring * std::cos(a), y, ring * std::sin(a));
      mesh.normals.emplace_back(std::cos(a), 0.4F, std::sin(a));
      mesh.uvs.emplace_back(f, d);
    }
  }
  const auto at = [](int c, int i) { return static_cast<std::uint32_t>(kRingVertices * c + i); };
  for (int c = 0; c + 1 < kRings; ++c) {
    for (int i = 0; i < kRingVertices; ++i) {
      // Joins vertex 11 back to vertex 0, closing the ring without a duplicate vertex.
      const int j = (i + 1) % kRingVertices;
      // Two triangles per cell. In the topmost band the second one has no area, because its two
      // upper corners are both at the tip.
      mesh.indices.insert(mesh.indices.end(), {at(c, i), at(c, j), at(c + 1, i), at(c, j), at(c + 1, j), at(c + 1, i)});
    }
  }
  return mesh;
}

float fire_intensity(float t) {
  // The two half-weighted sines sum to between -1 and 1, so the factor stays within 0.76 and 1 and
  // the light between 21280 and 28000 lumens.
  return ((std::sin(11.0F * t) * 0.5F + std::sin(23.7F * t) * 0.5F) * 0.12F + 0.88F) * kFireLumens;
}

EmberPose ember_pose(float p, float a, float t, float h) {
  EmberPose pose;
  // Drift grows with p, so an ember starts exactly over the centre, 0.35 above the ground, and
  // ends 2.05 above it, swaying up to 0.1 in x and 0.08 in z.
  pose.translation = {kCampfireX + std::sin(1.3F * t + a) * 0.1F * p, h + 0.35F + 1.7F * p,
                      kCampfireZ + std::cos(1.3F * a + 1.7F * t) * 0.08F * p};
  pose.scale = 1.0F - 0.7F * p;
  // Green falls from 0.8 to 0.5 and alpha from 0.9 to 0, so the ember is invisible when its phase
  // wraps and it jumps back down.
  pose.color = engine::Color::srgb(1.0F, 0.5F + 0.3F * (1.0F - p), 0.1F, 0.9F * (1.0F - p));
  return pose;
}

float advance_ember(float p, float dt) {
  p += 0.4F * dt;
  if (p > 1.0F) {
    // Keeps the overshoot instead of resetting to 0, so the embers stay evenly spaced: 0.95
    // advanced by 0.25 s becomes 1.05 and wraps to 0.05.
    p -= 1.0F;
  }
  return p;
}

void spawn_campfire_parts(engine::Commands& cmd, engine::Assets<engine::Mesh>& meshes,
                          engine::Assets<engine::CustomMaterial>& fire_materials,
                          engine::Assets<engine::StandardMaterial>& materials,
                          const engine::Handle<engine::Scene>& model) {
  const float h = campfire_ground();
  cmd.spawn(GameEntity{}, engine::SceneRoot{model}, engine::Transform::from_xyz(kCampfireX, h, kCampfireZ));
  for (const FlameSpec& flame : {kOuterFlame, kInnerFlame}) {
    cmd.spawn(GameEntity{}, engine::Mesh3d{meshes.add(flame_mesh(flame.radius, flame.height))},
              engine::CustomMaterial3d{fire_materials.add(FireMaterial{}.to_custom())},
              engine::Transform::from_xyz(kCampfireX, h + flame.lift, kCampfireZ));
  }
  cmd.spawn(
      GameEntity{}, FireLight{},
      engine::PointLight{
          .color = engine::Color::srgb(1.0F, 0.55F, 0.18F), .intensity = kFireLumens, .range = 14.0F, .radius = 0.4F},
      engine::Transform::from_xyz(kCampfireX, h + 1.1F, kCampfireZ));
  for (int k = 0; k < kEmberCount; ++k) {
    // Staggers the embers over one rise: k = 3 starts at phase 0.5, 1.25 s ahead of k = 0, with
    // angle 7.2.
    const Ember ember{static_cast<float>(k) / static_cast<float>(kEmberCount), static_cast<float>(k) * 2.4F};
    // Each ember needs its own material because animate_campfire writes the colour through its
    // handle; a shared one would show the last ember's colour on all six.
    cmd.spawn(GameEntity{}, ember, engine::Mesh3d{meshes.add(box_mesh(glm::vec3(kEmberEdge)))},
              engine::MeshMaterial3d{materials.add(ember_material())},
              engine::Transform::from_xyz(kCampfireX, h, kCampfireZ));
  }
}

void spawn_campfire(engine::Commands cmd, engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                    engine::ResMut<engine::Assets<engine::CustomMaterial>> fire_materials,
                    engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                    engine::Res<WorldAssets> assets) {
  spawn_campfire_parts(cmd, *meshes, *fire_materials, *materials, assets->campfire_scene);
}

void animate_campfire(engine::Res<engine::Time> time, engine::Query<engine::PointLight&, const FireLight&> lights,
                      engine::Query<Ember&, engine::Transform&, const engine::MeshMaterial3d&> embers,
                      engine::ResMut<engine::Assets<engine::StandardMaterial>> materials) {
  const float t = time->elapsed_secs();
  const float dt = time->delta_secs();
  const float intensity = fire_intensity(t);
  for (auto [light, marker] : lights) {
    light.intensity = intensity;
  }
  const float h = campfire_ground();
  for (auto [ember, transform, material] : embers) {
    ember.phase = advance_ember(ember.phase, dt);
    const EmberPose pose = ember_pose(ember.phase, ember.angle, t, h);
    transform.translation = pose.translation;
    transform.scale = glm::vec3(pose.scale);
    // If the material is not in the store, only the colour is skipped; the ember still moves and
    // shrinks.
    if (engine::StandardMaterial* m = materials->get_mut(material.material)) {
      m->base_color = pose.color;
    }
  }
}

void CampfirePlugin::build(engine::App& app) const {
  engine::init_asset<engine::CustomMaterial>(app);
  app.add_systems(engine::OnEnter{AppState::Game}, engine::sys<spawn_campfire>);
  app.add_systems(engine::Update,
                  engine::sys<animate_campfire>.run_if(engine::in_state(AppState::Game)).in_set(NetSets::Readers));
}

} // namespace velkrin::client
