/*
 * Shows combat effects as short-lived entities: a tinted arc mesh around the attacker, and a text
 * node on the HUD that tracks a rising world point. Start-up stores one arc mesh as a resource.
 * spawn_fx then turns each FxEvent into entities that carry their own remaining time, and
 * update_fx ages them, writes the look of the frame and despawns them at the end. The arithmetic
 * sits in functions such as swing_step and number_step, which take the old state and return the
 * new one, leaving it to update_fx to store it. Ground points are Vec2, whose y is the world's z.
 */
#include "effects.hpp"

#include "engine/asset/assets.hpp"
#include "engine/gfx/material.hpp"
#include "engine/render/components.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
#include "engine/ui/components.hpp"
#include "engine/window/window_plugin.hpp"
#include "map/island.hpp"
#include "state.hpp"
#include "world/camera.hpp"
#include "world/input.hpp"
#include "world/world.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

namespace velkrin::client {

namespace {

constexpr float kDeg = std::numbers::pi_v<float> / 180.0F;
constexpr int kArcSteps = 24; // segments; 25 vertex pairs
constexpr float kArcOuter = 1.6F;
constexpr float kArcBand = 0.9F; // the inner radius is the outer one minus this
constexpr float kDamageHeight = 1.6F;
constexpr float kHealHeight = 1.6F;
constexpr float kXpHeight = 2.0F;

} // namespace

// Builds a flat strip from vertex pairs: the inner vertex of step k has index 2k, the outer one 2k
// + 1. The index loop relies on that order.
engine::Mesh swing_arc_mesh() {
  engine::Mesh m;
  const float inner = kArcOuter - kArcBand;
  for (int k = 0; k <= kArcSteps; ++k) {
    // Centres the sweep on +x: k = 0 gives -60 degrees, k = 12 gives 0 and k = 24 gives +60.
    const float a =
        (static_cast<float>(k) / static_cast<float>(kArcSteps) * kSwingSweepDeg - kSwingSweepDeg * 0.5F) * kDeg;
    m.positions.emplace_back(inner * std::cos(a), 0.0F, inner * std::sin(a));
    m.positions.emplace_back(kArcOuter * std::cos(a), 0.0F, kArcOuter * std::sin(a));
  }
  m.normals.assign(m.positions.size(), glm::vec3(0.0F, 1.0F, 0.0F));
  m.colors.assign(m.positions.size(), glm::vec4(1.0F));
  // Two triangles join pair k to pair k + 1, wound counter-clockwise as seen from above to match
  // the +Y normals. For k = 0 they are (0, 2, 1) and (1, 2, 3); the last segment ends at vertex
  // 49.
  for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(kArcSteps); ++k) {
    const std::uint32_t n = 2 * k;
    m.indices.insert(m.indices.end(), {n, n + 2, n + 1, n + 1, n + 2, n + 3});
  }
  return m;
}

float attack_yaw(Vec2 attacker, Vec2 target) {
  return std::atan2(target.y - attacker.y, target.x - attacker.x);
}

glm::quat ground_angle_rotation(float angle) {
  // A turn about +Y by t takes +x to (cos t, 0, -sin t); angles here run from +x toward +z, hence the minus.
  return glm::angleAxis(-angle, glm::vec3(0.0F, 1.0F, 0.0F));
}

engine::Color swing_color(float alpha) {
  return engine::Color::srgb(1.0F, 0.95F, 0.6F, alpha);
}

// p is the part of the swing already done. With 0.2 s left and dt = 0.05, the timer becomes 0.15,
// p is 0.5, the arc points straight along yaw and alpha is 0.275. The clamp makes a frame that
// overshoots the end stop at yaw + 60 degrees with alpha 0, however long dt was.
SwingFrame swing_step(const SwordSwing& swing, float dt) {
  SwingFrame f;
  f.timer = swing.timer - dt;
  const float p = 1.0F - std::clamp(f.timer / kSwingSecs, 0.0F, 1.0F);
  f.angle = swing.yaw + (p * kSwingSweepDeg - kSwingSweepDeg * 0.5F) * kDeg;
  f.alpha = (1.0F - p) * kSwingAlpha;
  f.done = f.timer <= 0.0F;
  return f;
}

std::optional<NumberLook> number_for(const FxEvent& event) {
  return std::visit(
      [](const auto& e) -> std::optional<NumberLook> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, FxEvent::Attack>) {
          // Only the number is dropped here; spawn_fx still draws the arc for an attack without
          // damage.
          if (e.damage <= 0) {
            return std::nullopt;
          }
          return NumberLook{fmt::format("{}", e.damage), kDamageHeight, 20.0F, engine::Color::srgb(1.0F, 1.0F, 1.0F)};
        } else if constexpr (std::is_same_v<E, FxEvent::Heal>) {
          return NumberLook{fmt::format("+{}", e.amount), kHealHeight, 18.0F, engine::Color::srgb(0.2F, 0.9F, 0.2F)};
        } else {
          // This branch takes every kind not named above, so a further event kind that has an
          // amount would compile and show as XP.
          return NumberLook{fmt::format("+{} XP", e.amount), kXpHeight, 18.0F, engine::Color::srgb(0.8F, 0.3F, 1.0F)};
        }
      },
      event.kind);
}

// The remaining life is used directly as a fraction, which holds because kNumberSecs is 1; a
// different duration would need a division, as in swing_step. With life 0.75 and dt 0.25, life
// becomes 0.5, the point lies 0.6 above its start and alpha is 0.5.
NumberFrame number_step(const FloatingNumber& number, float dt) {
  NumberFrame f;
  f.life = number.life - dt;
  const float p = 1.0F - std::clamp(f.life, 0.0F, 1.0F);
  f.point = number.pos + glm::vec3(0.0F, kNumberRise * p, 0.0F);
  f.alpha = 1.0F - p;
  f.done = f.life <= 0.0F;
  return f;
}

// ---- systems

void init_effects(engine::Commands cmd, engine::ResMut<engine::Assets<engine::Mesh>> meshes) {
  cmd.insert_resource(SwingMesh{meshes->add(swing_arc_mesh())});
}

namespace {

Vec2 number_position(const FxEvent& event) {
  return std::visit([](const auto& e) { return e.target_pos; }, event.kind);
}

// The ground height is sampled once, at the spawn, so the number rises from where the target was
// and does not follow it. The screen offsets are left to update_fx, which has the camera.
void spawn_number(engine::Commands& cmd, const NumberLook& look, Vec2 at) {
  const glm::vec3 pos(at.x, ground_height(at.x, at.y) + look.height, at.y);
  engine::ui::Style style;
  style.position = engine::ui::PositionType::Absolute;
  cmd.spawn(GameEntity{}, FloatingNumber{pos, kNumberSecs}, style,
            engine::ui::Text{.text = look.text, .font_size = look.font_size, .color = look.color, .shadow = {}});
}

} // namespace

void spawn_fx(engine::Commands cmd, engine::MessageReader<FxEvent> events, std::optional<engine::Res<SwingMesh>> swing,
              engine::ResMut<engine::Assets<engine::StandardMaterial>> materials) {
  // Without the arc mesh the function leaves before reading any event, so no numbers appear
  // either.
  if (!swing) {
    return;
  }
  for (const FxEvent& event : events.read()) {
    if (const auto* attack = std::get_if<FxEvent::Attack>(&event.kind)) {
      const float yaw = attack_yaw(attack->attacker_pos, attack->target_pos);
      // Each arc needs a material of its own because update_fx fades it by writing the colour in
      // the material; a shared one would give all arcs the same alpha.
      engine::StandardMaterial mat;
      mat.base_color = swing_color(kSwingAlpha);
      mat.unlit = true;
      mat.alpha_mode = engine::AlphaMode::Blend;
      const Vec2 a = attack->attacker_pos;
      engine::Transform tf = engine::Transform::from_xyz(a.x, ground_height(a.x, a.y) + kSwingLift, a.y);
      tf.rotation = ground_angle_rotation(yaw);
      cmd.spawn(GameEntity{}, SwordSwing{kSwingSecs, yaw}, engine::Mesh3d{(*swing)->mesh},
                engine::MeshMaterial3d{materials->add(std::move(mat))}, tf);
    }
    if (auto look = number_for(event)) {
      spawn_number(cmd, *look, number_position(event));
    }
  }
}

void update_fx(
    engine::Commands cmd, engine::Res<engine::Time> time,
    engine::Query<engine::Entity, SwordSwing&, engine::Transform&, const engine::MeshMaterial3d&> arcs,
    engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
    engine::Query<engine::Entity, FloatingNumber&, engine::Mut<engine::ui::Style>, engine::Mut<engine::ui::Text>>
        numbers,
    GameCameraQuery cameras, std::optional<engine::Res<engine::PrimaryWindow>> window) {
  const float dt = time->delta_secs();
  // Arcs are world geometry and need no projection, so they are handled before the camera check
  // and keep ageing when there is no usable view.
  for (auto [e, swing, tf, mat] : arcs) {
    const SwingFrame f = swing_step(swing, dt);
    tf.rotation = ground_angle_rotation(f.angle);
    swing.timer = f.timer;
    // The material is looked up by handle and may be absent; the arc then still turns and expires,
    // only its colour stays as it is.
    if (engine::StandardMaterial* m = materials->get_mut(mat.material)) {
      m->base_color = swing_color(f.alpha);
    }
    if (f.done) {
      cmd.entity(e).despawn();
    }
  }

  const std::optional<PickView> view = game_view(window ? &window->get() : nullptr, cameras);
  if (!view) {
    return; // no single game camera: the numbers wait
  }
  // Node offsets are UI pixels: the window's logical pixels over the HUD's scale.
  for (auto [e, number, style, text] : numbers) {
    const NumberFrame f = number_step(number, dt);
    number.life = f.life;
    if (const auto screen = view->project(f.point)) {
      style->left = engine::ui::Val::px(screen->x / kHudScale);
      style->top = engine::ui::Val::px(screen->y / kHudScale);
      text->color = text.get().color.with_alpha(f.alpha);
    } else {
      // A point that does not project has no screen position, so the node is parked far to the
      // left. Its life still runs down, and it comes back if a later point projects.
      style->left = engine::ui::Val::px(kOffScreenLeft);
    }
    if (f.done) {
      cmd.entity(e).despawn();
    }
  }
}

void EffectsPlugin::build(engine::App& app) const {
  app.add_message<FxEvent>();
  app.add_systems(engine::Startup, engine::sys<init_effects>);
  // Registration order puts the update first, so a new effect starts ageing in the frame after its spawn.
  app.add_systems(engine::Update, engine::systems(engine::sys<update_fx>, engine::sys<spawn_fx>)
                                      .run_if(engine::in_state(AppState::Game))
                                      .in_set(NetSets::Readers));
}

} // namespace velkrin::client
