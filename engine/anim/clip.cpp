/*
 * Samples keyframe curves of translation, rotation and scale at a given time, either straight from
 * a Curve or from a BakedClip, which copies a clip's valid curves into flat arrays. A curve sample
 * finds the key segment around the time, then holds, mixes, slerps or evaluates a cubic there. The
 * baked path splits these steps: locate() fills one segment per distinct key time list, and
 * accumulate(), pose() or sample_all() read those segments, so locate() has to run first for each
 * new time. Both paths share hermite(), arc_parts() and arc_at(), so a change to one of these
 * reaches both.
 */
#include "engine/anim/clip.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

namespace engine {
namespace {

// Values are stored as (x, y, z, w), but the glm::quat constructor takes w first.
glm::quat to_quat(const glm::vec4& v) {
  return {v.w, v.x, v.y, v.z};
}

// One division and four products rather than four divisions: the same up to the last bit of rounding.
glm::quat normalized(glm::quat q) {
  const float len = glm::length(q);
  // A zero, infinite or NaN length has no usable direction, so the result falls back to the
  // identity rotation.
  return len > 0.0F && std::isfinite(len) ? q * (1.0F / len) : glm::quat(1.0F, 0.0F, 0.0F, 0.0F);
}

// When clamped, key i is taken as it stands and i + 1 may not exist, so callers test `clamped`
// before they read the next key.
struct Segment {
  std::size_t i = 0; // key before t
  float u = 0.0F;    // 0..1 between key i and i + 1
  float dt = 0.0F;
  bool clamped = true;
};

// `key` is where to look first: the key found last time, or the one after it.
Segment locate(const std::vector<float>& times, float t, std::uint32_t& key) {
  const std::size_t n = times.size();
  // A time equal to the first key also ends here. Clamped returns leave `key` as it was. `times`
  // must not be empty.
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
      // upper_bound gives the first key after t, so one less is the last key at or before it. With
      // times 0, 1, 1, 2 and t = 1 it gives 3, hence i = 2: the later of two equal keys wins.
      i = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
    }
  }
  key = static_cast<std::uint32_t>(i);
  const float dt = times[i + 1] - times[i];
  if (dt <= 0.0F) {
    return {i + 1, 0.0F, 0.0F, true};
  }
  // Keys at 1 and 3 with t = 1.5 give dt = 2 and u = 0.25.
  return {i, (t - times[i]) / dt, dt, false};
}

// Cubic Hermite between key i and i + 1, tangents scaled by the key distance.
glm::vec4 hermite(const glm::vec4* v, std::size_t i, float u, float dt) {
  // Each key takes three slots: in-tangent, value, out-tangent. The segment uses the out-tangent
  // of key i and the in-tangent of key i + 1; for i = 1 it reads v[4], v[5], v[7] and v[6].
  const glm::vec4& p0 = v[3 * i + 1];
  const glm::vec4 m0 = v[3 * i + 2] * dt;
  const glm::vec4& p1 = v[3 * (i + 1) + 1];
  const glm::vec4 m1 = v[3 * (i + 1)] * dt;
  const float u2 = u * u;
  const float u3 = u2 * u;
  // At u = 0 the weights are 1, 0, 0, 0, so the curve passes through p0; at u = 0.5 they are 0.5,
  // 0.125, 0.5 and -0.125.
  return (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * p1 + (u3 - u2) * m1;
}

// The parts of a spherical interpolation that do not depend on u. For a pair of keys they are worked out once.
struct ArcParts {
  glm::quat b; // on a's side; b - a when near
  float d = 0.0F;
  float theta = 0.0F;
  float s = 0.0F;
  bool near = false;
};

// Both inputs must be unit length, or their dot product is not the cosine of the angle between
// them.
ArcParts arc_parts(glm::quat a, glm::quat b) {
  float d = glm::dot(a, b);
  // q and -q are the same rotation, so flipping b when the cosine is negative picks the shorter
  // arc.
  if (d < 0.0F) {
    b = -b;
    d = -d;
  }
  // Close to 1 the sine nears zero and the angle loses precision, so a straight line stands in for
  // the arc (below about 0.032 radians). This also catches a cosine rounded to just above 1, which
  // would turn acos and the square root into NaN.
  if (d > 0.9995F) {
    return {b - a, d, 0.0F, 0.0F, true};
  }
  return {b, d, std::acos(d), std::sqrt(1.0F - d * d), false};
}

// a sin((1 - u) theta) + b sin(u theta), normalised (so the common 1 / sin(theta) is left out), with
// sin((1 - u) theta) = sin(theta) cos(u theta) - cos(theta) sin(u theta): one sine-cosine pair per sample.
glm::quat arc_at(glm::quat a, glm::quat b, float d, float theta, float s, bool near, float u) {
  // Here b already holds the difference b - a, so this is a plain linear step from a.
  if (near) {
    return normalized(a + b * u);
  }
  const float su = std::sin(u * theta);
  const float cu = std::cos(u * theta);
  // At u = 1 su equals s and cu equals d, so the weight of a cancels to zero and b remains, up to
  // rounding. For perpendicular a and b (d = 0, s = 1) at u = 0.5 both weights are about 0.707.
  return normalized(a * (s * cu - d * su) + b * su);
}

} // namespace

// Expects unit quaternions. It runs the same two helpers that BakedClip splits between baking and
// sampling, which keeps the two results equal.
glm::quat slerp_shortest(glm::quat a, glm::quat b, float u) {
  const ArcParts p = arc_parts(a, b);
  return arc_at(a, p.b, p.d, p.theta, p.s, p.near, u);
}

// The counterpart of locate() without a remembered key. The comparisons and the arithmetic for u
// must stay the same in both, or baked samples drift from the curve's own. `count` must be at
// least 1, since times[0] is read and count - 1 would wrap.
KeySegment locate_key(const float* times, std::size_t count, float t) {
  if (!(t > times[0])) { // also NaN
    return {0, 0.0F, 0.0F, true};
  }
  if (t >= times[count - 1]) {
    return {static_cast<std::uint32_t>(count - 1), 0.0F, 0.0F, true};
  }
  const auto i = static_cast<std::size_t>(std::upper_bound(times, times + count, t) - times) - 1;
  const float dt = times[i + 1] - times[i];
  if (dt <= 0.0F) {
    return {static_cast<std::uint32_t>(i + 1), 0.0F, 0.0F, true};
  }
  return {static_cast<std::uint32_t>(i), (t - times[i]) / dt, dt, false};
}

bool Curve::valid() const {
  if (times.empty()) {
    return false;
  }
  const std::size_t per_key = interpolation == Interpolation::CubicSpline ? 3 : 1;
  // A cubic curve with 4 keys needs 12 values, a linear or step one needs 4.
  if (values.size() != times.size() * per_key) {
    return false;
  }
  for (std::size_t i = 0; i < times.size(); ++i) {
    // Equal neighbouring times pass, which allows a sudden jump between two keys. NaN has to be
    // caught by isfinite, because it would slip through the order comparison.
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
  // The assert vanishes when NDEBUG is defined, so validity is the caller's duty: an empty or
  // short curve would be read out of bounds.
  assert(valid() && "sampling an invalid curve");
  const std::size_t stride = interpolation == Interpolation::CubicSpline ? 3 : 1;
  // Skips the in-tangent of a cubic key: the value of key 2 is at 2 * 3 + 1 = 7.
  const std::size_t offset = stride == 3 ? 1 : 0;
  const Segment s = locate(times, t, key);
  // Has to come before the interpolating cases, which read key i + 1; after a clamp to the last
  // key there is none.
  if (s.clamped || interpolation == Interpolation::Step) {
    return {values[s.i * stride + offset]};
  }
  if (interpolation == Interpolation::Linear) {
    return {glm::mix(values[s.i], values[s.i + 1], s.u)};
  }
  return {hermite(values.data(), s.i, s.u, s.dt)};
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
    // The keys are normalised first because arc_parts() needs unit input.
    return slerp_shortest(normalized(to_quat(values[s.i])), normalized(to_quat(values[s.i + 1])), s.u);
  }
  // The cubic runs on the raw components, with no sign flip towards the shorter arc; only its
  // result is normalised.
  return normalized(to_quat(hermite(values.data(), s.i, s.u, s.dt)));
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
  // Checked before anything is changed, so a refused curve leaves the clip untouched.
  if (!curve.valid()) {
    return false;
  }
  // The end time must be read before the curve is moved away on the next line.
  duration = std::max(duration, curve.end_time());
  curves[target].push_back(std::move(curve));
  return true;
}

void AnimationClip::add_curve(const std::vector<std::string>& path, Curve curve) {
  const auto id = AnimationTargetId::from_names(path);
  if (add_curve(id, std::move(curve))) {
    // Only an accepted curve records a name, and try_emplace keeps the name already there for a
    // target that has one.
    target_names.try_emplace(id, path.empty() ? std::string() : path.back());
  }
}

TargetPose AnimationClip::sample(AnimationTargetId target, float t) const {
  TargetPose pose;
  auto it = curves.find(target);
  if (it == curves.end()) {
    return pose;
  }
  // If two curves animate the same property, the later one overwrites the earlier.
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

namespace {

// Every key the same (bit for bit, in the components sampled; rotations once normalised) and, for cubic splines,
// every tangent zero.
bool holds_one_value(const Curve& c) {
  const bool cubic = c.interpolation == Interpolation::CubicSpline;
  const std::size_t stride = cubic ? 3 : 1;
  const std::size_t offset = cubic ? 1 : 0;
  const bool rotation = c.property == AnimatedProperty::Rotation;
  const auto key = [&](std::size_t k) {
    const glm::vec4& v = c.values[k * stride + offset];
    if (!rotation) {
      // The unused fourth component is zeroed so that it cannot make equal keys look different.
      return glm::vec4(glm::vec3(v), 0.0F);
    }
    const glm::quat q = normalized(to_quat(v));
    return glm::vec4(q.x, q.y, q.z, q.w);
  };
  const glm::vec4 first = key(0);
  for (std::size_t k = 0; k < c.times.size(); ++k) {
    const glm::vec4 v = key(k);
    // Comparing bits treats 0.0 and -0.0 as different keys, so collapsing the curve cannot change
    // the sign of a zero. The tangent test below compares values and accepts either zero.
    if (std::bit_cast<std::array<std::uint32_t, 4>>(v) != std::bit_cast<std::array<std::uint32_t, 4>>(first)) {
      return false;
    }
    if (cubic && (c.values[k * 3] != glm::vec4(0.0F) || c.values[k * 3 + 2] != glm::vec4(0.0F))) {
      return false;
    }
  }
  return true;
}

} // namespace

BakedClip::BakedClip(const AnimationClip& clip) {
  std::size_t curve_count = 0;
  for (const auto& [target, list] : clip.curves) {
    curve_count += list.size();
  }
  channels_.reserve(curve_count);
  targets_.reserve(clip.curves.size());
  for (const auto& [target, list] : clip.curves) {
    // A target's channels are pushed one after another, so `first` and a count describe them all.
    const auto first = static_cast<std::uint32_t>(channels_.size());
    bool fixed = true;
    bool distinct = true;
    unsigned seen = 0; // bit per property
    for (const Curve& curve : list) {
      if (!curve.valid()) {
        continue; // never sampled (add_curve refuses these; a clip edited by hand may still hold one)
      }
      Channel c;
      c.property = curve.property;
      c.interpolation = curve.interpolation;
      const std::size_t n = curve.times.size();
      // Curves of one file usually share their key times: each distinct list is located once per sample time.
      c.track = static_cast<std::uint32_t>(tracks_.size());
      // c.track starts at one past the last track, which means "not found" unless the loop lowers
      // it. The counts are compared first, so memcmp stays within both lists.
      for (std::size_t k = 0; k < tracks_.size(); ++k) {
        if (tracks_[k].count == n &&
            std::memcmp(times_.data() + tracks_[k].first, curve.times.data(), n * sizeof(float)) == 0) {
          c.track = static_cast<std::uint32_t>(k);
          break;
        }
      }
      if (c.track == tracks_.size()) {
        tracks_.push_back({static_cast<std::uint32_t>(times_.size()), static_cast<std::uint32_t>(n)});
        times_.insert(times_.end(), curve.times.begin(), curve.times.end());
      }
      c.values = static_cast<std::uint32_t>(values_.size());
      c.fixed = holds_one_value(curve);
      if (c.fixed) {
        // One entry is enough here; for a cubic, index 1 is the first key's value, after its
        // in-tangent.
        const glm::vec4& v = curve.values[c.interpolation == Interpolation::CubicSpline ? 1 : 0];
        const glm::quat q = normalized(to_quat(v));
        values_.push_back(c.property == AnimatedProperty::Rotation ? glm::vec4(q.x, q.y, q.z, q.w) : v);
      } else if (c.property == AnimatedProperty::Rotation && c.interpolation != Interpolation::CubicSpline) {
        // Normalising now lets sample_quat() return step and clamped keys as stored.
        for (const glm::vec4& v : curve.values) {
          const glm::quat q = normalized(to_quat(v));
          values_.emplace_back(q.x, q.y, q.z, q.w);
        }
        if (c.interpolation == Interpolation::Linear) {
          c.arcs = static_cast<std::uint32_t>(arcs_.size());
          // n keys make n - 1 arcs, so arc k joins keys k and k + 1 and is found at c.arcs + k.
          for (std::size_t k = 0; k + 1 < n; ++k) {
            const glm::quat a = normalized(to_quat(curve.values[k]));
            const ArcParts p = arc_parts(a, normalized(to_quat(curve.values[k + 1])));
            arcs_.push_back({a, p.b, p.d, p.theta, p.s, p.near});
          }
        }
      } else {
        // Cubic curves keep their tangents, three entries per key, and cubic rotations stay raw:
        // they are normalised after the interpolation.
        values_.insert(values_.end(), curve.values.begin(), curve.values.end());
      }
      fixed = fixed && c.fixed;
      const unsigned bit = 1U << static_cast<unsigned>(c.property);
      // With properties numbered 0, 1, 2 the bits are 1, 2 and 4; a second rotation finds bit 2
      // already set and clears `distinct`.
      distinct = distinct && (seen & bit) == 0;
      seen |= bit;
      channels_.push_back(c);
    }
    const auto count = static_cast<std::uint32_t>(channels_.size()) - first;
    // A target without a valid curve gets no entry, so channels() reports count 0 for it.
    if (count > 0) {
      targets_.emplace(target, Channels{first, count, fixed, distinct});
    }
  }
}

// `segments` needs room for track_count() entries; a channel finds its own through its `track`
// index.
void BakedClip::locate(float t, KeySegment* segments) const {
  for (std::size_t k = 0; k < tracks_.size(); ++k) {
    segments[k] = locate_key(times_.data() + tracks_[k].first, tracks_[k].count, t);
  }
}

inline glm::vec3 BakedClip::sample_vec3(const Channel& c, const KeySegment& s) const {
  const glm::vec4* v = values_.data() + c.values;
  // Must come first: a fixed channel stores a single value, so indexing it by s.i would read
  // another channel's data.
  if (c.fixed) {
    return {*v};
  }
  if (c.interpolation == Interpolation::CubicSpline) {
    return {s.clamped ? v[s.i * 3 + 1] : hermite(v, s.i, s.u, s.dt)};
  }
  if (s.clamped || c.interpolation == Interpolation::Step) {
    return {v[s.i]};
  }
  return {glm::mix(v[s.i], v[s.i + 1], s.u)};
}

inline glm::quat BakedClip::sample_quat(const Channel& c, const KeySegment& s) const {
  const glm::vec4* v = values_.data() + c.values;
  if (c.fixed) {
    return to_quat(*v);
  }
  if (c.interpolation == Interpolation::CubicSpline) {
    return normalized(to_quat(s.clamped ? v[s.i * 3 + 1] : hermite(v, s.i, s.u, s.dt)));
  }
  if (s.clamped || c.interpolation == Interpolation::Step) {
    return to_quat(v[s.i]); // normalised when baked
  }
  // Clamped segments have returned by now, so s.i is below the last key and has an arc.
  const Arc& arc = arcs_[c.arcs + s.i];
  return arc_at(arc.a, arc.b, arc.d, arc.theta, arc.s, arc.near, s.u);
}

// `channels` must come from this clip, and `segments` from its locate(). Channels of the same
// property are averaged by weight here, whereas pose() keeps the last one; the two agree only for
// `distinct` channels.
void BakedClip::accumulate(Channels channels, const KeySegment* segments, float weight, PoseBlend& blend) const {
  const Channel* c = channels_.data() + channels.first;
  for (std::uint32_t k = 0; k < channels.count; ++k, ++c) {
    const KeySegment& s = segments[c->track];
    switch (c->property) {
    case AnimatedProperty::Translation:
      blend.add_translation(sample_vec3(*c, s), weight);
      break;
    case AnimatedProperty::Rotation:
      blend.add_rotation(sample_quat(*c, s), weight);
      break;
    case AnimatedProperty::Scale:
      blend.add_scale(sample_vec3(*c, s), weight);
      break;
    }
  }
}

void BakedClip::pose(Channels channels, const KeySegment* segments, Transform& local) const {
  const Channel* c = channels_.data() + channels.first;
  for (std::uint32_t k = 0; k < channels.count; ++k, ++c) {
    const KeySegment& s = segments[c->track];
    switch (c->property) {
    case AnimatedProperty::Translation:
      local.translation = sample_vec3(*c, s);
      break;
    case AnimatedProperty::Rotation:
      local.rotation = sample_quat(*c, s);
      break;
    case AnimatedProperty::Scale:
      local.scale = sample_vec3(*c, s);
      break;
    }
  }
}

// Writes one value per channel in channels_ order, so a target's samples start at its `first`.
void BakedClip::sample_all(const KeySegment* segments, glm::vec4* out) const {
  for (const Channel& c : channels_) {
    if (c.property == AnimatedProperty::Rotation) {
      const glm::quat q = sample_quat(c, segments[c.track]);
      *out++ = glm::vec4(q.x, q.y, q.z, q.w);
    } else {
      *out++ = glm::vec4(sample_vec3(c, segments[c.track]), 0.0F);
    }
  }
}

void BakedClip::accumulate(Channels channels, const glm::vec4* samples, float weight, PoseBlend& blend) const {
  const Channel* c = channels_.data() + channels.first;
  // `samples` is the start of the whole sample_all() array, not of this target's part.
  const glm::vec4* v = samples + channels.first;
  for (std::uint32_t k = 0; k < channels.count; ++k, ++c, ++v) {
    switch (c->property) {
    case AnimatedProperty::Translation:
      blend.add_translation(glm::vec3(*v), weight);
      break;
    case AnimatedProperty::Rotation:
      blend.add_rotation(to_quat(*v), weight);
      break;
    case AnimatedProperty::Scale:
      blend.add_scale(glm::vec3(*v), weight);
      break;
    }
  }
}

void BakedClip::pose(Channels channels, const glm::vec4* samples, Transform& local) const {
  // Properties without a channel keep what `local` already holds.
  const Channel* c = channels_.data() + channels.first;
  const glm::vec4* v = samples + channels.first;
  for (std::uint32_t k = 0; k < channels.count; ++k, ++c, ++v) {
    switch (c->property) {
    case AnimatedProperty::Translation:
      local.translation = glm::vec3(*v);
      break;
    case AnimatedProperty::Rotation:
      local.rotation = to_quat(*v);
      break;
    case AnimatedProperty::Scale:
      local.scale = glm::vec3(*v);
      break;
    }
  }
}

} // namespace engine
