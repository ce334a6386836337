// Players in the app: clips pose their targets in PostUpdate before propagation; a stopped player leaves the bones
// alone.
#include "engine/anim/plugin.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/transform/propagate.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace engine {
namespace {

const std::vector<std::string> kBone = {"Rig", "bone"};
const std::vector<std::string> kOther = {"Rig", "other"};

// A curve from y 0 at 0 s to y `top` at 1 s.
Curve rise(float top) {
  Curve c;
  c.times = {0, 1};
  c.values = {{0, 0, 0, 0}, {0, top, 0, 0}};
  return c;
}

struct AnimApp {
  App app;
  Entity rig;
  Entity bone;
  AnimationNodeIndex node = 0;
  AnimationNodeIndex second_node = 0; // a clip raising "bone" to y 5
  Handle<AnimationClip> clip;

  AnimApp() {
    app.add_plugins(TimePlugin{}, TransformPlugin{}, AssetPlugin{std::filesystem::temp_directory_path(), 1},
                    AnimationPlugin{});
    app.world().resource_mut<TimeUpdateStrategy>().manual_step = std::chrono::milliseconds(250);
    // A 1-second clip raising "bone" from y 0 to y 1.
    AnimationClip first;
    Curve c;
    c.times = {0, 1};
    c.values = {{0, 0, 0, 0}, {0, 1, 0, 0}};
    first.add_curve(kBone, c);
    first.add_curve(kOther, rise(-1));
    auto& clips = app.world().resource_mut<Assets<AnimationClip>>();
    clip = clips.add(std::move(first));
    AnimationClip second;
    second.add_curve(kBone, rise(5));
    auto [graph, nodes] = AnimationGraph::from_clips({clip, clips.add(std::move(second))});
    node = nodes[0];
    second_node = nodes[1];
    World& w = app.world();
    rig = w.spawn(Transform{}, AnimationPlayer{},
                  AnimationGraphHandle{w.resource_mut<Assets<AnimationGraph>>().add(std::move(graph))},
                  AnimationTarget{AnimationTargetId::from_names(std::vector<std::string>{"Rig"}), Entity{}});
    w.get_mut<AnimationTarget>(rig)->player = rig;
    bone = w.spawn(Transform::from_scale(glm::vec3(2.0F)), AnimationTarget{AnimationTargetId::from_names(kBone), rig});
    w.add_child(rig, bone);
    app.update(); // first frame: no time passes
  }
  AnimationPlayer& player() { return *app.world().get_mut<AnimationPlayer>(rig); }
  float bone_y() { return app.world().get<Transform>(bone)->translation.y; }
  float bone_global_y() { return app.world().get<GlobalTransform>(bone)->translation().y; }
};

TEST(AnimationPlugin, PlayOnceAndRepeatOverFrames) {
  AnimApp a;
  a.player().start(a.node);
  a.app.update();
  EXPECT_FLOAT_EQ(a.bone_y(), 0.25F);
  EXPECT_FLOAT_EQ(a.bone_global_y(), 0.25F) << "posed before propagation in the same frame";
  EXPECT_EQ(a.app.world().get<Transform>(a.bone)->scale, glm::vec3(2.0F)) << "unanimated properties stay";
  for (int i = 0; i < 6; ++i) {
    a.app.update();
  }
  EXPECT_FLOAT_EQ(a.bone_y(), 1.0F);
  EXPECT_TRUE(a.player().animation(a.node)->is_finished());

  a.player().start(a.node).repeat();
  for (int i = 0; i < 5; ++i) {
    a.app.update();
  }
  EXPECT_FLOAT_EQ(a.bone_y(), 0.25F) << "1.25 s into a repeating 1 s clip";
}

TEST(AnimationPlugin, PauseSeekAndStop) {
  AnimApp a;
  a.player().start(a.node).repeat();
  a.app.update();
  a.player().pause_all();
  a.app.update();
  a.app.update();
  EXPECT_FLOAT_EQ(a.bone_y(), 0.25F);
  a.player().animation(a.node)->seek_to(0.75F);
  a.app.update();
  EXPECT_FLOAT_EQ(a.bone_y(), 0.75F);
  a.player().stop_all();
  a.app.world().get_mut<Transform>(a.bone)->translation.y = -3.0F;
  a.app.update();
  EXPECT_FLOAT_EQ(a.bone_y(), -3.0F) << "a stopped player leaves bone transforms alone";
}

// Each target's curves are found once and kept; every change of what they should be must reach the pose.
TEST(AnimationPlugin, PosesFollowChangedClipsAndTargets) {
  struct Case {
    const char* what;
    std::function<void(AnimApp&)> change;
    float y; // the bone's y at 0.5 s into the clip after the change
  };
  const Case cases[] = {
      {"nothing changes", [](AnimApp&) {}, 0.5F},
      {"the clip is replaced",
       [](AnimApp& a) {
         AnimationClip clip;
         clip.add_curve(kBone, rise(3));
         a.app.world().resource_mut<Assets<AnimationClip>>().insert(a.clip, std::move(clip));
       },
       1.5F},
      {"the clip is edited in place",
       [](AnimApp& a) {
         AnimationClip* clip = a.app.world().resource_mut<Assets<AnimationClip>>().get_mut(a.clip);
         clip->curves.clear();
         clip->add_curve(AnimationTargetId::from_names(kBone), rise(7));
       },
       3.5F},
      {"the player switches to another clip",
       [](AnimApp& a) {
         a.player().stop_all();
         a.player().start(a.second_node).repeat().seek_to(0.25F);
       },
       2.5F},
      {"the bone's target becomes another name",
       [](AnimApp& a) { a.app.world().get_mut<AnimationTarget>(a.bone)->id = AnimationTargetId::from_names(kOther); },
       -0.5F},
      {"the bone's target becomes a name the clip does not animate",
       [](AnimApp& a) {
         World& w = a.app.world();
         w.get_mut<AnimationTarget>(a.bone)->id = AnimationTargetId::from_names(std::vector<std::string>{"x"});
         w.get_mut<Transform>(a.bone)->translation.y = 9.0F;
       },
       9.0F},
      {"the bone is despawned and its index reused by another",
       [](AnimApp& a) {
         World& w = a.app.world();
         w.despawn(a.bone);
         a.bone = w.spawn(Transform{}, AnimationTarget{AnimationTargetId::from_names(kOther), a.rig});
       },
       -0.5F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnimApp a;
    a.player().start(a.node).repeat();
    a.app.update(); // 0.25 s
    c.change(a);
    a.app.update(); // 0.5 s
    EXPECT_FLOAT_EQ(a.bone_y(), c.y);
  }
}

} // namespace
} // namespace engine
