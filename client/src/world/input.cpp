/*
 * Turns held keys into movement messages and clicks into a picked world object. Movement compares
 * the new camera-relative direction with the stored one and emits a message only when they differ,
 * after any run toggles. Picking projects candidates onto the screen and keeps the one nearest the
 * cursor; the winner becomes a result for the HUD, a house selection and a target message. The
 * decisions sit in plain functions, while the two systems gather the resources, call them and
 * write the results back.
 */
#include "world/input.hpp"

#include "engine/render/camera.hpp"
#include "map/island.hpp"
#include "map/placement.hpp"
#include "world/placement.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace velkrin::client {

using engine::KeyCode;

// ---- movement

glm::vec2 key_axes(const engine::ButtonInput<KeyCode>& keys) {
  // A tap shorter than the frame counts as held in it, so the frame sends its Move and the next one the stop.
  float x = 0.0F;
  if (keys.any_pressed_this_frame({KeyCode::KeyA, KeyCode::ArrowLeft})) {
    x = -1.0F;
  }
  // Left assigns and right adds, so both together give -1 + 1 = 0.
  if (keys.any_pressed_this_frame({KeyCode::KeyD, KeyCode::ArrowRight})) {
    x += 1.0F;
  }
  float y = 0.0F;
  if (keys.any_pressed_this_frame({KeyCode::KeyW, KeyCode::ArrowUp})) {
    y = -1.0F;
  }
  if (keys.any_pressed_this_frame({KeyCode::KeyS, KeyCode::ArrowDown})) {
    y += 1.0F;
  }
  return {x, y};
}

std::array<float, 2> move_direction(glm::vec2 axes, const std::array<float, 3>& offset) {
  // Forward is the ground direction from the camera toward the player.
  glm::vec2 f(-offset[0], -offset[2]);
  const float f_len = glm::length(f);
  // The negated comparison also catches a NaN length, and the finite test an overflowed one;
  // neither could be normalised.
  if (!(f_len > 0.0F) || !std::isfinite(f_len)) {
    return {0.0F, 0.0F}; // a camera straight above the player has no ground forward
  }
  f /= f_len;
  // Right is forward turned a quarter: with the camera at +z of the player, f is (0, -1) and r is
  // (1, 0), so D walks toward +x. W has axis y = -1, and the minus before f below turns that into
  // a step along f.
  const glm::vec2 r(-f.y, f.x);
  glm::vec2 d = r * axes.x - f * axes.y;
  const float len_sq = glm::dot(d, d);
  // No keys, or opposite keys, leave a zero vector that cannot be normalised. W with D has squared
  // length 2 and is scaled back, so diagonals keep unit length.
  if (!(len_sq > 0.0F)) {
    return {0.0F, 0.0F};
  }
  d /= std::sqrt(len_sq);
  return {d.x, d.y};
}

std::vector<ClientMessage> movement_step(MoveInput& input, const engine::ButtonInput<KeyCode>& keys, bool blocked,
                                         const std::array<float, 3>& offset) {
  std::vector<ClientMessage> out;
  // Losing control sends a single stop; later blocked frames find the direction already zero and
  // send nothing. The run mode is kept, and Ctrl presses in blocked frames are not counted.
  if (blocked) {
    if (input.direction != std::array<float, 2>{0.0F, 0.0F}) {
      input.direction = {0.0F, 0.0F};
      out.emplace_back(client_msg::Move{Vec2{0.0F, 0.0F}});
    }
    return out;
  }
  // Every press toggles, the two Ctrl keys pressed together once.
  const std::size_t toggles =
      std::max(keys.times_pressed(KeyCode::ControlLeft), keys.times_pressed(KeyCode::ControlRight));
  // Each press sends its own message: two presses in one frame while running send false, then
  // true.
  for (std::size_t n = 0; n < toggles; ++n) {
    input.running = !input.running;
    out.emplace_back(client_msg::SetRunning{input.running});
  }
  const std::array<float, 2> d = move_direction(key_axes(keys), offset);
  // Exact comparison suppresses repeats, since the same keys and camera offset give the same
  // floats. Turning the camera with a key held does send a new direction.
  if (d != input.direction) {
    input.direction = d;
    out.emplace_back(client_msg::Move{Vec2{d[0], d[1]}});
  }
  return out;
}

// ---- picking

std::optional<glm::vec2> PickView::project(const glm::vec3& world_point) const {
  return engine::world_to_viewport(world_from_view, projection, viewport, world_point);
}

void PickChooser::offer(const EntityId& id, std::array<float, 2> position, std::optional<glm::vec2> screen) {
  if (!screen) {
    return;
  }
  const float distance = glm::distance(*screen, cursor_);
  // A NaN distance fails the first comparison, so it can never become the best hit.
  if (distance < kPickRadius && (!best_ || best_->distance > distance)) {
    best_ = PickHit{id, position, distance};
  }
}

namespace {

// Far enough off the island that no tile there carries a prop, and small enough that the search window's tile
// numbers stay well inside 32 bits.
constexpr float kClampTile = 1.0e6F;

// NaN is handled first because std::clamp would let it through and converting it to an integer is
// undefined. Infinities and huge values are brought into range by the clamp. Floor rather than
// truncation puts -0.5 on tile -1.
std::int32_t clamped_floor(float v) {
  if (std::isnan(v)) {
    return static_cast<std::int32_t>(kClampTile);
  }
  return static_cast<std::int32_t>(std::floor(std::clamp(v, -kClampTile, kClampTile)));
}

} // namespace

std::vector<Tile> pickable_nodes(glm::vec2 player_ground, const DepletedNodes& depleted,
                                 const std::vector<HouseSnapshot>& houses) {
  // Footprints are worked out once up front, since the window below spans 53 by 53 tiles, 2809 in
  // all, and each remaining prop tile is tested against them.
  std::vector<Footprint> footprints;
  footprints.reserve(houses.size());
  for (const HouseSnapshot& h : houses) {
    footprints.push_back(house_footprint_for(h));
  }
  const std::int32_t px = clamped_floor(player_ground.x);
  const std::int32_t pz = clamped_floor(player_ground.y);
  std::vector<Tile> out;
  for (std::int32_t ty = pz - kNodeSearchRadius; ty <= pz + kNodeSearchRadius; ++ty) {
    for (std::int32_t tx = px - kNodeSearchRadius; tx <= px + kNodeSearchRadius; ++tx) {
      if (!prop_at(tx, ty) || depleted.tiles.contains(Tile{tx, ty})) {
        continue;
      }
      const bool covered = std::any_of(footprints.begin(), footprints.end(), [&](const Footprint& f) {
        return house_covers(f, velkrin::Tile{tx, ty});
      });
      if (!covered) {
        out.emplace_back(tx, ty);
      }
    }
  }
  return out;
}

std::string node_target_id(std::int32_t tx, std::int32_t ty) {
  return std::to_string(tx) + "," + std::to_string(ty);
}

std::optional<client_msg::SetTarget> target_for_pick(const EntityId& id, bool right_click) {
  return std::visit(
      [&](const auto& v) -> std::optional<client_msg::SetTarget> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, EntityId::Player>) {
          return client_msg::SetTarget{TargetType::Player, v.key, false};
        } else if constexpr (std::is_same_v<T, EntityId::Mob>) {
          return client_msg::SetTarget{TargetType::Mob, std::to_string(v.id), right_click};
        } else if constexpr (std::is_same_v<T, EntityId::Npc>) {
          return client_msg::SetTarget{TargetType::Npc, v.key, false};
        } else if constexpr (std::is_same_v<T, EntityId::Node>) {
          return client_msg::SetTarget{TargetType::Node, node_target_id(v.tx, v.ty), false};
        } else if constexpr (std::is_same_v<T, EntityId::Corpse>) {
          return client_msg::SetTarget{TargetType::Corpse, std::to_string(v.id), false};
        } else {
          return std::nullopt; // houses and the chest are not targets
        }
      },
      id.value);
}

// A miss returns every field empty. The caller then clears the house selection but leaves the
// current target alone, because there is nothing to send.
PickEffects apply_pick(const std::optional<PickHit>& best, bool right_click) {
  PickEffects fx;
  if (!best) {
    return fx;
  }
  fx.picked = best->id;
  fx.position = best->position;
  if (const auto* house = std::get_if<EntityId::House>(&best->id.value)) {
    fx.selected_house = Tile{house->tx, house->ty};
  }
  fx.send = target_for_pick(best->id, right_click);
  return fx;
}

// ---- plane intersection

std::optional<glm::vec2> ray_hit_plane(const glm::vec3& origin, const glm::vec3& direction, float height) {
  // Written negated so that a NaN direction is rejected along with level and upward rays. From
  // height 10 with direction y -0.5, the plane at 0 is met at t = 20.
  if (!(direction.y < 0.0F)) {
    return std::nullopt;
  }
  const float t = (height - origin.y) / direction.y;
  return glm::vec2(origin.x + t * direction.x, origin.z + t * direction.z);
}

// ---- the window and the game camera

std::optional<PickView> game_view(const engine::PrimaryWindow* window, GameCameraQuery& cameras) {
  auto camera = cameras.single();
  if (!camera) {
    return std::nullopt;
  }
  const auto& [cam, global] = *camera;
  PickView view;
  view.world_from_view = global.to_matrix();
  view.projection = cam.projection;
  if (window != nullptr) {
    view.viewport = window->logical_size();
  }
  return view;
}

std::optional<glm::vec2> cursor_in_window(const engine::PrimaryWindow& window, const engine::CursorPosition& cursor) {
  if (!cursor.position) {
    return std::nullopt;
  }
  // Dividing by the scale gives logical pixels: at scale 2, (300, 200) becomes (150, 100). A scale
  // that is not positive counts as 1, which avoids dividing by zero.
  const float scale = window.scale_factor > 0.0F ? window.scale_factor : 1.0F;
  const glm::vec2 p = *cursor.position / scale;
  const glm::vec2 size = window.logical_size();
  // The range is half-open: 0 is inside, the width and height themselves are outside. NaN fails
  // the comparisons and is rejected.
  if (!(p.x >= 0.0F && p.y >= 0.0F && p.x < size.x && p.y < size.y)) {
    return std::nullopt;
  }
  return p;
}

std::optional<glm::vec2> local_player_ground(const Session& session, TargetQuery& entities) {
  const EntityId own{EntityId::Player{session.char_key()}};
  for (auto [id, at] : entities) {
    if (id == own) {
      return glm::vec2(at.value.x, at.value.z);
    }
  }
  return std::nullopt;
}

// ---- systems

void movement_input(engine::Res<engine::ButtonInput<KeyCode>> keys, engine::Res<KeyboardCaptured> captured,
                    engine::Res<CharView> view, engine::ResMut<MoveInput> input, engine::ResMut<NetClient> net) {
  // The step works on a copy. It changes the state only together with a message, so returning
  // early on an empty list loses nothing.
  MoveInput next = input.get();
  const bool blocked = captured->value || view->active;
  const std::vector<ClientMessage> out = movement_step(next, *keys, blocked, cam_offset());
  if (out.empty()) {
    return;
  }
  *input = next;
  for (const ClientMessage& m : out) {
    net->send(m); // dropped while disconnected; the stored state moves on all the same
  }
}

void pick_system(engine::Res<engine::ButtonInput<engine::MouseButton>> buttons,
                 std::optional<engine::Res<engine::PrimaryWindow>> window, engine::Res<engine::CursorPosition> cursor,
                 GameCameraQuery cameras, TargetQuery entities, engine::Res<Session> session,
                 engine::Res<DepletedNodes> depleted, engine::Res<WorldState> world, engine::Res<PlacingDeed> placing,
                 engine::ResMut<PickResult> pick, engine::ResMut<CurrentTarget> target,
                 engine::ResMut<SelectedHouse> selected, engine::ResMut<NetClient> net, engine::Res<UiHovered> hovered,
                 engine::Res<CharView> view) {
  // This comes before every early return, so a picked target does not survive into the next run.
  if (pick.get().target) {
    pick->target.reset();
  }
  if (view->active) {
    return;
  }
  // When both buttons go down in the same frame, the click counts as a right click.
  const bool right_click = buttons->just_pressed(engine::MouseButton::Right);
  if (!right_click && !buttons->just_pressed(engine::MouseButton::Left)) {
    return;
  }
  if (hovered->value || placing->active || !window) {
    return;
  }
  const std::optional<glm::vec2> at = cursor_in_window(**window, *cursor);
  if (!at) {
    return;
  }
  const std::optional<PickView> cam = game_view(&window->get(), cameras);
  if (!cam) {
    return;
  }

  // Entities are offered before nodes, so at equal distance the entity wins. Their projected point
  // uses a fixed height instead of the y in the RenderTarget.
  PickChooser chooser(*at);
  for (auto [id, rt] : entities) {
    chooser.offer(id, {rt.value.x, rt.value.z}, cam->project({rt.value.x, kEntityPickHeight, rt.value.z}));
  }
  // Until the player's own entity is found there is no centre for the tile search, so only
  // entities can be picked.
  if (const std::optional<glm::vec2> player = local_player_ground(*session, entities)) {
    for (const auto& [tx, ty] : pickable_nodes(*player, *depleted, world->snapshot.houses)) {
      // Half a tile is added to aim at the centre: tile 162 is projected at 162.5.
      const float cx = static_cast<float>(tx) + 0.5F;
      const float cz = static_cast<float>(ty) + 0.5F;
      chooser.offer(EntityId{EntityId::Node{tx, ty}}, {cx, cz}, cam->project({cx, kNodePickHeight, cz}));
    }
  }

  const PickEffects fx = apply_pick(chooser.best(), right_click);
  // Written for every click that gets this far, so picking empty ground or anything but a house
  // deselects the house.
  selected->tile = fx.selected_house;
  if (fx.send) {
    target->target_type = fx.send->target_type;
    target->target_id = fx.send->target_id;
    net->send(*fx.send); // the local target changes even when the message is dropped
  }
  if (fx.picked) {
    pick->target = fx.picked;
    pick->position = fx.position;
  }
}

void add_world_input(engine::App& app) {
  // Only these three resources are created here; the others the systems take, such as Session and
  // NetClient, must already exist when the systems run.
  app.init_resource<MoveInput>();
  app.init_resource<KeyboardCaptured>();
  app.init_resource<PickResult>();
  app.add_systems(engine::Update,
                  engine::sys<movement_input>.run_if(engine::in_state(AppState::Game)).in_set(NetSets::Readers));
  // After the HUD's pointer-over test, before its clicks, which read this frame's PickResult.
  app.add_systems(
      engine::Update,
      engine::sys<pick_system>.after(HudSets::Hover).before(HudSets::Input).run_if(engine::in_state(AppState::Game)).in_set(NetSets::Readers));
}

} // namespace velkrin::client
