/*
 * Draws the ring under the current target. On entering the game, a hidden root entity is spawned
 * with a disc and a rim as its children, and their two materials are kept as the RingMats
 * resource. Every frame in the game, update_target_ring resolves the current target to a point on
 * the ground through ring_centre, then moves, shows or hides the root and recolours the materials.
 * Target ids are text, so node, mob and corpse ids are parsed strictly first, and a malformed id
 * simply leaves the ring hidden.
 */
#include "world/target_ring.hpp"

#include "engine/render/components.hpp"
#include "map/island.hpp"
#include "world/world.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

namespace velkrin::client {

namespace {

constexpr float kTau = 2.0F * std::numbers::pi_v<float>;

// Angle of circle step k, from 0 to kRingSegments inclusive: with 48 segments, k = 12 is a quarter
// turn and k = 48 a full one.
float segment_angle(int k) {
  return kTau * static_cast<float>(k) / static_cast<float>(kRingSegments);
}

} // namespace

// A triangle fan in the XZ plane: vertex 0 is the centre and vertices 1 to 49 lie on the circle,
// giving 48 triangles.
engine::Mesh ring_disc_mesh() {
  engine::Mesh m;
  m.positions.emplace_back(0.0F, 0.0F, 0.0F);
  for (int i = 1; i <= kRingSegments + 1; ++i) { // the last vertex repeats the first of the circle
    const float a = segment_angle(i - 1);
    m.positions.emplace_back(kRingInner * std::cos(a), 0.0F, kRingInner * std::sin(a));
  }
  m.normals.assign(m.positions.size(), glm::vec3(0.0F, 1.0F, 0.0F));
  for (std::uint32_t i = 1; i <= static_cast<std::uint32_t>(kRingSegments); ++i) {
    // Naming i + 1 before i makes the triangle face up, in line with the normals. The last one
    // uses vertex 49, so the index needs no wrapping back to 1.
    m.indices.insert(m.indices.end(), {0, i + 1, i});
  }
  return m;
}

// A strip of 48 quads between two circles. Step k adds its inner vertex at index 2k and its outer
// one at 2k + 1, and the last step repeats the first angle to close the ring.
engine::Mesh ring_rim_mesh() {
  engine::Mesh m;
  for (int k = 0; k <= kRingSegments; ++k) {
    const float a = segment_angle(k);
    m.positions.emplace_back(kRingInner * std::cos(a), 0.0F, kRingInner * std::sin(a));
    m.positions.emplace_back(kRingOuter * std::cos(a), 0.0F, kRingOuter * std::sin(a));
  }
  m.normals.assign(m.positions.size(), glm::vec3(0.0F, 1.0F, 0.0F));
  for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(kRingSegments); ++k) {
    const std::uint32_t n = 2 * k;
    m.indices.insert(m.indices.end(), {n, n + 2, n + 1, n + 1, n + 2, n + 3});
  }
  return m;
}

// Mob and None leave the switch and share the red at the end.
engine::Color ring_color(TargetType type) {
  switch (type) {
  case TargetType::Node:
    return engine::Color::srgb(0.3F, 0.9F, 0.3F);
  case TargetType::Corpse:
    return engine::Color::srgb(1.0F, 0.78F, 0.2F);
  case TargetType::Player:
  case TargetType::Npc:
    return engine::Color::srgb(0.3F, 0.55F, 1.0F);
  case TargetType::Mob:
  case TargetType::None:
    break;
  }
  return engine::Color::srgb(1.0F, 0.22F, 0.12F);
}

namespace {

// Succeeds only when the whole text is one number in range: "12a" stops short of the end, and an
// empty text or an overflow sets the error code.
template <class T> std::optional<T> parse_digits(std::string_view text) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end) {
    return std::nullopt;
  }
  return value;
}

} // namespace

std::optional<std::int32_t> parse_i32(std::string_view text) {
  // from_chars takes a '-' but no '+'; a '+' may not be followed by another sign.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this check "+-5" would be read as -5 once its plus is gone.
    if (!text.empty() && text.front() == '-') {
      return std::nullopt;
    }
  }
  return parse_digits<std::int32_t>(text);
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (!text.empty() && text.front() == '-') {
    return std::nullopt;
  }
  return parse_digits<std::uint32_t>(text);
}

// Because the split is at the first comma, "3,4,5" leaves "4,5" as the second half, which fails to
// parse.
std::optional<Tile> parse_node_id(std::string_view id) {
  const auto comma = id.find(',');
  if (comma == std::string_view::npos) {
    return std::nullopt;
  }
  const auto tx = parse_i32(id.substr(0, comma));
  const auto ty = parse_i32(id.substr(comma + 1));
  if (!tx || !ty) {
    return std::nullopt;
  }
  return Tile{*tx, *ty};
}

std::optional<glm::vec2> ring_centre(CurrentTarget& target, const DepletedNodes& depleted, const FindTarget& find) {
  std::optional<Tile> node;
  if (target.target_type == TargetType::Node) {
    node = parse_node_id(target.target_id);
    // Checked before the switch, so a node cleared here is already None there and the ring hides
    // in the same frame.
    if (node && depleted.tiles.contains(*node)) {
      target.target_type = TargetType::None;
      target.target_id.clear();
    }
  }
  std::optional<EntityId> id;
  switch (target.target_type) {
  case TargetType::None:
    return std::nullopt;
  case TargetType::Node:
    if (!node) {
      return std::nullopt;
    }
    // The middle of the tile: node "3,7" gives (3.5, 7.5).
    return glm::vec2(static_cast<float>(node->first) + 0.5F, static_cast<float>(node->second) + 0.5F);
  case TargetType::Player:
    id = EntityId{EntityId::Player{target.target_id}};
    break;
  case TargetType::Npc:
    id = EntityId{EntityId::Npc{target.target_id}};
    break;
  case TargetType::Mob:
    if (const auto n = parse_u32(target.target_id)) {
      id = EntityId{EntityId::Mob{*n}};
    }
    break;
  case TargetType::Corpse:
    if (const auto n = parse_u32(target.target_id)) {
      id = EntityId{EntityId::Corpse{*n}};
    }
    break;
  }
  // Still empty when a mob or corpse id was no valid number.
  if (!id) {
    return std::nullopt;
  }
  const std::optional<glm::vec3> at = find(*id);
  if (!at) {
    return std::nullopt;
  }
  return glm::vec2(at->x, at->z);
}

// ---- systems

void spawn_target_ring(engine::Commands cmd, engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                       engine::ResMut<engine::Assets<engine::StandardMaterial>> materials) {
  // Unlit keeps the tint the same in any light, and without culling both sides are drawn. The mob
  // colour is only a start, since update_target_ring retints when the kind differs.
  const auto ring_material = [&](float alpha) {
    engine::StandardMaterial m;
    m.base_color = ring_color(TargetType::Mob).with_alpha(alpha);
    m.unlit = true;
    m.alpha_mode = engine::AlphaMode::Blend;
    m.cull = engine::CullMode::None;
    return materials->add(std::move(m));
  };
  RingMats mats{ring_material(1.0F), ring_material(kRingFillAlpha)};
  const engine::Handle<engine::Mesh> disc = meshes->add(ring_disc_mesh());
  const engine::Handle<engine::Mesh> rim = meshes->add(ring_rim_mesh());
  // The children inherit visibility and position, so the update only has to touch this root.
  cmd.spawn(GameEntity{}, TargetRing{}, engine::Transform{}, engine::Visibility::Hidden)
      .with_children([&](engine::ChildBuilder& children) {
        children.spawn(engine::Mesh3d{disc}, engine::MeshMaterial3d{mats.fill}, engine::Transform{},
                       engine::Visibility::Inherited, engine::NotShadowCaster{});
        children.spawn(engine::Mesh3d{rim}, engine::MeshMaterial3d{mats.rim}, engine::Transform{},
                       engine::Visibility::Inherited, engine::NotShadowCaster{});
      });
  cmd.insert_resource(std::move(mats));
}

void update_target_ring(
    engine::ResMut<CurrentTarget> target, engine::Res<DepletedNodes> depleted,
    engine::Query<const EntityId&, const RenderTarget&> entities,
    engine::Query<engine::Mut<engine::Transform>, engine::Mut<engine::Visibility>, engine::With<TargetRing>> ring,
    std::optional<engine::Res<RingMats>> mats, engine::ResMut<engine::Assets<engine::StandardMaterial>> materials) {
  auto root = ring.single();
  if (!root) {
    return;
  }
  auto& [tf, vis] = *root;
  // Work on a copy so that the target is marked changed only when a gathered-out node clears it.
  CurrentTarget current = target.get();
  // A linear search, run at most once a frame because ring_centre looks up a single id and node
  // targets need none.
  const FindTarget find = [&](const EntityId& id) -> std::optional<glm::vec3> {
    for (auto [eid, at] : entities) {
      if (eid == id) {
        return at.value;
      }
    }
    return std::nullopt;
  };
  const std::optional<glm::vec2> centre = ring_centre(current, *depleted, find);
  // Comparing the type is enough: the one change ring_centre makes is from Node to None.
  if (current.target_type != target.get().target_type) {
    *target = current;
  }
  if (!centre) {
    vis.set_if_neq(engine::Visibility::Hidden);
    return;
  }
  vis.set_if_neq(engine::Visibility::Inherited);
  // The height comes from the terrain and not from the target's own y, so the ring stays at the
  // ground.
  tf->translation = glm::vec3(centre->x, ground_height(centre->x, centre->y) + kRingLift, centre->y);
  if (!mats) {
    return;
  }
  const engine::Color colour = ring_color(current.target_type);
  const auto tint = [&](const engine::Handle<engine::StandardMaterial>& h, float alpha) {
    const engine::Color want = colour.with_alpha(alpha);
    // Read without mutable access first, so an unchanged colour causes no write.
    const engine::StandardMaterial* m = materials.get().get(h);
    if (m != nullptr && !(m->base_color == want)) {
      materials->get_mut(h)->base_color = want; // a write makes the renderer upload the material again
    }
  };
  tint((*mats)->rim, 1.0F);
  tint((*mats)->fill, kRingFillAlpha);
}

void TargetRingPlugin::build(engine::App& app) const {
  app.add_systems(engine::OnEnter(AppState::Game), engine::sys<spawn_target_ring>);
  app.add_systems(engine::Update,
                  engine::sys<update_target_ring>.run_if(engine::in_state(AppState::Game)).in_set(NetSets::Readers));
}

} // namespace velkrin::client
