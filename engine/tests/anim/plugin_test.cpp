// Players in the app: clips pose their targets in PostUpdate before propagation; a stopped player leaves the bones
// alone; skinning matrices follow the joints.
#include "engine/anim/plugin.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/transform/propagate.hpp"

#include <glm/gtc/matrix_transform.hpp>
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

TEST(AnimationPlugin, SkinMatricesFollowJointsAndSurviveAMissingJoint) {
  AnimApp a;
  World& w = a.app.world();
  const glm::mat4 bind = glm::scale(glm::mat4(1.0F), glm::vec3(2.0F));
  SkinnedMesh skin{
      {a.bone, Entity{}},
      std::make_shared<const std::vector<glm::mat4>>(std::vector<glm::mat4>{glm::inverse(bind), glm::mat4(1.0F)})};
  const Entity mesh = w.spawn(Transform::from_xyz(0, 0, 7), std::move(skin));
  a.app.update();
  const auto* m = w.get<SkinMatrices>(mesh);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->joints.size(), 2U);
  EXPECT_EQ(m->joints[0], glm::mat4(1.0F)) << "rest pose";
  EXPECT_EQ(m->joints[1], glm::translate(glm::mat4(1.0F), {0, 0, 7})) << "a missing joint follows the mesh";
  w.get_mut<Transform>(a.bone)->translation.y = 2.0F;
  a.app.update();
  EXPECT_EQ(w.get<SkinMatrices>(mesh)->joints[0], glm::translate(glm::mat4(1.0F), {0, 2, 0}))
      << "joint global times inverse bind";
}

} // namespace
} // namespace engine
