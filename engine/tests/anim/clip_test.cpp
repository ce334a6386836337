// Curve sampling at keys, between them, before the first and after the last, for each interpolation.
#include "engine/anim/clip.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/string_cast.hpp>
#include <gtest/gtest.h>

namespace engine {
namespace {

// Checks curve sampling against worked values, then checks that the faster routes to a sample
// agree with the plain one. Small builders make the curves; a cubic curve stores three values a
// key, in-tangent, value and out-tangent. The baked tests follow one path: curves go into an
// AnimationClip, BakedClip is built from it, locate finds the key segments for a time, and poses
// are made from those segments or from samples taken out of them. Results of that path are mostly
// compared bit for bit, since a tolerance would hide a change in the order of operations.
Curve vec_curve(Interpolation interp, std::vector<float> times, std::vector<glm::vec4> values) {
  Curve c;
  c.property = AnimatedProperty::Translation;
  c.interpolation = interp;
  c.times = std::move(times);
  c.values = std::move(values);
  return c;
}

TEST(Curve, Vec3SamplingTable) {
  const Curve linear = vec_curve(Interpolation::Linear, {1, 2, 4}, {{0, 0, 0, 0}, {10, 0, 0, 0}, {10, 20, 0, 0}});
  const Curve step = vec_curve(Interpolation::Step, {1, 2, 4}, {{0, 0, 0, 0}, {10, 0, 0, 0}, {10, 20, 0, 0}});
  // Cubic spline from 0 to 1 over one second with zero tangents: Hermite gives 3u² - 2u³.
  const Curve cubic = vec_curve(Interpolation::CubicSpline, {0, 1},
                                {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}, {0, 0, 0, 0}});
  // With out-tangent 1 at the first key and in-tangent 1 at the second the curve is the straight line.
  const Curve cubic_line =
      vec_curve(Interpolation::CubicSpline, {0, 2},
                {{0, 0, 0, 0}, {0, 0, 0, 0}, {0.5F, 0, 0, 0}, {0.5F, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}});
  struct Case {
    const Curve* curve;
    float t;
    glm::vec3 expected;
    const char* what;
  };
  // The cubic quarter is 3/16 - 2/64 = 0.15625. In the tangent case t = 0.5 is u = 0.25 over a key
  // distance of 2, so the tangents of 0.5 count as 1 and the result is 0.25; left unscaled they
  // would give about 0.203. The step case at 1.99 sits just under a key to show that nothing is
  // rounded up to it.
  const Case cases[] = {
      {&linear, 1.0F, {0, 0, 0}, "first key"},
      {&linear, 2.0F, {10, 0, 0}, "middle key"},
      {&linear, 4.0F, {10, 20, 0}, "last key"},
      {&linear, 1.5F, {5, 0, 0}, "between keys"},
      {&linear, 3.0F, {10, 10, 0}, "between later keys"},
      {&linear, -3.0F, {0, 0, 0}, "before the first key"},
      {&linear, 99.0F, {10, 20, 0}, "after the last key"},
      {&step, 1.99F, {0, 0, 0}, "step holds the earlier key"},
      {&step, 2.0F, {10, 0, 0}, "step at a key"},
      {&step, 5.0F, {10, 20, 0}, "step after the end"},
      {&cubic, 0.0F, {0, 0, 0}, "cubic first key"},
      {&cubic, 0.5F, {0.5F, 0.5F, 0.5F}, "cubic middle"},
      {&cubic, 0.25F, {0.15625F, 0.15625F, 0.15625F}, "cubic quarter"},
      {&cubic, 1.0F, {1, 1, 1}, "cubic last key"},
      {&cubic_line, 0.5F, {0.25F, 0, 0}, "cubic tangents scale with key distance"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.curve->valid());
    const glm::vec3 got = c.curve->sample_vec3(c.t);
    EXPECT_NEAR(got.x, c.expected.x, 1e-5) << c.what;
    EXPECT_NEAR(got.y, c.expected.y, 1e-5) << c.what;
    EXPECT_NEAR(got.z, c.expected.z, 1e-5) << c.what;
  }
}

// The curve stores x, y, z, w, while glm's four-float quaternion constructor takes w first, so the
// components are named one by one.
glm::vec4 as_vec4(glm::quat q) {
  return {q.x, q.y, q.z, q.w};
}

TEST(Curve, RotationsTakeTheShorterArc) {
  const glm::quat a = glm::angleAxis(0.0F, glm::vec3(0, 0, 1));
  const glm::quat b = glm::angleAxis(glm::radians(90.0F), glm::vec3(0, 0, 1));
  Curve c;
  c.property = AnimatedProperty::Rotation;
  c.times = {0, 1};
  // The dot product of a and -b is about -0.707. Without a sign flip the halfway point would be a
  // quarter turn away from the expected quaternion in four dimensions, and the dot product below
  // would be 0 instead of 1.
  c.values = {as_vec4(a), as_vec4(-b)}; // the same rotation as b, stored on the far side
  const glm::quat mid = c.sample_quat(0.5F);
  const glm::quat expected = glm::angleAxis(glm::radians(45.0F), glm::vec3(0, 0, 1));
  // q and -q are the same rotation, so the absolute value accepts either sign.
  EXPECT_NEAR(std::abs(glm::dot(mid, expected)), 1.0F, 1e-5);
  EXPECT_NEAR(glm::length(mid), 1.0F, 1e-5);
  // A third of the way is a third of the angle (spherical, not a straight blend).
  const glm::quat third = c.sample_quat(1.0F / 3.0F);
  // A normalised straight blend would reach about 29.3 degrees here. That puts the dot product
  // about 2e-5 below 1, just outside the tolerance, so the bound must not be loosened.
  EXPECT_NEAR(std::abs(glm::dot(third, glm::angleAxis(glm::radians(30.0F), glm::vec3(0, 0, 1)))), 1.0F, 1e-5);

  c.interpolation = Interpolation::Step;
  // At 0.9 a step curve still holds the first key, although the second is much nearer.
  EXPECT_NEAR(std::abs(glm::dot(c.sample_quat(0.9F), a)), 1.0F, 1e-6);
}

// A caller's remembered key only saves the search: whatever it holds (the key of the last time, a neighbour, a
// stale or impossible index), the sample is the one a fresh search gives, and the key it leaves is right for t.
TEST(Curve, RememberedKeysGiveTheSameSamples) {
  // Time 1 appears twice with different values, which makes a jump and a segment of zero length. A
  // remembered key could land on either side of it, so this is where it would most easily disagree
  // with a search.
  const Curve linear = vec_curve(Interpolation::Linear, {0, 0.5F, 1, 1, 2, 4},
                                 {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 1, 0, 0}, {3, 1, 0, 0}, {4, 0, 2, 0}, {0, 0, 5, 0}});
  Curve turn;
  turn.property = AnimatedProperty::Rotation;
  turn.times = {0, 1, 2, 3};
  for (float deg : {0.0F, 80.0F, 170.0F, 100.0F}) {
    const glm::quat q = glm::angleAxis(glm::radians(deg), glm::normalize(glm::vec3(1, 2, 0)));
    turn.values.emplace_back(q.x, q.y, q.z, q.w);
  }
  // Forward in small steps, a jump back, a loop, keys hit exactly, both ends and past them.
  const float times[] = {0.0F, 0.1F, 0.45F, 0.5F, 0.7F, 1.0F,  1.2F, 1.9F, 2.0F,
                         3.5F, 0.2F, 3.99F, 4.0F, 7.0F, -1.0F, 2.5F, 1.0F, 0.999F};
  // The translation curve has keys 0 to 5 and the rotation curve 0 to 3, so 5 is the last key of
  // one and out of range for the other. 6 and 1000 are out of range for both, and at the largest
  // value adding one would wrap to 0.
  const std::uint32_t starts[] = {0, 1, 3, 5, 6, 1000, 0xFFFFFFFFU};
  for (const std::uint32_t start : starts) {
    // The keys live outside the time loop, so each sample starts from what the previous time left
    // behind. The start value itself only meets the first time.
    std::uint32_t key_vec = start;
    std::uint32_t key_quat = start;
    for (const float t : times) {
      SCOPED_TRACE(::testing::Message() << "start " << start << ", t " << t);
      const glm::vec3 v = linear.sample_vec3(t, key_vec);
      // Equality is exact on purpose: a remembered key may change how the segment is found, not
      // the arithmetic that follows.
      EXPECT_EQ(v, linear.sample_vec3(t));
      const glm::quat q = turn.sample_quat(t, key_quat);
      EXPECT_EQ(q, turn.sample_quat(t));
      // The same key again, unchanged time: the same sample.
      EXPECT_EQ(linear.sample_vec3(t, key_vec), v);
    }
  }
}

// The keys are stored as given, neither normalised nor flipped to one side, since several cases
// depend on odd lengths and signs. For a cubic curve the caller supplies the tangents in between
// as well.
Curve quat_curve(Interpolation interp, std::vector<float> times, const std::vector<glm::quat>& keys) {
  Curve c;
  c.property = AnimatedProperty::Rotation;
  c.interpolation = interp;
  c.times = std::move(times);
  for (const glm::quat& q : keys) {
    c.values.push_back(as_vec4(q));
  }
  return c;
}

// Stricter than ==, since 0.0 and -0.0 count as different, and it also accepts two NaNs with the
// same bits, which == would refuse.
template <class T> bool same_bits(const T& a, const T& b) {
  using Bytes = std::array<std::byte, sizeof(T)>;
  return std::bit_cast<Bytes>(a) == std::bit_cast<Bytes>(b);
}

// A clip laid out for sampling gives each curve's own samples bit for bit, at any time, with key times shared or
// not; a curve whose keys all hold one value gives that value.
TEST(BakedClip, SamplesAsTheCurvesDo) {
  const glm::vec3 axis = glm::normalize(glm::vec3(1, 2, 0.5F));
  const auto turn = [&](float deg) { return glm::angleAxis(glm::radians(deg), axis); };
  const std::vector<float> shared = {0, 0.5F, 1, 1, 2, 4};
  Curve scale = vec_curve(Interpolation::Linear, shared,
                          {{1, 1, 1, 0}, {2, 1, 1, 0}, {2, 3, 1, 0}, {1, 1, 2, 0}, {1, 1, 1, 0}, {0.5F, 1, 1, 0}});
  scale.property = AnimatedProperty::Scale;
  // Built without keys and filled below, because each key needs a tangent, a value and a tangent:
  // three keys make nine values.
  Curve cubic_turn = quat_curve(Interpolation::CubicSpline, {0, 1, 3}, {});
  for (float deg : {0.0F, 70.0F, 150.0F}) {
    const glm::quat m(0.1F, 0.2F, -0.1F, 0.05F);
    cubic_turn.values.insert(cubic_turn.values.end(), {as_vec4(m), as_vec4(turn(deg)), as_vec4(m)});
  }
  // The length of 1.5 shows whether the baked value is normalised; the expectation further down
  // compares it with the normalised form.
  const glm::quat held = glm::normalize(glm::quat(0.9F, 0.1F, 0.3F, 0.2F)) * 1.5F; // held, stored unnormalised
  struct Case {
    const char* what;
    Curve curve;
    bool one_value = false;
  };
  // The cases aim at places where a rotation sampler may branch: keys nearly equal (100 and 100.02
  // degrees), keys whose quaternions are almost at right angles (0 and 179.9 degrees), negated
  // keys and lengths other than 1. In the translation that holds one value the fourth components
  // differ, 0 and 9, and it must still count as fixed because only x, y and z are sampled.
  const Case cases[] = {
      {"linear translation",
       vec_curve(Interpolation::Linear, shared,
                 {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 1, 0, 0}, {3, 1, 0, 0}, {4, 0, 2, 0}, {0, 0, 5, 0}})},
      {"step translation", vec_curve(Interpolation::Step, {1, 2, 4}, {{0, 0, 0, 0}, {10, 0, 0, 0}, {10, 20, 0, 0}})},
      {"cubic translation",
       vec_curve(Interpolation::CubicSpline, {0, 2},
                 {{0, 0, 0, 0}, {0, 0, 0, 0}, {0.5F, 1, 0, 0}, {0.5F, 0, 0, 0}, {1, 0, 3, 0}, {0, 0, 0, 0}})},
      {"linear scale", scale},
      {"linear rotation, far and near keys, one stored on the far side, unnormalised",
       quat_curve(Interpolation::Linear, shared,
                  {turn(0), turn(80), -turn(170), turn(170.01F) * 3.0F, turn(100), turn(100.02F)})},
      {"linear rotation through half a turn", quat_curve(Interpolation::Linear, {0, 1}, {turn(0), turn(179.9F)})},
      {"step rotation", quat_curve(Interpolation::Step, {0, 1, 2}, {turn(10), turn(40) * 2.0F, -turn(90)})},
      {"cubic rotation", cubic_turn},
      {"one key", quat_curve(Interpolation::Linear, {0.5F}, {turn(33) * 0.5F}), true},
      {"linear rotation holding one value", quat_curve(Interpolation::Linear, {0, 1, 2}, {held, held, held}), true},
      {"linear translation holding one value",
       vec_curve(Interpolation::Linear, {0, 1}, {{0.3F, 0.7F, 0.1F, 0}, {0.3F, 0.7F, 0.1F, 9}}), true},
      {"cubic rotation holding one value, no tangents",
       quat_curve(Interpolation::CubicSpline, {0, 1},
                  {{0, 0, 0, 0}, held, {0, 0, 0, 0}, {0, 0, 0, 0}, held, {0, 0, 0, 0}}),
       true},
  };
  AnimationClip clip;
  std::vector<AnimationTargetId> ids;
  for (const Case& c : cases) {
    // Each case gets a target of its own, named by its description, so the lookup below must find
    // exactly one channel. The descriptions therefore have to stay distinct.
    ids.push_back(AnimationTargetId::from_names(std::vector<std::string>{c.what}));
    ASSERT_TRUE(clip.add_curve(ids.back(), c.curve)) << c.what;
  }
  const BakedClip baked(clip);
  // The seven sets are the shared times, {1, 2, 4}, {0, 2}, {0, 1}, {0, 1, 2}, {0, 1, 3} and
  // {0.5}. Interpolation and property play no part in the sharing, and {0.5} belongs only to a
  // one-value curve, so such curves count too. A new case with new times changes this number.
  EXPECT_EQ(baked.track_count(), 7U) << "curves with the same key times share a track";
  std::vector<KeySegment> segments(baked.track_count());
  std::vector<glm::vec4> samples(baked.channel_count());
  // Besides ordinary times this has both sides of the range, NaN and a time barely above zero. For
  // NaN the baked clip must still match what the curve gives.
  const float times[] = {-1.0F, 0.0F, 0.1F,  0.45F, 0.5F, 0.7F, 1.0F,  1.2F,   1.5F,  1.99F,
                         2.0F,  2.5F, 3.99F, 4.0F,  7.0F, NAN,  0.25F, 1e-30F, 0.999F};
  for (const float t : times) {
    // The order matters: locate fills one segment per track for this time, and both sample_all and
    // the calls taking segments read them. Skipping it would reuse the segments of the previous
    // time.
    baked.locate(t, segments.data());
    baked.sample_all(segments.data(), samples.data());
    for (std::size_t k = 0; k < std::size(cases); ++k) {
      const Case& c = cases[k];
      SCOPED_TRACE(::testing::Message() << c.what << " at " << t);
      const BakedClip::Channels channels = baked.channels(ids[k]);
      ASSERT_EQ(channels.count, 1U);
      EXPECT_EQ(channels.fixed, c.one_value);
      PoseBlend blend;
      // With a single contribution the weight has to cancel out, so 0.7 must lead to the same bits
      // as the direct pose, which takes no weight at all.
      baked.accumulate(channels, segments.data(), 0.7F, blend);
      Transform posed;
      ASSERT_TRUE(blend.apply(posed));
      ASSERT_TRUE(channels.distinct);
      Transform direct;
      baked.pose(channels, segments.data(), direct);
      EXPECT_TRUE(same_bits(direct, posed)) << "posed straight, as the blend of one clip";
      PoseBlend from_samples;
      // The same call with samples in place of segments: the interpolation was already done by
      // sample_all, and only the blending is left.
      baked.accumulate(channels, samples.data(), 0.7F, from_samples);
      Transform blended_samples;
      ASSERT_TRUE(from_samples.apply(blended_samples));
      EXPECT_TRUE(same_bits(blended_samples, posed)) << "blended from the clip's samples";
      Transform posed_samples;
      baked.pose(channels, samples.data(), posed_samples);
      EXPECT_TRUE(same_bits(posed_samples, posed)) << "posed from the clip's samples";
      if (c.curve.property == AnimatedProperty::Rotation) {
        const glm::quat expected = c.curve.sample_quat(t);
        if (c.one_value) {
          // The one-key case holds a different rotation, turn(33) at half length, so it is let
          // through here by its key count and checked by the next line alone.
          EXPECT_TRUE(same_bits(posed.rotation, glm::quat(glm::normalize(held))) || c.curve.times.size() == 1);
          EXPECT_NEAR(glm::dot(posed.rotation, expected), 1.0F, 1e-6F);
        } else {
          EXPECT_TRUE(same_bits(posed.rotation, expected))
              << glm::to_string(posed.rotation) << " " << glm::to_string(expected);
        }
      } else {
        const glm::vec3 got = c.curve.property == AnimatedProperty::Scale ? posed.scale : posed.translation;
        const glm::vec3 expected = c.curve.sample_vec3(t);
        if (c.one_value) {
          // The baked clip must return the stored value itself. The curve still interpolates
          // between equal keys and may round, which is why the comparison with it has a tolerance.
          EXPECT_EQ(got, glm::vec3(c.curve.values[0]));
          EXPECT_NEAR(glm::distance(got, expected), 0.0F, 1e-6F);
        } else {
          EXPECT_TRUE(same_bits(got, expected));
        }
      }
    }
  }
  // A target the clip does not know yields an empty channel range, not an error.
  EXPECT_EQ(baked.channels(AnimationTargetId::from_names(std::vector<std::string>{"none"})).count, 0U);
}

// Only a target whose curves animate different properties is posed straight from one clip's samples; two curves of
// one property blend.
TEST(BakedClip, TargetsWithOneCurveAPropertyArePosedStraight) {
  const std::vector<float> times = {0, 1};
  Curve move = vec_curve(Interpolation::Linear, times, {{0, 0, 0, 0}, {2, 4, 6, 0}});
  Curve grow = vec_curve(Interpolation::Linear, times, {{1, 1, 1, 0}, {3, 1, 2, 0}});
  grow.property = AnimatedProperty::Scale;
  // The two keys are half a turn apart about y, and their dot product is exactly 0, so neither arc
  // is the shorter one. Both routes must still pick the same way round.
  const Curve turn = quat_curve(Interpolation::Linear, times, {glm::quat(1, 0, 0, 0), glm::quat(0, 0, 1, 0)});
  AnimationClip clip;
  const auto all = AnimationTargetId::from_names(std::vector<std::string>{"all three"});
  const auto twice = AnimationTargetId::from_names(std::vector<std::string>{"moved twice"});
  ASSERT_TRUE(clip.add_curve(all, move));
  ASSERT_TRUE(clip.add_curve(all, turn));
  ASSERT_TRUE(clip.add_curve(all, grow));
  ASSERT_TRUE(clip.add_curve(twice, move));
  ASSERT_TRUE(clip.add_curve(twice, turn));
  // This target also has three curves, so the number of curves cannot be what decides; the second
  // translation is. It differs in interpolation as well, which does not make it a separate
  // property.
  ASSERT_TRUE(clip.add_curve(twice, vec_curve(Interpolation::Step, times, {{9, 9, 9, 0}, {9, 9, 9, 0}})));
  const BakedClip baked(clip);
  EXPECT_TRUE(baked.channels(all).distinct);
  EXPECT_FALSE(baked.channels(twice).distinct);
  std::vector<KeySegment> segments(baked.track_count());
  for (const float t : {0.0F, 0.3F, 1.0F}) {
    baked.locate(t, segments.data());
    PoseBlend blend;
    // A weight above 1 must cancel for a lone clip just as a fraction does.
    baked.accumulate(baked.channels(all), segments.data(), 2.0F, blend);
    // Both transforms begin at (5, 5, 5), so a route that kept or mixed in the old translation
    // while the other replaced it would show up as a difference.
    Transform posed = Transform::from_xyz(5, 5, 5);
    ASSERT_TRUE(blend.apply(posed));
    Transform direct = Transform::from_xyz(5, 5, 5);
    baked.pose(baked.channels(all), segments.data(), direct);
    EXPECT_TRUE(same_bits(direct, posed)) << t;
  }
}

// In order: no keys, fewer values than times, a cubic curve with two values where two keys need
// six, times that run backwards, and a NaN time. NaN compares false with everything, so a plain
// test for descending times would miss it. Equal neighbouring times are allowed, and other tests
// here rely on that.
TEST(Curve, InconsistentDataIsRefused) {
  EXPECT_FALSE(vec_curve(Interpolation::Linear, {}, {}).valid());
  EXPECT_FALSE(vec_curve(Interpolation::Linear, {0, 1}, {{0, 0, 0, 0}}).valid());
  EXPECT_FALSE(vec_curve(Interpolation::CubicSpline, {0, 1}, {{}, {}}).valid());
  EXPECT_FALSE(vec_curve(Interpolation::Linear, {1, 0}, {{}, {}}).valid());
  EXPECT_FALSE(vec_curve(Interpolation::Linear, {0, NAN}, {{}, {}}).valid());
  AnimationClip clip;
  EXPECT_FALSE(clip.add_curve(AnimationTargetId{}, vec_curve(Interpolation::Linear, {1, 0}, {{}, {}})));
  // A refused curve must leave nothing behind in the clip.
  EXPECT_TRUE(clip.curves.empty());
}

TEST(AnimationClip, SamplesOnlyWhatItAnimates) {
  AnimationClip clip;
  const std::vector<std::string> path = {"Armature", "hips"};
  clip.add_curve(path, vec_curve(Interpolation::Linear, {0, 3}, {{0, 0, 0, 0}, {0, 3, 0, 0}}));
  // The duration comes from the last key's time, not from the number of keys.
  EXPECT_FLOAT_EQ(clip.duration, 3.0F);
  const auto id = AnimationTargetId::from_names(path);
  const TargetPose pose = clip.sample(id, 1.0F);
  ASSERT_TRUE(pose.translation);
  EXPECT_FALSE(pose.rotation);
  Transform base;
  base.scale = glm::vec3(2.0F);
  const Transform posed = pose.applied_to(base);
  // One second into a three-second move of 3 units gives y = 1.
  EXPECT_EQ(posed.translation, glm::vec3(0, 1, 0));
  EXPECT_EQ(posed.scale, glm::vec3(2.0F)) << "properties the clip does not animate stay";
  // The parent's path alone is another target, so a curve on hips must not answer for Armature.
  EXPECT_FALSE(clip.sample(AnimationTargetId::from_names(std::vector<std::string>{"Armature"}), 1.0F).translation);
}

TEST(AnimationTargetId, NamePathsHashApart) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(AnimationTargetId::from_names(Names{"a", "b"}), AnimationTargetId::from_names(Names{"a", "b"}));
  // Both paths join to the same letters, abc, so the hash has to take in where each name ends.
  EXPECT_NE(AnimationTargetId::from_names(Names{"ab", "c"}), AnimationTargetId::from_names(Names{"a", "bc"}));
  // The order of names counts too, since a path runs from parent to child.
  EXPECT_NE(AnimationTargetId::from_names(Names{"a", "b"}), AnimationTargetId::from_names(Names{"b", "a"}));
  EXPECT_EQ(AnimationTargetId::from_names(Names{"x"}).to_string().size(), 36U);
}

} // namespace
} // namespace engine
