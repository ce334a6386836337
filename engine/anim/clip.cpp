#include "engine/anim/clip.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace engine {
namespace {

glm::quat to_quat(const glm::vec4& v) {
  return {v.w, v.x, v.y, v.z};
}

// One division and four products rather than four divisions: the same up to the last bit of rounding.
glm::quat normalized(glm::quat q) {
  const float len = glm::length(q);
  return len > 0.0F && std::isfinite(len) ? q * (1.0F / len) : glm::quat(1.0F, 0.0F, 0.0F, 0.0F);
}

struct Segment {
  std::size_t i = 0; // key before t
  float u = 0.0F;    // 0..1 between key i and i + 1
  float dt = 0.0F;
  bool clamped = true;
};

// `key` is where to look first: the key found last time, or the one after it.
Segment locate(const std::vector<float>& times, float t, std::uint32_t& key) {
  const std::size_t n = times.size();
  if (!(t > times.front())) { // also NaN
    return {0, 0.0F, 0.0F, true};
  }
  if (t >= times.back()) {
    return {n - 1, 0.0F, 0.0F, true};
  }
  // The last key at or before t (times[0] <= t < times[n - 1] here), the same one a binary search finds.
  const auto holds = [&](std::size_t k) { return k + 1 < n && times[k] <= t && t < times[k + 1]; };
  std::size_t i = key;
  if (!holds(i)) {
    if (holds(i + 1)) {
      ++i;
    } else {
      i = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
    }
  }
  key = static_cast<std::uint32_t>(i);
  const float dt = times[i + 1] - times[i];
  if (dt <= 0.0F) {
    return {i + 1, 0.0F, 0.0F, true};
  }
  return {i, (t - times[i]) / dt, dt, false};
}

// Cubic Hermite between key i and i + 1, tangents scaled by the key distance.
glm::vec4 hermite(const std::vector<glm::vec4>& v, std::size_t i, float u, float dt) {
  const glm::vec4& p0 = v[3 * i + 1];
  const glm::vec4 m0 = v[3 * i + 2] * dt;
  const glm::vec4& p1 = v[3 * (i + 1) + 1];
  const glm::vec4 m1 = v[3 * (i + 1)] * dt;
  const float u2 = u * u;
  const float u3 = u2 * u;
  return (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * p1 + (u3 - u2) * m1;
}

} // namespace

glm::quat slerp_shortest(glm::quat a, glm::quat b, float u) {
  float d = glm::dot(a, b);
  if (d < 0.0F) {
    b = -b;
    d = -d;
  }
  if (d > 0.9995F) {
    return normalized(a + (b - a) * u);
  }
  // a sin((1 - u) theta) + b sin(u theta), normalised (so the common 1 / sin(theta) is left out), with
  // sin((1 - u) theta) = sin(theta) cos(u theta) - cos(theta) sin(u theta): one arc cosine and one sine-cosine pair.
  const float theta = std::acos(d);
  const float s = std::sqrt(1.0F - d * d);
  const float su = std::sin(u * theta);
  const float cu = std::cos(u * theta);
  return normalized(a * (s * cu - d * su) + b * su);
}

bool Curve::valid() const {
  if (times.empty()) {
    return false;
  }
  const std::size_t per_key = interpolation == Interpolation::CubicSpline ? 3 : 1;
  if (values.size() != times.size() * per_key) {
    return false;
  }
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (!std::isfinite(times[i]) || (i > 0 && times[i] < times[i - 1])) {
      return false;
    }
  }
  return std::all_of(values.begin(), values.end(), [](const glm::vec4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
  });
}

glm::vec3 Curve::sample_vec3(float t) const {
  std::uint32_t key = 0;
  return sample_vec3(t, key);
}

glm::quat Curve::sample_quat(float t) const {
  std::uint32_t key = 0;
  return sample_quat(t, key);
}

glm::vec3 Curve::sample_vec3(float t, std::uint32_t& key) const {
  assert(valid() && "sampling an invalid curve");
  const std::size_t stride = interpolation == Interpolation::CubicSpline ? 3 : 1;
  const std::size_t offset = stride == 3 ? 1 : 0;
  const Segment s = locate(times, t, key);
  if (s.clamped || interpolation == Interpolation::Step) {
    return glm::vec3(values[s.i * stride + offset]);
  }
  if (interpolation == Interpolation::Linear) {
    return glm::vec3(glm::mix(values[s.i], values[s.i + 1], s.u));
  }
  return glm::vec3(hermite(values, s.i, s.u, s.dt));
}

glm::quat Curve::sample_quat(float t, std::uint32_t& key) const {
  assert(valid() && "sampling an invalid curve");
  const std::size_t stride = interpolation == Interpolation::CubicSpline ? 3 : 1;
  const std::size_t offset = stride == 3 ? 1 : 0;
  const Segment s = locate(times, t, key);
  if (s.clamped || interpolation == Interpolation::Step) {
    return normalized(to_quat(values[s.i * stride + offset]));
  }
  if (interpolation == Interpolation::Linear) {
    return slerp_shortest(normalized(to_quat(values[s.i])), normalized(to_quat(values[s.i + 1])), s.u);
  }
  return normalized(to_quat(hermite(values, s.i, s.u, s.dt)));
}

Transform TargetPose::applied_to(Transform base) const {
  if (translation) {
    base.translation = *translation;
  }
  if (rotation) {
    base.rotation = *rotation;
  }
  if (scale) {
    base.scale = *scale;
  }
  return base;
}

bool AnimationClip::add_curve(AnimationTargetId target, Curve curve) {
  if (!curve.valid()) {
    return false;
  }
  duration = std::max(duration, curve.end_time());
  curves[target].push_back(std::move(curve));
  return true;
}

void AnimationClip::add_curve(const std::vector<std::string>& path, Curve curve) {
  const auto id = AnimationTargetId::from_names(path);
  if (add_curve(id, std::move(curve))) {
    target_paths.try_emplace(id, path);
  }
}

TargetPose AnimationClip::sample(AnimationTargetId target, float t) const {
  TargetPose pose;
  auto it = curves.find(target);
  if (it == curves.end()) {
    return pose;
  }
  for (const Curve& c : it->second) {
    switch (c.property) {
    case AnimatedProperty::Translation:
      pose.translation = c.sample_vec3(t);
      break;
    case AnimatedProperty::Rotation:
      pose.rotation = c.sample_quat(t);
      break;
    case AnimatedProperty::Scale:
      pose.scale = c.sample_vec3(t);
      break;
    }
  }
  return pose;
}

} // namespace engine
