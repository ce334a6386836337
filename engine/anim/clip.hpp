// Animation clips as data: keyframe curves of translation, rotation and scale per target, sampled at any time.
// Before the first key a curve holds its first value, after the last key its last value.
#pragma once

#include "engine/anim/target.hpp"
#include "engine/transform/transform.hpp"

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

enum class Interpolation : std::uint8_t { Linear, Step, CubicSpline };
enum class AnimatedProperty : std::uint8_t { Translation, Rotation, Scale };

struct Curve {
  AnimatedProperty property = AnimatedProperty::Translation;
  Interpolation interpolation = Interpolation::Linear;
  std::vector<float> times; // ascending
  // One value per key, or (in-tangent, value, out-tangent) per key for cubic splines. Rotations are quaternions
  // as (x, y, z, w); translations and scales use x, y, z.
  std::vector<glm::vec4> values;

  // Whether the data is consistent (keys ascending and finite, value count matching); sampling requires it.
  [[nodiscard]] bool valid() const;
  [[nodiscard]] float end_time() const { return times.empty() ? 0.0F : times.back(); }

  [[nodiscard]] glm::vec3 sample_vec3(float t) const;
  // Linear rotation keys are joined by spherical interpolation along the shorter arc; results are unit length.
  [[nodiscard]] glm::quat sample_quat(float t) const;
  // The same, with `key` remembering the key found last time: a caller that samples the same curve frame after
  // frame finds the key without a search. Any value is allowed (a stale one only costs the search).
  [[nodiscard]] glm::vec3 sample_vec3(float t, std::uint32_t& key) const;
  [[nodiscard]] glm::quat sample_quat(float t, std::uint32_t& key) const;
};

// What one clip says about one target at one time; properties it does not animate are empty.
struct TargetPose {
  std::optional<glm::vec3> translation;
  std::optional<glm::quat> rotation;
  std::optional<glm::vec3> scale;

  [[nodiscard]] Transform applied_to(Transform base) const;
};

struct AnimationClip {
  std::string name;
  float duration = 0.0F;
  std::unordered_map<AnimationTargetId, std::vector<Curve>> curves;
  // Names on each target's path from the animated root, kept for reports.
  std::unordered_map<AnimationTargetId, std::vector<std::string>> target_paths;

  // Adds a valid curve and stretches the duration to cover it; an invalid one is refused (false).
  bool add_curve(AnimationTargetId target, Curve curve);
  void add_curve(const std::vector<std::string>& path, Curve curve);

  [[nodiscard]] TargetPose sample(AnimationTargetId target, float t) const;
};

glm::quat slerp_shortest(glm::quat a, glm::quat b, float u);

} // namespace engine
