// House placement mode: the inventory starts it with a deed, the world shows a ghost of the building's footprint
// under the cursor (tinted by whether the spot looks buildable) with a hint line; R turns the door, a left click
// sends PlaceHouse, a right click or Escape cancels.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/gfx/mesh.hpp"
#include "proto/client_message.hpp"
#include "proto/common.hpp"
#include "world/input.hpp"

#include <array>
#include <glm/glm.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace velkrin::client {

// The mode's state. Whoever starts it sets kind, active, rotated := false and fresh := true, and leaves the ghost
// and hint as they are.
struct PlacingDeed {
  std::optional<engine::Entity> ghost;
  std::optional<engine::Entity> hint;
  HouseKind kind = HouseKind::House;
  bool active = false;
  bool fresh = false;   // cleared in the mode's first frame, so the click that started it does not cancel it
  bool rotated = false; // door facing east rather than south

  bool operator==(const PlacingDeed&) const = default;
};

// On the ghost's root entity.
struct HouseGhost {};

inline constexpr std::string_view kPlacementHint = "Left-click: place   R: rotate door   Right-click/Esc: cancel";
inline constexpr float kPlacementPlaneHeight = 0.5F; // the cursor ray meets the ground here
inline constexpr float kPlacementReach = 10.0F;      // from the player to the footprint centre
inline constexpr float kGhostLift = 0.15F;
inline constexpr float kGhostThickness = 0.08F;

// Width along x and depth along z, with the door facing south.
std::array<std::int32_t, 2> house_size(HouseKind kind);

// The footprint under a ground point: the corner tile (smallest x and z) and the centre.
struct GhostSpot {
  std::int32_t tx = 0;
  std::int32_t ty = 0;
  glm::vec2 centre{0.0F}; // ground x, z
  std::int32_t w = 0;     // along x, after rotation
  std::int32_t d = 0;     // along z, after rotation

  bool operator==(const GhostSpot&) const = default;
};
GhostSpot ghost_spot(HouseKind kind, bool rotated, glm::vec2 hit);

// Whether the spot looks buildable: the player's character is known and stands within reach of the centre, and the
// shared house rules accept the spot among the existing houses.
bool ghost_valid(const GhostSpot& spot, std::optional<glm::vec2> player_ground,
                 const std::vector<HouseSnapshot>& houses);

// The message a left click sends for the spot.
client_msg::PlaceHouse place_message(const GhostSpot& spot, HouseKind kind, bool rotated);

// The door marker's position in the ghost's space (the south edge, local +z).
glm::vec3 door_marker_offset(HouseKind kind);

struct WorldAssets;

using GhostQuery = engine::Query<engine::Mut<engine::Transform>, engine::Mut<engine::MeshMaterial3d>,
                                 const engine::Children*, engine::With<HouseGhost>>;
using GhostPartQuery = engine::Query<engine::Mut<engine::MeshMaterial3d>, engine::Without<HouseGhost>>;

void placement_system(engine::Commands cmd, engine::Res<engine::ButtonInput<engine::MouseButton>> buttons,
                      engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                      std::optional<engine::Res<engine::PrimaryWindow>> window,
                      engine::Res<engine::CursorPosition> cursor, GameCameraQuery cameras,
                      engine::ResMut<PlacingDeed> placing, engine::Res<WorldState> world, engine::Res<Session> session,
                      TargetQuery entities, GhostQuery ghosts, GhostPartQuery parts,
                      std::optional<engine::Res<WorldAssets>> assets,
                      engine::ResMut<engine::Assets<engine::Mesh>> meshes, engine::ResMut<NetClient> net,
                      engine::Res<UiHovered> hovered);

// Creates PlacingDeed (when absent) and registers placement for the game.
void add_placement(engine::App& app);

} // namespace velkrin::client
