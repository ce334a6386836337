// The flat ring under the current target: a translucent disc with an opaque rim, tinted by the kind of target,
// following the target's latest server position; it also drops a resource-node target once the node is gathered out.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/handle.hpp"
#include "engine/gfx/color.hpp"
#include "engine/gfx/material.hpp"
#include "engine/gfx/mesh.hpp"
#include "engine/transform/transform.hpp"
#include "state.hpp"
#include "world/entities.hpp"

#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <optional>
#include <string_view>

namespace velkrin::client {

// On the ring's root entity.
struct TargetRing {};

// The ring's two materials, replaced each time the ring is built.
struct RingMats {
  engine::Handle<engine::StandardMaterial> rim;
  engine::Handle<engine::StandardMaterial> fill;
};

inline constexpr float kRingInner = 0.91F; // the disc's radius and the rim's inner edge
inline constexpr float kRingOuter = 1.05F;
inline constexpr int kRingSegments = 48;
inline constexpr float kRingLift = 0.12F; // above the ground height at the target's centre
inline constexpr float kRingFillAlpha = 0.4F;

engine::Mesh ring_disc_mesh();
engine::Mesh ring_rim_mesh();

// The ring's sRGB colour for a target type, opaque; the fill takes it with alpha 0.4.
engine::Color ring_color(TargetType type);

// Strict decimal numbers as target ids carry them: an optional sign (only '+' for the unsigned form), digits only,
// within range.
std::optional<std::int32_t> parse_i32(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);
// "tx,ty", split at the first comma.
std::optional<Tile> parse_node_id(std::string_view id);

// Finds the RenderTarget of the entity with an id, if it is in the scene.
using FindTarget = std::function<std::optional<glm::vec3>(const EntityId&)>;

// One frame of the ring's logic: clears a node target whose tile is gathered out, then returns the ground point
// (x, z) the ring centres on, or none to hide it.
std::optional<glm::vec2> ring_centre(CurrentTarget& target, const DepletedNodes& depleted, const FindTarget& find);

// Builds the ring on entering the game and moves, shows and tints it every frame there.
struct TargetRingPlugin {
  void build(engine::App& app) const;
};

void spawn_target_ring(engine::Commands cmd, engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                       engine::ResMut<engine::Assets<engine::StandardMaterial>> materials);

void update_target_ring(
    engine::ResMut<CurrentTarget> target, engine::Res<DepletedNodes> depleted,
    engine::Query<const EntityId&, const RenderTarget&> entities,
    engine::Query<engine::Mut<engine::Transform>, engine::Mut<engine::Visibility>, engine::With<TargetRing>> ring,
    std::optional<engine::Res<RingMats>> mats, engine::ResMut<engine::Assets<engine::StandardMaterial>> materials);

} // namespace velkrin::client
