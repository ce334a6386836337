// Players in the app: clips pose their targets in PostUpdate before propagation; a stopped player leaves the bones
// alone.
#include "engine/anim/plugin.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/transform/propagate.hpp"

#include <gtest/gtest.h>

namespace engine {
namespace {

const std::vector<std::string> kBone = {"Rig", "bone"};

struct AnimApp {
  App app;
  Entity rig;
  Entity bone;
  AnimationNodeIndex node = 0;

  AnimApp() {
    app.add_plugins(TimePlugin{}, TransformPlugin{}, AssetPlugin{std::filesystem::temp_directory_path(), 1},
                    AnimationPlugin{});
    app.world().resource_mut<TimeUpdateStrategy>().manual_step = std::chrono::milliseconds(250);
    // A 1-second clip raising "bone" from y 0 to y 1.
    AnimationClip clip;
    Curve c;
    c.times = {0, 1};
    c.values = {{0, 0, 0, 0}, {0, 1, 0, 0}};
    clip.add_curve(kBone, c);
    auto handle = app.world().resource_mut<Assets<AnimationClip>>().add(std::move(clip));
    auto [graph, nodes] = AnimationGraph::from_clips({handle});
    node = nodes[0];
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

} // namespace
} // namespace engine
