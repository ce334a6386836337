// The player state machine (once, repeat, pause, seek, speed, stop) and posing targets from it.
#include "engine/anim/player.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace engine {
namespace {

const std::vector<std::string> kPath = {"Armature", "hips"};

// A 2-second clip moving "hips" from x 0 to x 2.
Handle<AnimationClip> ramp(Assets<AnimationClip>& clips, float scale = 1.0F) {
  AnimationClip clip;
  Curve c;
  c.times = {0, 2};
  c.values = {{0, 0, 0, 0}, {2 * scale, 0, 0, 0}};
  clip.add_curve(kPath, c);
  return clips.add(std::move(clip));
}

// One player on a one-clip graph. Time moves only in step(), while x() resolves and poses afresh
// from the player's current state, so a seek or restart can be checked without advancing.
struct Rig {
  Assets<AnimationClip> clips;
  AnimationGraph graph;
  AnimationNodeIndex node = 0;
  AnimationPlayer player;

  Rig() { node = graph.add_clip(ramp(clips)); }
  void step(float dt) { advance_player(player, graph, clips, dt); }
  float x() {
    ResolvedPlayer resolved;
    resolve_player(player, graph, clips, resolved);
    Transform local;
    // The ramp stays within x 0 to 2, so reading back -1 means that no curve wrote the
    // translation.
    local.translation = {-1, 5, 0};
    apply_to_target(resolved, AnimationTargetId::from_names(kPath), local);
    return local.translation.x;
  }
};

TEST(AnimationPlayer, PlayOnceStopsAtTheEnd) {
  Rig r;
  r.player.start(r.node);
  r.step(0.5F);
  EXPECT_FLOAT_EQ(r.x(), 0.5F);
  // 0.5 + 2.0 = 2.5 s overshoots the 2 s clip, so x must be held at 2 rather than run on or wrap.
  r.step(2.0F);
  EXPECT_TRUE(r.player.animation(r.node)->is_finished());
  EXPECT_FLOAT_EQ(r.x(), 2.0F) << "holds the last pose";
  EXPECT_TRUE(r.player.all_finished());
}

TEST(AnimationPlayer, RepeatWrapsAndCountsCompletions) {
  Rig r;
  r.player.start(r.node).repeat();
  // 2.5 s is one full pass plus 0.5 s.
  r.step(2.5F);
  EXPECT_FALSE(r.player.animation(r.node)->is_finished());
  EXPECT_FLOAT_EQ(r.x(), 0.5F);
  EXPECT_EQ(r.player.animation(r.node)->completions(), 1U);

  Rig twice;
  twice.player.start(twice.node).set_repeat(RepeatAnimation::times(2));
  // Two passes last 4 s: 3.0 s falls inside the second, and 4.5 s is past both, so x rests at the
  // end value instead of wrapping to 0.5.
  twice.step(3.0F);
  EXPECT_FALSE(twice.player.animation(twice.node)->is_finished());
  twice.step(1.5F);
  EXPECT_TRUE(twice.player.animation(twice.node)->is_finished());
  EXPECT_FLOAT_EQ(twice.x(), 2.0F);
}

TEST(AnimationPlayer, PauseSeekResumeAndSpeed) {
  Rig r;
  r.player.start(r.node).repeat();
  r.step(0.5F);
  r.player.pause_all();
  EXPECT_TRUE(r.player.all_paused());
  r.step(1.0F);
  EXPECT_FLOAT_EQ(r.x(), 0.5F) << "paused time does not move";
  r.player.animation(r.node)->seek_to(1.25F);
  EXPECT_FLOAT_EQ(r.x(), 1.25F) << "a seek shows at once, paused or not";
  r.player.animation(r.node)->seek_to(3.0F);
  EXPECT_FLOAT_EQ(r.x(), 1.0F) << "a seek past the end of a repeating clip wraps";
  r.player.animation(r.node)->seek_to(0.25F);
  r.player.resume_all();
  r.player.animation(r.node)->set_speed(2.0F);
  // 0.25 + 0.5 * 2 = 1.25.
  r.step(0.5F);
  EXPECT_FLOAT_EQ(r.x(), 1.25F);
  r.player.animation(r.node)->set_speed(-1.0F);
  // 1.25 - 1.5 = -0.25, which wraps to 2 - 0.25 = 1.75.
  r.step(1.5F);
  EXPECT_FLOAT_EQ(r.x(), 1.75F) << "backwards past the start wraps to the end";
}

TEST(AnimationPlayer, StartRestartsPlayKeepsStopEnds) {
  Rig r;
  r.player.start(r.node);
  r.step(1.0F);
  r.player.play(r.node);
  EXPECT_FLOAT_EQ(r.x(), 1.0F) << "play leaves a playing node alone";
  r.player.start(r.node);
  EXPECT_FLOAT_EQ(r.x(), 0.0F) << "start goes back to the beginning";
  r.player.stop_all();
  EXPECT_FALSE(r.player.is_playing(r.node));
  EXPECT_FLOAT_EQ(r.x(), -1.0F) << "a stopped player leaves the transform alone";
}

TEST(AnimationPlayer, ClipNotLoadedYetWaits) {
  Assets<AnimationClip> clips;
  AnimationGraph graph;
  Assets<AnimationClip> elsewhere;
  // The handle belongs to another store, so advancing finds no clip in `clips` and the time has to
  // stay at 0.
  const auto node = graph.add_clip(ramp(elsewhere)); // not in `clips`
  AnimationPlayer player;
  player.start(node);
  advance_player(player, graph, clips, 1.0F);
  EXPECT_FLOAT_EQ(player.animation(node)->seek_time(), 0.0F);
}

TEST(AnimationPlayer, WeightsBlendRelativeToEachOther) {
  Assets<AnimationClip> clips;
  AnimationGraph graph;
  const auto a = graph.add_clip(ramp(clips, 1.0F));
  const auto blend = graph.add_blend(3.0F);
  // The clip's own weight 1 is multiplied by its blend parent's 3.
  const auto b = graph.add_clip(ramp(clips, 3.0F), 1.0F, blend);
  EXPECT_FLOAT_EQ(graph.path_weight(b), 3.0F);
  AnimationPlayer player;
  player.start(a).seek_to(2.0F); // x 2
  player.start(b).seek_to(2.0F); // x 6, weight 3
  ResolvedPlayer resolved;
  resolve_player(player, graph, clips, resolved);
  Transform local;
  ASSERT_TRUE(apply_to_target(resolved, AnimationTargetId::from_names(kPath), local));
  // Weights are normalised by their sum: (2 * 1 + 6 * 3) / (1 + 3) = 5.
  EXPECT_FLOAT_EQ(local.translation.x, 5.0F);
}

} // namespace
} // namespace engine
