// The player's input to the world: movement keys turned into camera-relative directions for the server, and clicks
// into the 3D scene picked in screen space (targets, houses, the chest), published to the HUD as PickResult.
#pragma once

#include "engine/app/app.hpp"
#include "engine/input/button_input.hpp"
#include "engine/input/input.hpp"
#include "engine/render/components.hpp"
#include "engine/render/frame.hpp"
#include "engine/transform/transform.hpp"
#include "engine/window/input_event.hpp"
#include "engine/window/window_plugin.hpp"
#include "net.hpp"
#include "proto/client_message.hpp"
#include "state.hpp"
#include "world/camera.hpp"
#include "world/entities.hpp"

#include <array>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <vector>

namespace velkrin::client {

struct PlacingDeed;

// True while a text field or the chat bar owns the keyboard; gameplay keys are ignored then.
struct KeyboardCaptured {
  bool value = false;
};

// The object picked by this frame's world click, with its ground position (x, z); cleared every frame.
struct PickResult {
  std::optional<EntityId> target;
  std::array<float, 2> position{}; // written only together with a target
};

// What the client last asked the server for: the walking direction (x, z), unit length or (0, 0), and the run mode.
// The client starts out assuming run mode without sending anything.
struct MoveInput {
  std::array<float, 2> direction{0.0F, 0.0F};
  bool running = true;
};

// ---- movement

// Key axes from the physical keys held in this frame (a key tapped within the frame included): x is -1 (A / Left),
// +1 (D / Right) or 0; y is -1 (W / Up), +1 (S / Down) or 0. A letter and its arrow twin count once; opposite keys
// cancel.
glm::vec2 key_axes(const engine::ButtonInput<engine::KeyCode>& keys);

// The ground direction (x, z) for the key axes with the camera at `offset` from the player: W walks away from the
// camera, D to the screen's right; unit length, or (0, 0).
std::array<float, 2> move_direction(glm::vec2 axes, const std::array<float, 3>& offset);

// One frame of the movement keys: updates `input` and returns the messages to send, in order. `blocked` is a
// captured keyboard or an active character view.
std::vector<ClientMessage> movement_step(MoveInput& input, const engine::ButtonInput<engine::KeyCode>& keys,
                                         bool blocked, const std::array<float, 3>& offset);

// ---- picking

inline constexpr float kPickRadius = 48.0F;      // logical pixels; a candidate must lie strictly closer
inline constexpr float kEntityPickHeight = 0.9F; // absolute world heights of the projected points
inline constexpr float kNodePickHeight = 1.1F;
inline constexpr int kNodeSearchRadius = 26; // tiles around the player's tile, each way

// A camera as picking sees it: where it stands and how it projects, over a viewport in logical pixels.
struct PickView {
  glm::mat4 world_from_view{1.0F};
  engine::PerspectiveProjection projection;
  glm::vec2 viewport{0.0F}; // logical pixels

  [[nodiscard]] std::optional<glm::vec2> project(const glm::vec3& world_point) const;
};

struct PickHit {
  EntityId id;
  std::array<float, 2> position{}; // ground x, z
  float distance = 0.0F;           // logical pixels from the cursor
};

// The nearest offered candidate within the pick radius; a later candidate replaces the best only when strictly
// closer, so on a tie the first one offered stays.
class PickChooser {
public:
  explicit PickChooser(glm::vec2 cursor) : cursor_(cursor) {}
  void offer(const EntityId& id, std::array<float, 2> position, std::optional<glm::vec2> screen);
  [[nodiscard]] const std::optional<PickHit>& best() const { return best_; }

private:
  glm::vec2 cursor_;
  std::optional<PickHit> best_;
};

// The tiles with a tree or boulder around the player's tile that can be picked: not gathered out, not under or
// next to a house. Row by row (ty ascending), within a row tx ascending. Coordinates far off the island are
// clamped first (nothing grows there), so no tile number overflows.
std::vector<Tile> pickable_nodes(glm::vec2 player_ground, const DepletedNodes& depleted,
                                 const std::vector<HouseSnapshot>& houses);

// "{tx},{ty}", the target id of a node.
std::string node_target_id(std::int32_t tx, std::int32_t ty);

// The SetTarget a picked object asks for, or none for a house or the chest (they are not targets). Attack only
// for a right click on a mob.
std::optional<client_msg::SetTarget> target_for_pick(const EntityId& id, bool right_click);

struct PickEffects {
  std::optional<EntityId> picked;            // what PickResult receives
  std::array<float, 2> position{};           // with it
  std::optional<Tile> selected_house;        // SelectedHouse's new value
  std::optional<client_msg::SetTarget> send; // also the new CurrentTarget
};
// What a click that reached the world does with its best candidate.
PickEffects apply_pick(const std::optional<PickHit>& best, bool right_click);

// ---- plane intersection

// Where a ray through the camera meets the horizontal plane y = `height`, as ground (x, z); none unless the ray
// points downward.
std::optional<glm::vec2> ray_hit_plane(const glm::vec3& origin, const glm::vec3& direction, float height);

// ---- the window and the game camera

using GameCameraQuery = engine::Query<const engine::Camera&, const engine::GlobalTransform&, engine::With<GameCamera>>;
using TargetQuery = engine::Query<const EntityId&, const RenderTarget&>;

// The single game camera over the window's logical size (an empty viewport without a window, so every projection
// fails); none unless exactly one camera is marked GameCamera.
std::optional<PickView> game_view(const engine::PrimaryWindow* window, GameCameraQuery& cameras);

// The cursor in logical pixels when it lies inside the window.
std::optional<glm::vec2> cursor_in_window(const engine::PrimaryWindow& window, const engine::CursorPosition& cursor);

// Ground (x, z) of the RenderTarget of the player's own character: the Player entity whose key equals the
// session's character key byte for byte.
std::optional<glm::vec2> local_player_ground(const Session& session, TargetQuery& entities);

// ---- systems

void movement_input(engine::Res<engine::ButtonInput<engine::KeyCode>> keys, engine::Res<KeyboardCaptured> captured,
                    engine::Res<CharView> view, engine::ResMut<MoveInput> input, engine::ResMut<NetClient> net);

void pick_system(engine::Res<engine::ButtonInput<engine::MouseButton>> buttons,
                 std::optional<engine::Res<engine::PrimaryWindow>> window, engine::Res<engine::CursorPosition> cursor,
                 GameCameraQuery cameras, TargetQuery entities, engine::Res<Session> session,
                 engine::Res<DepletedNodes> depleted, engine::Res<WorldState> world, engine::Res<PlacingDeed> placing,
                 engine::ResMut<PickResult> pick, engine::ResMut<CurrentTarget> target,
                 engine::ResMut<SelectedHouse> selected, engine::ResMut<NetClient> net, engine::Res<UiHovered> hovered,
                 engine::Res<CharView> view);

// Creates the input resources (when absent) and registers movement and picking for the game.
void add_world_input(engine::App& app);

} // namespace velkrin::client
