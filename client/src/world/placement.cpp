/*
 * Runs the mode in which a player picks a spot for a house. Each frame placement_system handles
 * cancel and rotate keys first, then casts the cursor onto a flat plane, snaps the hit to a tile
 * footprint, tints the ghost by a local validity check and, on a left click, sends the spot to the
 * server. PlacingDeed carries the mode between frames and holds the ghost and hint entities, which
 * end_placement removes on both cancel and placing.
 */
#include "world/placement.hpp"

#include "engine/render/camera.hpp"
#include "engine/render/components.hpp"
#include "engine/ui/components.hpp"
#include "map/placement.hpp"
#include "world/assets.hpp"
#include "world/terrain.hpp"
#include "world/world.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace velkrin::client {

namespace {

// Rounds halves away from zero; values past the 32-bit range saturate and NaN gives 0, so a ray grazing the
// horizon yields a far-off tile rather than undefined behaviour.
std::int32_t round_to_i32(float v) {
  if (std::isnan(v)) {
    return 0;
  }
  // Double holds both 32-bit limits exactly, which float does not for the upper one, so the
  // comparisons below catch everything the final cast could not represent.
  const double r = std::round(static_cast<double>(v));
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(r);
}

} // namespace

std::array<std::int32_t, 2> house_size(HouseKind kind) {
  const Footprint f = house_footprint_for(kind, HouseFacing::South, 0, 0);
  return {f.w, f.h};
}

// Centres the footprint on the hit, then snaps its corner to a whole tile and derives the centre
// back from that corner. With a width of 3 and hit.x 10.2 the corner is 8.7, rounded to 9, and the
// centre 10.5; with a width of 4 they are 8 and 10. Odd sizes thus centre on the middle of a tile,
// even ones on a tile edge.
GhostSpot ghost_spot(HouseKind kind, bool rotated, glm::vec2 hit) {
  auto [w, d] = house_size(kind);
  if (rotated) {
    std::swap(w, d);
  }
  GhostSpot spot;
  spot.w = w;
  spot.d = d;
  spot.tx = round_to_i32(hit.x - static_cast<float>(w) * 0.5F);
  spot.ty = round_to_i32(hit.y - static_cast<float>(d) * 0.5F);
  spot.centre = {static_cast<float>(spot.tx) + static_cast<float>(w) * 0.5F,
                 static_cast<float>(spot.ty) + static_cast<float>(d) * 0.5F};
  return spot;
}

bool ghost_valid(const GhostSpot& spot, std::optional<glm::vec2> player_ground,
                 const std::vector<HouseSnapshot>& houses) {
  // Written as a negated <= so that a NaN distance is refused as well; a centre exactly at the
  // reach is accepted.
  if (!player_ground || !(glm::distance(spot.centre, *player_ground) <= kPlacementReach)) {
    return false;
  }
  std::vector<Footprint> others;
  others.reserve(houses.size());
  for (const HouseSnapshot& h : houses) {
    others.push_back(house_footprint_for(h));
  }
  return house_spot_valid(Footprint{spot.tx, spot.ty, spot.w, spot.d}, others);
}

client_msg::PlaceHouse place_message(const GhostSpot& spot, HouseKind kind, bool rotated) {
  return client_msg::PlaceHouse{spot.tx, spot.ty, kind, rotated ? HouseFacing::East : HouseFacing::South};
}

// The offset is for the unrotated building: the marker is a child of the ghost, whose rotation
// carries it to the east side. The height 0.11 is half the slab's thickness (0.04) plus half the
// marker's (0.07). With a depth of 4, z is 2 - 0.35 = 1.65.
glm::vec3 door_marker_offset(HouseKind kind) {
  const auto [w, d] = house_size(kind);
  (void)w;
  return {kind == HouseKind::Tavern ? 1.5F : 0.0F, 0.11F, static_cast<float>(d) * 0.5F - 0.35F};
}

namespace {

constexpr glm::vec3 kDoorMarkerSize{0.55F, 0.14F, 0.55F};

glm::quat ghost_rotation(bool rotated) {
  // A quarter turn about +Y takes the door side (local +z) to world +x.
  return rotated ? glm::angleAxis(std::numbers::pi_v<float> * 0.5F, glm::vec3(0.0F, 1.0F, 0.0F))
                 : glm::quat(1.0F, 0.0F, 0.0F, 0.0F);
}

// Either entity may be absent, as when the mode is cancelled before the cursor has met the ground.
// Resetting both ids lets the next placement spawn its own; the kind, rotated and fresh fields are
// left for whoever starts the mode to set.
void end_placement(engine::Commands& cmd, PlacingDeed& placing) {
  placing.active = false;
  for (auto* field : {&placing.ghost, &placing.hint}) {
    if (*field) {
      cmd.entity(**field).despawn();
    }
    field->reset();
  }
}

// The slab is built at the unrotated size and turned by its transform, which matches the swapped w
// and d of ghost_spot; passing swapped sizes here would turn it twice. The door marker has no
// HouseGhost, so GhostPartQuery can reach it for tinting.
engine::Entity spawn_ghost(engine::Commands& cmd, engine::Assets<engine::Mesh>& meshes, HouseKind kind, bool rotated,
                           glm::vec3 at, const engine::Handle<engine::StandardMaterial>& material) {
  const auto [w, d] = house_size(kind);
  const glm::vec3 size(static_cast<float>(w), kGhostThickness, static_cast<float>(d));
  engine::Transform tf = engine::Transform::from_translation(at);
  tf.rotation = ghost_rotation(rotated);
  engine::Handle<engine::Mesh> door = meshes.add(box_mesh(kDoorMarkerSize));
  return cmd
      .spawn(HouseGhost{}, GameEntity{}, engine::Mesh3d{meshes.add(box_mesh(size))}, engine::MeshMaterial3d{material},
             tf)
      .with_children([&](engine::ChildBuilder& children) {
        children.spawn(engine::Mesh3d{door}, engine::MeshMaterial3d{material},
                       engine::Transform::from_translation(door_marker_offset(kind)));
      })
      .id();
}

engine::Entity spawn_hint(engine::Commands& cmd) {
  engine::ui::Style style;
  style.position = engine::ui::PositionType::Absolute;
  style.left = engine::ui::Val::px(14.0F);
  style.bottom = engine::ui::Val::px(14.0F);
  return cmd
      .spawn(GameEntity{}, style,
             engine::ui::Text{.text = std::string(kPlacementHint),
                              .font_size = 15.0F,
                              .color = engine::Color::srgb(1.0F, 1.0F, 1.0F, 0.85F),
                              .shadow = {}})
      .id();
}

} // namespace

void placement_system(engine::Commands cmd, engine::Res<engine::ButtonInput<engine::MouseButton>> buttons,
                      engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                      std::optional<engine::Res<engine::PrimaryWindow>> window,
                      engine::Res<engine::CursorPosition> cursor, GameCameraQuery cameras,
                      engine::ResMut<PlacingDeed> placing, engine::Res<WorldState> world, engine::Res<Session> session,
                      TargetQuery entities, GhostQuery ghosts, GhostPartQuery parts,
                      std::optional<engine::Res<WorldAssets>> assets,
                      engine::ResMut<engine::Assets<engine::Mesh>> meshes, engine::ResMut<NetClient> net,
                      engine::Res<UiHovered> hovered) {
  if (!placing.get().active || !assets) {
    return;
  }
  PlacingDeed& deed = *placing;
  if (deed.fresh) {
    deed.fresh = false; // the right click that started the mode must not cancel it
  } else if (keys->just_pressed(engine::KeyCode::Escape) || buttons->just_pressed(engine::MouseButton::Right)) {
    end_placement(cmd, deed);
    return;
  }
  if (keys->just_pressed(engine::KeyCode::KeyR)) {
    deed.rotated = !deed.rotated;
    // The ghost is dropped rather than turned in place. If the cursor misses the ground this
    // frame, none is shown until a later frame gets past the checks below.
    if (deed.ghost) {
      cmd.entity(*deed.ghost).despawn(); // rebuilt below, turned
      deed.ghost.reset();
    }
  }

  if (!window) {
    return;
  }
  // From here on a frame without a usable cursor position, camera or ground hit just ends early:
  // the mode stays active and an existing ghost stays where it was. Cancelling is handled above,
  // so it works in such frames too.
  const std::optional<glm::vec2> at = cursor_in_window(**window, *cursor);
  const std::optional<PickView> cam = game_view(&window->get(), cameras);
  if (!at || !cam) {
    return;
  }
  const std::optional<engine::Ray> ray =
      engine::viewport_to_world(cam->world_from_view, cam->projection, cam->viewport, *at);
  if (!ray) {
    return;
  }
  const std::optional<glm::vec2> hit = ray_hit_plane(ray->origin, ray->direction, kPlacementPlaneHeight);
  if (!hit) {
    return; // the ray does not point down
  }

  const GhostSpot spot = ghost_spot(deed.kind, deed.rotated, *hit);
  const bool valid = ghost_valid(spot, local_player_ground(*session, entities), world->snapshot.houses);
  // The cursor is picked against a flat plane, but the ghost stands on the real ground height at
  // the footprint's centre, lifted a little above it.
  const glm::vec3 ghost_at(spot.centre.x, ground_height(spot.centre.x, spot.centre.y) + kGhostLift, spot.centre.y);
  const engine::Handle<engine::StandardMaterial>& material = valid ? (*assets)->ghost_valid : (*assets)->ghost_invalid;

  // An id the query cannot find counts as no ghost, so a new one is spawned in its place.
  auto ghost = deed.ghost ? ghosts.get(*deed.ghost) : std::nullopt;
  if (ghost) {
    auto& [tf, mat, children] = *ghost;
    tf->translation = ghost_at;
    // The material is written only when the tint flips between valid and invalid, not on each
    // cursor move. The same holds for the children below, which have their own material component
    // and would otherwise keep the old tint.
    if (!(mat.get().material == material)) {
      mat->material = material;
    }
    if (children != nullptr) {
      for (const engine::Entity child : *children) {
        if (auto part = parts.get(child); part && !(part->get().material == material)) {
          (*part)->material = material;
        }
      }
    }
  } else {
    deed.ghost = spawn_ghost(cmd, *meshes, deed.kind, deed.rotated, ghost_at, material);
  }
  // Spawned once per placement, in the first frame that gets as far as drawing a ghost.
  if (!deed.hint) {
    deed.hint = spawn_hint(cmd);
  }

  // The local check decides only the tint, so a spot shown as invalid is sent too. A click while
  // the UI is hovered places nothing and leaves the mode running.
  if (buttons->just_pressed(engine::MouseButton::Left) && !hovered->value) {
    net->send(place_message(spot, deed.kind, deed.rotated)); // the server checks the spot and may refuse
    end_placement(cmd, deed);
  }
}

void add_placement(engine::App& app) {
  app.init_resource<PlacingDeed>();
  // After the HUD's input, which leaves Escape to placement while it is active.
  app.add_systems(
      engine::Update,
      engine::sys<placement_system>.after(HudSets::Input).run_if(engine::in_state(AppState::Game)).in_set(NetSets::Readers));
}

} // namespace velkrin::client
