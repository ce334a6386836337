// Skinned parts: armour stem naming, the WearSet hand-over between producers and the spawner, and binding a
// hand-built part to its rig's bones by joint name.
#include "gear_fixture.hpp"
#include "world/weapon/skinned.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

using testing::LogCapture;
using testing::node;

// Follows a worn part from its name to its binding. An item and body letter become an asset stem,
// stems are queued in a rig's WearSet, the spawner turns each into a hidden child, and the attach
// system joins that child to the rig's bones and shows it. These stages are tested apart, with
// hand-built entities in place of the previous stage's output. Commands take effect only when the
// queue is applied, and waiting is counted in updates, so the order of calls and the number of
// updates are part of what is checked.
TEST(ArmorStem, Naming) {
  EXPECT_EQ(armor_stem("Leather_Hands_04", "f"), "armor/leather_hands_f");
  EXPECT_EQ(armor_stem("Leather_Chest_20", "m"), "armor/leather_chest_m");
  EXPECT_FALSE(armor_stem("Plate_Chest_04", "m").has_value());
  EXPECT_FALSE(armor_stem("Sword_04", "m").has_value());
  EXPECT_FALSE(armor_stem("Bread", "m").has_value()); // no equipment slot
  // The name has the right form, but 99 is not accepted, so the form alone is not enough to get a
  // stem.
  EXPECT_FALSE(armor_stem("Leather_Chest_99", "m").has_value());

  EXPECT_EQ(armor_stem_slot("armor/leather_wrists_f"), "wrists");
  EXPECT_EQ(armor_stem_slot("armor/leather_chest_m"), "chest");
  // The slot is the word before the body suffix, with or without a material word in front.
  // "armor/chest" has no suffix and gives nothing.
  EXPECT_EQ(armor_stem_slot("armor/chest_m"), "chest");
  EXPECT_FALSE(armor_stem_slot("armor/chest").has_value());
  EXPECT_FALSE(armor_stem_slot("armor/").has_value());
  EXPECT_FALSE(armor_stem_slot("hair/hair_long").has_value());
}

// The removal must look at the list when it is applied, not when it is queued. Otherwise stems
// added later in the same frame would be lost with the component.
TEST(WearSet, QueuedListsMergeAndRemovalWaitsForEmpty) {
  engine::World w;
  engine::CommandQueue queue;
  engine::Commands commands(w, queue);
  const engine::Entity rig = w.spawn(WearSet{{"hair/beard"}});
  // The spawner emptied the list and queued its removal; two producers then queue new lists in the same frame.
  w.get_mut<WearSet>(rig)->stems.clear();
  // Queued ahead of both producers, so it has to cope with stems that arrive only after it in the
  // queue.
  queue_wear_set_removal(commands, rig);
  queue_wear_stems(commands, rig, {"armor/leather_chest_m"});
  queue_wear_stems(commands, rig, {"hair/hair_long", "hair/brows_regular"});
  // The result keeps the order of the producers, and the second list extends the first instead of
  // replacing it.
  queue.apply(w);
  ASSERT_TRUE(w.has<WearSet>(rig));
  EXPECT_EQ(w.get<WearSet>(rig)->stems,
            (std::vector<std::string>{"armor/leather_chest_m", "hair/hair_long", "hair/brows_regular"}));

  // With nothing added the removal goes through.
  w.get_mut<WearSet>(rig)->stems.clear();
  queue_wear_set_removal(commands, rig);
  queue.apply(w);
  EXPECT_FALSE(w.has<WearSet>(rig));
}

// Needs the engine's asset facilities because the spawner loads a scene for each stem. No attach
// system is registered, so spawned parts stay in their waiting state.
class SpawnRun {
public:
  SpawnRun() {
    add_engine(app_, EngineSetup{std::nullopt, VELKRIN_STANDIN_ASSETS, nullptr});
    app_.add_systems(engine::Update, engine::sys<wear_spawn_system>);
  }
  engine::App app_;
};

TEST(WearSpawn, WaitsForAnchorsThenSpawnsEveryStem) {
  SpawnRun run;
  engine::World& w = run.app_.world();
  // GearAttach present but unresolved holds the list back. The next rig has no GearAttach at all
  // and therefore has nothing to wait for.
  const engine::Entity waiting = w.spawn(GearAttach{}, WearSet{{"hair/beard"}});
  const engine::Entity plain = w.spawn(WearSet{{"hair/beard", "hair/beard", "outfits/male_peasant_body"}});
  run.app_.update();
  EXPECT_EQ(w.get<WearSet>(waiting)->stems, (std::vector<std::string>{"hair/beard"}));
  EXPECT_TRUE(w.children_of(waiting).empty());

  EXPECT_FALSE(w.has<WearSet>(plain));
  const auto parts = w.children_of(plain);
  // Three stems give three children: the repeated "hair/beard" is not merged, and the children
  // keep the list's order.
  ASSERT_EQ(parts.size(), 3U);
  EXPECT_EQ(w.get<SkinnedPart>(parts[0])->stem, "hair/beard");
  EXPECT_EQ(w.get<SkinnedPart>(parts[1])->stem, "hair/beard");
  EXPECT_EQ(w.get<SkinnedPart>(parts[2])->stem, "outfits/male_peasant_body");
  // A part stays hidden until it is bound, so it is not drawn before it follows the rig's bones.
  EXPECT_EQ(*w.get<engine::Visibility>(parts[0]), engine::Visibility::Hidden);
  EXPECT_EQ(*w.get<engine::Transform>(parts[0]), engine::Transform{});
  EXPECT_TRUE(w.has<engine::SceneRoot>(parts[2]));

  // Once the anchors are resolved, the list that was held back is used on the next update.
  w.get_mut<GearAttach>(waiting)->resolved = true;
  run.app_.update();
  EXPECT_EQ(w.children_of(waiting).size(), 1U);
}

// A rig with bones "hips" and "hand_r", and a waiting part below it whose skin names `joints`.
struct BindScene {
  engine::App app;
  engine::Entity rig;
  engine::Entity hips;
  engine::Entity hand;
  engine::Entity part;
  engine::Entity armature;
  engine::Entity mesh;
  std::vector<engine::Entity> part_joints;

  // Global transforms are set by hand because this app has only the attach system and nothing to
  // compute them. The part sits at x = 1 and its mesh at (1, 2, 3), so the mesh's place relative
  // to the part is (0, 2, 3).
  explicit BindScene(const std::vector<std::string>& joints, bool skinned = true) {
    app.add_systems(engine::Update, engine::sys<skinned_attach_system>);
    engine::World& w = app.world();
    rig = w.spawn(engine::Transform{});
    const engine::Entity body = node(w, rig, "Armature");
    hips = node(w, body, "hips");
    hand = node(w, hips, "hand_r");
    part = w.spawn(SkinnedPart{"armor/leather_chest_m", 0}, engine::Transform{}, engine::Visibility::Hidden,
                   engine::GlobalTransform(engine::Transform::from_xyz(1.0F, 0.0F, 0.0F)));
    w.add_child(rig, part);
    armature = node(w, part, "Armature");
    engine::SkinnedMesh skin;
    for (const auto& j : joints) {
      const engine::Entity e = node(w, armature, j);
      part_joints.push_back(e);
      skin.joints.push_back(e);
      // One identity matrix per joint keeps this list as long as the joint list.
      skin.inverse_bind.emplace_back(1.0F);
    }
    mesh = node(w, armature, "leather_chest_m");
    w.insert(mesh, engine::Mesh3d{}, engine::GlobalTransform(engine::Transform::from_xyz(1.0F, 2.0F, 3.0F)));
    // Without a skin the mesh names no joints, so there is nothing to resolve.
    if (skinned) {
      w.insert(mesh, std::move(skin));
    }
  }
  engine::World& world() { return app.world(); }
};

TEST(SkinnedAttach, BindsByJointName) {
  LogCapture log;
  // The empty name makes a joint without a Name component. It cannot be looked up and must not
  // count as a missing bone, or the part would wait here.
  BindScene s({"hips", "hand_r", ""});
  s.app.update();
  engine::World& w = s.world();
  EXPECT_FALSE(w.has<SkinnedPart>(s.part));
  ASSERT_TRUE(w.has<WornOutfit>(s.part));
  EXPECT_EQ(w.get<WornOutfit>(s.part)->stem, "armor/leather_chest_m");
  EXPECT_EQ(*w.get<engine::Visibility>(s.part), engine::Visibility::Visible);
  const auto& joints = w.get<engine::SkinnedMesh>(s.mesh)->joints;
  EXPECT_EQ(joints, (std::vector<engine::Entity>{s.hips, s.hand, s.part_joints[2]})); // unnamed joint unchanged
  // The part's own skeleton is gone; the mesh hangs below the part where it was drawn.
  EXPECT_FALSE(w.is_alive(s.armature));
  EXPECT_EQ(w.children_of(s.part).size(), 1U);
  EXPECT_EQ(w.children_of(s.part)[0], s.mesh);
  // Moving the mesh up to the part must not shift it: (1, 2, 3) minus the part's (1, 0, 0) leaves
  // (0, 2, 3).
  EXPECT_EQ(w.get<engine::Transform>(s.mesh)->translation, glm::vec3(0.0F, 2.0F, 3.0F));
  const auto lines = log.starting("skinned_attach:");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0], "skinned_attach: 'armor/leather_chest_m' -> 1 meshes on rig " + engine::to_string(s.rig));
}

TEST(SkinnedAttach, MissingBonesWaitThenBindDegraded) {
  LogCapture log;
  // Only "hips" exists on the rig, so two of the three joints stay unmatched.
  BindScene s({"hips", "spine_extra", "tail"});
  engine::World& w = s.world();
  for (int i = 0; i < 3; ++i) {
    s.app.update();
  }
  EXPECT_EQ(w.get<SkinnedPart>(s.part)->tries, 3U);
  // Even the joint that does match is left alone while the part waits; the joints are replaced
  // together at the end.
  EXPECT_TRUE(w.get<engine::SkinnedMesh>(s.mesh)->joints[0] == s.part_joints[0]);

  // Jumps close to the limit instead of running every update. The next one raises the count to the
  // limit, and the one after that goes past it.
  w.get_mut<SkinnedPart>(s.part)->tries = kSkinnedPartTries - 1;
  s.app.update(); // reaches the limit, still waits
  EXPECT_TRUE(w.has<SkinnedPart>(s.part));
  s.app.update(); // passes it: bound, the unmatched joints follow the rig itself
  ASSERT_TRUE(w.has<WornOutfit>(s.part));
  // The matched joint still gets its bone, and both unmatched ones fall back to the rig entity.
  EXPECT_EQ(w.get<engine::SkinnedMesh>(s.mesh)->joints, (std::vector<engine::Entity>{s.hips, s.rig, s.rig}));
  const auto warned = log.starting("skinned_attach: 'armor/leather_chest_m' rig never resolved 2 bones");
  ASSERT_EQ(warned.size(), 1U);
  EXPECT_NE(warned[0].find("\"spine_extra\""), std::string::npos);
  EXPECT_EQ(log.starting("skinned_attach: 'armor/leather_chest_m' joints w/o rig bone:"),
            (std::vector<std::string>{
                "skinned_attach: 'armor/leather_chest_m' joints w/o rig bone: [\"spine_extra\", \"tail\"]"}));
}

TEST(SkinnedAttach, NeverInstancedIsAbandoned) {
  LogCapture log;
  engine::App app;
  app.add_systems(engine::Update, engine::sys<skinned_attach_system>);
  engine::World& w = app.world();
  const engine::Entity rig = w.spawn(engine::Transform{});
  // The part has no children, as if its scene had not arrived, and starts one try below the limit.
  const engine::Entity part =
      w.spawn(SkinnedPart{"hair/missing", kSkinnedPartTries - 1}, engine::Transform{}, engine::Visibility::Hidden);
  w.add_child(rig, part);
  app.update();
  EXPECT_EQ(w.get<SkinnedPart>(part)->tries, kSkinnedPartTries);
  app.update();
  EXPECT_FALSE(w.has<SkinnedPart>(part));
  EXPECT_FALSE(w.has<WornOutfit>(part));
  // Giving up removes the waiting component but adds no WornOutfit, and the part stays hidden.
  EXPECT_EQ(*w.get<engine::Visibility>(part), engine::Visibility::Hidden);
  EXPECT_EQ(log.starting("skinned_attach:"),
            (std::vector<std::string>{"skinned_attach: 'hair/missing' never instanced"}));
}

TEST(SkinnedAttach, UnskinnedMeshesBindAtOnceAndFirstBoneByWalkWins) {
  BindScene s({}, false);
  s.app.update();
  EXPECT_TRUE(s.world().has<WornOutfit>(s.part));
  EXPECT_EQ(s.world().get<engine::Transform>(s.mesh)->translation, glm::vec3(0.0F, 2.0F, 3.0F));

  BindScene twin({"hand_r"});
  engine::World& w = twin.world();
  // Two rig bones now share the name, one below "hips" and this one directly below the rig. The
  // first one the walk meets is kept, so a change in walk order would change the binding.
  const engine::Entity later = node(w, twin.rig, "hand_r"); // a later sibling of the body: reached first
  twin.app.update();
  EXPECT_EQ(w.get<engine::SkinnedMesh>(twin.mesh)->joints[0], later);
}

} // namespace
} // namespace velkrin::client
