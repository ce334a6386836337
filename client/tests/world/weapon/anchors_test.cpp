// The anchor walk on hand-built hierarchies: names and aliases, the limits on walks, hidden shield nodes, and the
// descendant walks the equipment systems share.
#include "gear_fixture.hpp"
#include "world/weapon/anchors.hpp"

#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

using testing::LogCapture;
using testing::node;

// Keeps one world and one command queue across walks, so a test can walk the same rig repeatedly
// and watch walk_tries build up on its GearAttach.
struct Walker {
  engine::World world;
  engine::CommandQueue queue;

  // The rig must already carry a GearAttach, since the component is dereferenced without a check.
  // True means the walk has finished for this rig, false that it should be walked again.
  bool walk(engine::Entity rig) {
    engine::Commands commands(world, queue);
    GearAttach& gear = *world.get_mut<GearAttach>(rig);
    const bool done = anchor_walk(
        rig, gear, [this](engine::Entity e) { return world.children_of(e); },
        [this](engine::Entity e) { return world.get<engine::Name>(e); }, commands);
    // Changes made through the commands, such as the Hidden set on shield nodes, reach the world
    // only here. Without this the visibility checks would read the old values. The result is saved
    // before, and the gear reference is not read again after it.
    queue.apply(world);
    return done;
  }
  const GearAttach& gear(engine::Entity rig) { return *world.get<GearAttach>(rig); }
};

// Fifteen joints, one for each anchor of a full body. The order is only the order in which
// rig_with nests them, not a real skeleton's.
const std::vector<std::string> kOutsideJoints = {
    "mixamorig:Hips",      "mixamorig:Neck",        "mixamorig:Spine1",       "mixamorig:LeftArm",
    "mixamorig:RightArm",  "mixamorig:LeftForeArm", "mixamorig:RightForeArm", "mixamorig:LeftHand",
    "mixamorig:RightHand", "mixamorig:LeftUpLeg",   "mixamorig:RightUpLeg",   "mixamorig:LeftLeg",
    "mixamorig:RightLeg",  "mixamorig:LeftFoot",    "mixamorig:RightFoot"};

// A chain of bones with these names below an "Armature" below the rig.
engine::Entity rig_with(engine::World& w, const std::vector<std::string>& bones) {
  // Each bone becomes the parent of the next, so the walk has to go as deep as the list is long.
  // An empty list still leaves the "Armature" child, which makes it a rig with children but no
  // anchors.
  const engine::Entity rig = w.spawn(GearAttach{});
  engine::Entity at = node(w, rig, "Armature");
  for (const auto& b : bones) {
    at = node(w, at, b);
  }
  return rig;
}

TEST(BoneAlias, ExactNamesOnly) {
  EXPECT_EQ(bone_alias("mixamorig:RightHand"), "hand_r");
  EXPECT_EQ(bone_alias("mixamorig:Spine1"), "spine_pivot");
  // Each entry misses for its own reason: letter case, a trailing space, a suffix, a changed
  // prefix, joints without an alias, and a game name, which is not an alias of itself.
  for (const char* near_miss : {"mixamorig:righthand", "mixamorig:RightHand ", "mixamorig:RightHand_01",
                                "mixamorig1:RightHand", "mixamorig:Spine", "mixamorig:Head", "hand_r"}) {
    EXPECT_FALSE(bone_alias(near_miss).has_value()) << near_miss;
  }
  // Unlike bone_alias, anchor_key also accepts the game's own names, but it is just as strict
  // about case.
  EXPECT_EQ(anchor_key("hand_r"), "hand_r");
  EXPECT_FALSE(anchor_key("Hand_R").has_value());
}

TEST(AnchorWalk, FullBodiesFinishOnTheFirstWalk) {
  LogCapture log;
  Walker w;
  const engine::Entity game = rig_with(w.world, std::vector<std::string>(kAnchorNames.begin(), kAnchorNames.end()));
  const engine::Entity outside = rig_with(w.world, kOutsideJoints);
  EXPECT_TRUE(w.walk(game));
  EXPECT_TRUE(w.walk(outside));
  for (const engine::Entity rig : {game, outside}) {
    EXPECT_EQ(w.gear(rig).walk_tries, 1U);
    EXPECT_EQ(w.gear(rig).anchors.size(), 15U);
    ASSERT_TRUE(w.gear(rig).anchors.contains("hand_r")); // keys are game names also for outside joints
  }
  // The key is the game name while the entity keeps its own joint name, so the alias changes the
  // lookup and not the hierarchy.
  EXPECT_EQ(*w.world.get<engine::Name>(w.gear(outside).anchors.at("hand_r")), engine::Name("mixamorig:RightHand"));
  // One line is logged for each finished rig, in walking order, so index 0 belongs to the rig with
  // game names.
  const auto walked = log.starting("gear_walk: anchors=[");
  ASSERT_EQ(walked.size(), 2U);
  EXPECT_TRUE(walked[0].ends_with("] tries=1"));
  EXPECT_NE(walked[0].find("\"spine_pivot\""), std::string::npos);
}

TEST(AnchorWalk, PartialBodiesWaitForTheWalkLimits) {
  // Nine anchors are enough to finish at kWalksForNine; with eight, or none at all, the rig waits
  // until kWalksForAny and then settles for what it has.
  struct Case {
    std::size_t bones;
    std::uint32_t finishes_on;
  };
  for (const Case c : {Case{9, kWalksForNine}, Case{8, kWalksForAny}, Case{0, kWalksForAny}}) {
    Walker w;
    const engine::Entity rig =
        rig_with(w.world, std::vector<std::string>(kAnchorNames.begin(), kAnchorNames.begin() + c.bones));
    std::uint32_t walks = 0;
    // Only unfinished walks are counted here, so the finishing one shows in walk_tries and not in
    // this counter. The bound turns a walk that never finishes into a failed check instead of a
    // hang.
    while (!w.walk(rig) && walks < 1000) {
      ++walks;
    }
    EXPECT_EQ(w.gear(rig).walk_tries, c.finishes_on) << c.bones << " bones";
    EXPECT_EQ(w.gear(rig).anchors.size(), c.bones);
  }
}

TEST(AnchorWalk, WaitsForChildrenWithoutUsingTries) {
  Walker w;
  const engine::Entity rig = w.world.spawn(GearAttach{});
  // With no children below the rig there is nothing to search yet, so 500 walks leave the count at
  // zero. Otherwise a slowly loading body could use up its limit before its bones exist.
  for (int i = 0; i < 500; ++i) {
    EXPECT_FALSE(w.walk(rig));
  }
  EXPECT_EQ(w.gear(rig).walk_tries, 0U);
  engine::Entity at = node(w.world, rig, "Armature");
  for (const auto name : kAnchorNames) {
    at = node(w.world, at, std::string(name));
  }
  EXPECT_TRUE(w.walk(rig));
  EXPECT_EQ(w.gear(rig).walk_tries, 1U);
}

TEST(AnchorWalk, LaterBoneWinsAndShieldNodesHide) {
  Walker w;
  const engine::Entity rig = w.world.spawn(GearAttach{});
  const engine::Entity armature = node(w.world, rig, "Armature");
  // This node and the next both resolve to the key "hand_r", one directly and one through its
  // alias, so they compete for a single entry.
  const engine::Entity first = node(w.world, armature, "hand_r");
  const engine::Entity second = node(w.world, armature, "mixamorig:RightHand");
  const engine::Entity shield = node(w.world, armature, "shield");
  // The rim sits below the shield and the boss beside it, so hiding is checked both inside a
  // shield node and away from it. "Shield" and "shield_boss.001" show that the names must match
  // exactly.
  const engine::Entity rim = node(w.world, shield, "shield_rim");
  const engine::Entity boss = node(w.world, armature, "shield_boss");
  const engine::Entity upper = node(w.world, armature, "Shield");
  const engine::Entity suffixed = node(w.world, armature, "shield_boss.001");
  // Only one anchor is found, so the walk is not finished, yet the anchors and the hidden nodes
  // are already in place.
  EXPECT_FALSE(w.walk(rig));
  // Later siblings are visited first, so "hand_r" (visited last) wins.
  EXPECT_EQ(w.gear(rig).anchors.at("hand_r"), first);
  (void)second;
  for (const engine::Entity hidden : {shield, rim, boss}) {
    ASSERT_NE(w.world.get<engine::Visibility>(hidden), nullptr);
    EXPECT_EQ(*w.world.get<engine::Visibility>(hidden), engine::Visibility::Hidden);
  }
  for (const engine::Entity shown : {upper, suffixed}) {
    EXPECT_EQ(*w.world.get<engine::Visibility>(shown), engine::Visibility::Inherited);
  }
}

TEST(RigWalks, DescendantsLaterSiblingsFirst) {
  engine::World w;
  const engine::Entity root = w.spawn();
  const engine::Entity a = node(w, root, "a");
  const engine::Entity b = node(w, root, "b");
  const engine::Entity b1 = node(w, b, "b1");
  const engine::Entity b2 = node(w, b, "b2");
  // Depth first with the root left out: b comes before its sibling a, and b's own children follow
  // at once, b2 before b1.
  EXPECT_EQ(collect_descendants(w, root), (std::vector<engine::Entity>{b, b2, b1, a}));
  const EntitySet skip{b};
  // Skipping b drops its whole subtree too, so b1 and b2 are gone as well.
  EXPECT_EQ(collect_descendants(w, root, &skip), (std::vector<engine::Entity>{a}));
  EXPECT_TRUE(collect_descendants(w, a).empty());

  const ChildrenOf kids = [&w](engine::Entity e) { return w.children_of(e); };
  EXPECT_FALSE(is_descendant(root, root, kids));
  EXPECT_TRUE(is_descendant(root, b2, kids));
  EXPECT_FALSE(is_descendant(b, a, kids));
  // After the despawn the root no longer leads to any children, so the same question that was true
  // above is now answered with false.
  w.despawn(root);
  EXPECT_FALSE(is_descendant(root, b2, kids));
}

} // namespace
} // namespace velkrin::client
