// The viewer's gear report and joint dump texts, and the gear report's one run in the 240th frame with its switch.
#include "viewer/report.hpp"
#include "viewer_fixture.hpp"
#include "world/weapon/rig.hpp"

#include <gtest/gtest.h>

namespace velkrin::client::viewer {
namespace {

using testing::LogCapture;
using testing::ViewerApp;

// The match is case-sensitive: "Armature" counts and "armature" does not. The Alpha names match
// inside a longer name, as "x_Alpha_Joints" shows.
TEST(ViewerJointDump, LandmarksOnlyInVisitingOrder) {
  const struct {
    const char* name;
    bool landmark;
  } names[] = {{"Armature", true},
               {"armature", false},
               {"mixamorig:Hips", true},
               {"mixamorig:Spine", false},
               {"mixamorig:Head", true},
               {"mixamorig:LeftHand", true},
               {"mixamorig:RightHand", false},
               {"Alpha_Surface_1", true},
               {"x_Alpha_Joints", true},
               {"alpha_surface", false}};
  for (const auto& n : names) {
    EXPECT_EQ(is_landmark(n.name), n.landmark) << n.name;
  }
  // The unnamed node and the spine are dropped, and the rest keep the order they were visited in.
  // A joint without a global transform is still listed, with gt=none.
  const std::vector<JointInfo> visited = {
      {std::nullopt, glm::vec3(1.0F), false},
      {"mixamorig:Spine", glm::vec3(0.0F), false},
      {"mixamorig:Hips", glm::vec3(0.5F, 1.25F, -2.0F), false},
      {"Alpha_Surface", std::nullopt, true},
  };
  EXPECT_EQ(joint_dump_lines(visited),
            (std::vector<std::string>{"[joints] mixamorig:Hips: gt=[0.5, 1.25, -2] skinned=false",
                                      "[joints] Alpha_Surface: gt=none skinned=true"}));
}

class ViewerGearReport : public ::testing::Test {
protected:
  // A weapon under a bone named "hand_r" and a worn piece under an unnamed node.
  void dress(ViewerApp& viewer) {
    engine::World& w = viewer.world();
    const engine::Entity hand = testing::node(w, engine::Entity::null(), "hand_r");
    weapon_ = testing::node(w, hand);
    w.insert(weapon_, WeaponModel{"Sword_04"}, engine::GlobalTransform(engine::Transform::from_xyz(1, 2, 3)));
    // The mount has no name on purpose, so the report must say parent=none although a parent
    // exists.
    const engine::Entity mount = testing::node(w, engine::Entity::null());
    worn_ = testing::node(w, mount);
    w.insert(worn_, WornPiece{"Helm", 0, true}, engine::GlobalTransform(engine::Transform::from_xyz(0, 1.5F, 0)));
  }
  engine::Entity weapon_;
  engine::Entity worn_;
};

TEST_F(ViewerGearReport, WrittenOnceInThe240thFrameWithTheSwitch) {
  MapEnv env{{"VELKRIN_GEARDBG", ""}};
  ViewerApp viewer(ViewerCfg{}, env);
  dress(viewer);
  LogCapture log;
  // No update has run before this, so these are frames 1 to 239 and the next one is the 240th.
  viewer.update(239);
  EXPECT_TRUE(log.starting("[gear]").empty());
  viewer.update();
  // The transforms were set by hand; propagation keeps what the parents give, so read them back.
  const auto at = [&](engine::Entity e) { return viewer.world().get<engine::GlobalTransform>(e)->translation(); };
  // Entity numbers differ from run to run, so the expected lines are built with gear_line itself;
  // ViewerGearLine checks its wording. The order counts too: weapons come before worn pieces.
  EXPECT_EQ(log.starting("[gear]"),
            (std::vector<std::string>{gear_line("weapon", weapon_, at(weapon_), std::string("hand_r")),
                                      gear_line("worn", worn_, at(worn_), std::nullopt)}));
  // Runs past frame 480, so a report repeated every 240 frames would be noticed.
  viewer.update(300);
  EXPECT_EQ(log.starting("[gear]").size(), 2U) << "never again";
}

TEST_F(ViewerGearReport, NothingWithoutTheSwitch) {
  ViewerApp viewer(ViewerCfg{});
  dress(viewer);
  LogCapture log;
  // Goes well beyond frame 240, where the report would otherwise appear.
  viewer.update(300);
  EXPECT_TRUE(log.starting("[gear]").empty());
}

TEST(ViewerGearLine, Text) {
  EXPECT_EQ(gear_line("weapon", engine::Entity{12, 3}, {0.25F, -1.0F, 2.0F}, std::string("hand_r")),
            "[gear] weapon 12v3 at [0.25, -1, 2] parent=hand_r");
  EXPECT_EQ(gear_line("worn", engine::Entity{4, 0}, {0, 0, 0}, std::nullopt),
            "[gear] worn 4v0 at [0, 0, 0] parent=none");
}

} // namespace
} // namespace velkrin::client::viewer
