/*
 * Builds the chest from coloured boxes under one root entity when the game state is entered.
 * spawn_chest stands the root on the ground, gives it the chest's EntityId and calls part for each
 * row of kChestParts. part spawns every box twice, once in its colour and once as a black shell
 * scaled by kOutlineGrowth, which together give the chest a drawn outline.
 */
#include "world/chest.hpp"

#include "engine/render/components.hpp"
#include "engine/transform/transform.hpp"
#include "map/island.hpp"
#include "state.hpp"
#include "world/entities.hpp"
#include "world/terrain.hpp"
#include "world/world.hpp"

namespace velkrin::client {
namespace {

constexpr glm::vec3 kDarkWood{0.3F, 0.18F, 0.07F};
constexpr glm::vec3 kWood{0.44F, 0.28F, 0.12F};
constexpr glm::vec3 kRim{0.16F, 0.1F, 0.05F};
constexpr glm::vec3 kGold{0.85F, 0.62F, 0.16F};

} // namespace

// Offsets are relative to the root at ground level, and colours are sRGB. Each row becomes two
// child entities, 22 in all; a new row also needs the array size raised.
const std::array<ChestPart, 11> kChestParts = {{
    {{-0.3F, 0.05F, -0.19F}, {0.1F, 0.1F, 0.1F}, kDarkWood},
    {{0.3F, 0.05F, -0.19F}, {0.1F, 0.1F, 0.1F}, kDarkWood},
    {{-0.3F, 0.05F, 0.19F}, {0.1F, 0.1F, 0.1F}, kDarkWood},
    {{0.3F, 0.05F, 0.19F}, {0.1F, 0.1F, 0.1F}, kDarkWood},
    {{0.0F, 0.32F, 0.0F}, {0.8F, 0.42F, 0.5F}, kWood},
    {{0.0F, 0.53F, 0.0F}, {0.82F, 0.05F, 0.52F}, kRim},
    {{0.0F, 0.62F, 0.0F}, {0.84F, 0.14F, 0.54F}, kDarkWood},
    {{0.0F, 0.72F, 0.0F}, {0.6F, 0.1F, 0.4F}, kDarkWood},
    {{-0.26F, 0.42F, 0.0F}, {0.07F, 0.62F, 0.54F}, kGold},
    {{0.26F, 0.42F, 0.0F}, {0.07F, 0.62F, 0.54F}, kGold},
    {{0.0F, 0.5F, 0.28F}, {0.12F, 0.16F, 0.06F}, kGold},
}};

engine::StandardMaterial chest_part_material(glm::vec3 srgb) {
  engine::StandardMaterial m;
  m.base_color = engine::Color::srgb(srgb.r, srgb.g, srgb.b);
  m.perceptual_roughness = 0.9F;
  return m;
}

engine::StandardMaterial chest_outline_material() {
  engine::StandardMaterial m;
  m.unlit = true;
  m.base_color = engine::Color::linear(0.0F, 0.0F, 0.0F, 1.0F);
  // With the front faces culled only the shell's far sides are drawn, so the coloured box in front
  // stays visible and black shows just around its silhouette.
  m.cull = engine::CullMode::Front;
  return m;
}

void part(engine::ChildBuilder& children, engine::Assets<engine::Mesh>& meshes,
          engine::Assets<engine::StandardMaterial>& materials, const engine::Handle<engine::StandardMaterial>& outline,
          glm::vec3 offset, glm::vec3 size, glm::vec3 color) {
  children.spawn(engine::Mesh3d{meshes.add(box_mesh(size))},
                 engine::MeshMaterial3d{materials.add(chest_part_material(color))},
                 engine::Transform::from_translation(offset));
  // The shell grows in proportion to the box, so a side of 0.05 gets a thinner border than one of
  // 0.8.
  children.spawn(engine::Mesh3d{meshes.add(box_mesh(size * kOutlineGrowth))}, engine::MeshMaterial3d{outline},
                 engine::Transform::from_translation(offset));
}

void spawn_chest(engine::Commands cmd, engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                 engine::ResMut<engine::Assets<engine::StandardMaterial>> materials) {
  const float h = ground_height(kChestX, kChestZ);
  // One outline material serves all parts since it never differs, while part adds a new coloured
  // material for each box.
  const engine::Handle<engine::StandardMaterial> outline = materials->add(chest_outline_material());
  const glm::vec3 at{kChestX, h, kChestZ};
  // The root has no mesh of its own; its transform carries the parts, and RenderTarget starts at
  // the same point.
  engine::EntityCommands root =
      cmd.spawn(RenderTarget{at}, GameEntity{}, engine::Visibility::Inherited, engine::Transform::from_translation(at));
  // Built where it is applied: a variant with strings moved into a queued command trips a false uninitialised-use
  // warning in GCC 12.
  cmd.queue([e = root.id()](engine::World& w) { w.insert(e, EntityId{EntityId::Chest{}}); });
  root.with_children([&](engine::ChildBuilder& children) {
    for (const ChestPart& p : kChestParts) {
      part(children, *meshes, *materials, outline, p.offset, p.size, p.color);
    }
  });
}

void add_chest(engine::App& app) {
  // Runs on each entry into the game state, so every visit spawns a new chest.
  app.add_systems(engine::OnEnter{AppState::Game}, engine::sys<spawn_chest>);
}

} // namespace velkrin::client
