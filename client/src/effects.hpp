// Combat feedback in the world: the swing arcs that sweep around attackers and the numbers that rise over targets
// and fade, shown for the effect messages (`FxEvent`) the dispatcher writes.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/handle.hpp"
#include "engine/gfx/color.hpp"
#include "engine/gfx/mesh.hpp"
#include "proto/common.hpp"
#include "state.hpp"

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <optional>
#include <string>
#include <variant>

namespace velkrin::client {

inline constexpr float kSwingSecs = 0.3F;
inline constexpr float kSwingAlpha = 0.55F;
inline constexpr float kSwingSweepDeg = 120.0F; // from 60 degrees before the target's direction to 60 past it
inline constexpr float kSwingLift = 0.9F;       // above the ground at the attacker
inline constexpr float kNumberSecs = 1.0F;
inline constexpr float kNumberRise = 1.2F;
inline constexpr float kOffScreenLeft = -10000.0F;

// The shared arc mesh, built once at start-up.
struct SwingMesh {
  engine::Handle<engine::Mesh> mesh;
};

// An arc sweeping around its attacker; its material is its own.
struct SwordSwing {
  float timer = kSwingSecs; // seconds left
  float yaw = 0.0F;         // radians from +x toward +z, from attacker to target
};

// A number rising from `pos` (a world point) while it fades.
struct FloatingNumber {
  glm::vec3 pos{0.0F};
  float life = kNumberSecs; // seconds left
};

// The arc: 25 steps over -60..+60 degrees around +x, from radius 0.7 to 1.6, facing up.
engine::Mesh swing_arc_mesh();

// Heading in the ground plane from attacker to target (0 when they coincide).
float attack_yaw(Vec2 attacker, Vec2 target);

// A rotation about +Y that turns +x (the arc's middle) to the ground angle `angle` (from +x toward +z).
glm::quat ground_angle_rotation(float angle);

// The sRGB colour every arc is tinted with; only its alpha changes.
engine::Color swing_color(float alpha);

// One frame of an arc: the new timer, the angle its middle points at and its alpha.
struct SwingFrame {
  float timer = 0.0F;
  float angle = 0.0F;
  float alpha = 0.0F;
  bool done = false; // despawn now
};
SwingFrame swing_step(const SwordSwing& swing, float dt);

// What a number shows and where it starts, above the ground at the effect's position.
struct NumberLook {
  std::string text;
  float height = 0.0F; // above the ground
  float font_size = 0.0F;
  engine::Color color;
};
// None for an attack that did no damage.
std::optional<NumberLook> number_for(const FxEvent& event);

// One frame of a number: the remaining life, the world point it shows at and its alpha.
struct NumberFrame {
  float life = 0.0F;
  glm::vec3 point{0.0F};
  float alpha = 0.0F;
  bool done = false; // despawn now
};
NumberFrame number_step(const FloatingNumber& number, float dt);

// Registers the FxEvent message, builds the arc mesh at start-up and runs the effects while in the game.
struct EffectsPlugin {
  void build(engine::App& app) const;
};

} // namespace velkrin::client
