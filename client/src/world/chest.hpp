// The island's shared chest: a small wooden chest with gold bands, eleven boxes each drawn with a thin black outline
// shell, standing at a fixed spot; world picking and the world labels find it by its EntityId.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/gfx/color.hpp"
#include "engine/gfx/material.hpp"
#include "engine/gfx/mesh.hpp"

#include <array>
#include <glm/glm.hpp>

namespace velkrin::client {

inline constexpr float kChestX = 162.5F;
inline constexpr float kChestZ = 502.5F;
inline constexpr float kOutlineGrowth = 1.07F;

// One box of the chest: where it sits relative to the chest's root, its full edge lengths and its sRGB colour.
struct ChestPart {
  glm::vec3 offset;
  glm::vec3 size;
  glm::vec3 color;
};

// Four feet, body, rim, lid, lid top, two bands and the lock plate, in this order.
extern const std::array<ChestPart, 11> kChestParts;

// The material of one part: lit, its colour, perceptual roughness 0.9.
engine::StandardMaterial chest_part_material(glm::vec3 srgb);
// The one material of every outline shell: unlit black with its front faces culled, so only the shell's inside shows.
engine::StandardMaterial chest_outline_material();

// Spawns the two children of one part under the builder's entity: the box with its own material, and the shell 1.07
// times its size with the shared outline material.
void part(engine::ChildBuilder& children, engine::Assets<engine::Mesh>& meshes,
          engine::Assets<engine::StandardMaterial>& materials, const engine::Handle<engine::StandardMaterial>& outline,
          glm::vec3 offset, glm::vec3 size, glm::vec3 color);

// Enter hook of the game: the chest's root on the ground at (162.5, 502.5) with its 22 children.
void spawn_chest(engine::Commands cmd, engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                 engine::ResMut<engine::Assets<engine::StandardMaterial>> materials);

// Registers spawn_chest on entering the game.
void add_chest(engine::App& app);

} // namespace velkrin::client
