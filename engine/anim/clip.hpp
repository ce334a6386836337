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
  // The name of each target node (its own, not the whole path: that would grow with the square of a rig's depth),
  // kept for reports.
  std::unordered_map<AnimationTargetId, std::string> target_names;

  // Adds a valid curve and stretches the duration to cover it; an invalid one is refused (false).
  bool add_curve(AnimationTargetId target, Curve curve);
  void add_curve(const std::vector<std::string>& path, Curve curve);

  [[nodiscard]] TargetPose sample(AnimationTargetId target, float t) const;
};

glm::quat slerp_shortest(glm::quat a, glm::quat b, float u);

// Where a time falls on a list of key times: the key before it and how far towards the next (see Curve).
struct KeySegment {
  std::uint32_t i = 0; // key before t (the first or last when clamped)
  float u = 0.0F;      // 0..1 between key i and i + 1
  float dt = 0.0F;
  bool clamped = true;
};
KeySegment locate_key(const float* times, std::size_t count, float t);

// What the clips of one player say about one target, blended as they are added (weights relative to each other).
struct PoseBlend {
  glm::vec3 translation{0.0F};
  glm::quat rotation{1.0F, 0.0F, 0.0F, 0.0F};
  glm::vec3 scale{1.0F};
  float translation_weight = 0.0F;
  float rotation_weight = 0.0F;
  float scale_weight = 0.0F;

  void add_translation(glm::vec3 v, float weight) {
    translation = translation_weight == 0.0F ? v : glm::mix(translation, v, weight / (translation_weight + weight));
    translation_weight += weight;
  }
  void add_rotation(glm::quat q, float weight) {
    rotation = rotation_weight == 0.0F ? q : slerp_shortest(rotation, q, weight / (rotation_weight + weight));
    rotation_weight += weight;
  }
  void add_scale(glm::vec3 v, float weight) {
    scale = scale_weight == 0.0F ? v : glm::mix(scale, v, weight / (scale_weight + weight));
    scale_weight += weight;
  }
  // Writes the animated properties; returns whether there were any.
  bool apply(Transform& local) const {
    if (translation_weight > 0.0F) {
      local.translation = translation;
    }
    if (rotation_weight > 0.0F) {
      local.rotation = rotation;
    }
    if (scale_weight > 0.0F) {
      local.scale = scale;
    }
    return translation_weight > 0.0F || rotation_weight > 0.0F || scale_weight > 0.0F;
  }
};

// A clip laid out for sampling many targets at one time, built from the clip and rebuilt whenever it changes:
// curves sharing key times are located once per time; rotation keys are normalised and each linear rotation
// segment keeps its arc (the far key on the near side, their cosine, angle and sine), so a sample costs one
// sine-cosine pair. Samples are the same, bit for bit, as the clip's curves give, but for curves whose keys all
// hold one value: those give that value (the curves' blend of two equal keys can differ from it in the last bit).
class BakedClip {
public:
  struct Channels {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    bool fixed = true;    // every channel holds one value throughout (or there are none): samples ignore the time
    bool distinct = true; // no two channels animate the same property
  };

  explicit BakedClip(const AnimationClip& clip);

  // The target's curves, in the clip's order; count 0 when the clip does not animate it.
  [[nodiscard]] Channels channels(AnimationTargetId target) const {
    const auto it = targets_.find(target);
    return it == targets_.end() ? Channels{} : it->second;
  }
  // Distinct key time lists; locate() fills one segment per list.
  [[nodiscard]] std::size_t track_count() const { return tracks_.size(); }
  void locate(float t, KeySegment* segments) const;
  // Adds the channels' samples at the located segments to the blend.
  void accumulate(Channels channels, const KeySegment* segments, float weight, PoseBlend& blend) const;
  // The channels' samples written straight into `local`: what accumulating them alone, at any weight, and applying
  // the blend gives, for channels that are `distinct`.
  void pose(Channels channels, const KeySegment* segments, Transform& local) const;

  // Every channel sampled at the located segments, in channel order (rotations as x, y, z, w): players showing the
  // clip at the same time share one pass. `out` holds channel_count() values.
  [[nodiscard]] std::size_t channel_count() const { return channels_.size(); }
  void sample_all(const KeySegment* segments, glm::vec4* out) const;
  // accumulate() and pose() from what sample_all() gave: the same results, bit for bit.
  void accumulate(Channels channels, const glm::vec4* samples, float weight, PoseBlend& blend) const;
  void pose(Channels channels, const glm::vec4* samples, Transform& local) const;

private:
  struct Track {
    std::uint32_t first = 0; // in times_
    std::uint32_t count = 0;
  };
  // Linear rotation from a to b: b is on a's side; `near` segments interpolate straight, b holding b - a.
  struct Arc {
    glm::quat a;
    glm::quat b;
    float d = 0.0F;
    float theta = 0.0F;
    float s = 0.0F;
    bool near = false;
  };
  struct Channel {
    AnimatedProperty property = AnimatedProperty::Translation;
    Interpolation interpolation = Interpolation::Linear;
    std::uint32_t track = 0;
    std::uint32_t values = 0; // in values_: raw values, or normalised keys for linear and step rotations
    std::uint32_t arcs = 0;   // in arcs_, linear rotations only
    bool fixed = false;       // every key holds one value (no tangents): values_ holds just it, normalised
  };

  [[nodiscard]] glm::vec3 sample_vec3(const Channel& c, const KeySegment& s) const;
  [[nodiscard]] glm::quat sample_quat(const Channel& c, const KeySegment& s) const;

  std::vector<float> times_;
  std::vector<Track> tracks_;
  std::vector<Channel> channels_;
  std::vector<glm::vec4> values_;
  std::vector<Arc> arcs_;
  std::unordered_map<AnimationTargetId, Channels> targets_;
};

} // namespace engine
