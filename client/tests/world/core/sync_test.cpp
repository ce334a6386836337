// Snapshot sync in the game: one entity per listed object, spawned with what its kind carries, refreshed while
// listed, despawned when gone; corpses that fall or lie, houses on their footprints, the motion flags.
#include "dispatch.hpp"
#include "map/island.hpp"
#include "net.hpp"
#include "world/sync.hpp"
#include "world/weapon/rig.hpp"
#include "world_fixture.hpp"

#include <algorithm>
#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>

namespace velkrin::client {
namespace {

using testing::character;
using testing::corpse;
using testing::corpse_id;
using testing::house_id;
using testing::kOwnKey;
using testing::mob;
using testing::mob_id;
using testing::npc_id;
using testing::player_id;

constexpr float kPi = 3.14159265F;

// Snapshot positions are flat: their second coordinate becomes world z, and the height is looked
// up from the ground at that point. Expected render positions are built here, so they can be
// compared exactly with what the sync wrote.
glm::vec3 on_ground(Vec2 p) {
  return {p.x, ground_height(p.x, p.y), p.y};
}

// Each test starts with a fresh app already in the Game state, and feeds it snapshots through
// show(). The tests count synced entities by their YawTarget: the chest carries an EntityId too,
// but no YawTarget, so it never enters those counts.
class Sync : public ::testing::Test {
protected:
  Sync() { app.enter(AppState::Game); }

  // Stores the snapshot and runs the frame that syncs it and the one that applies its commands' results.
  void show(const WorldSnapshot& s) {
    // The store has to come first: the frames run by the update read the snapshot that is stored
    // at that moment.
    app.store(s);
    app.update();
  }

  testing::WorldApp app;
};

// Entering the game alone must not spawn anything synced, even after several frames.
TEST_F(Sync, NothingBeforeTheFirstSnapshot) {
  app.update(3);
  EXPECT_EQ(app.count<YawTarget>(), 0U);
}

// One object of each kind goes in, and the checks cover both the components a kind gets and those
// it must not get, since other systems pick their entities by which components are present.
TEST_F(Sync, SpawnsEachKindWithItsComponents) {
  WorldSnapshot s;
  s.characters[kOwnKey] = character(kOwnKey, {160.0F, 500.0F}, "Rogue", "f");
  s.characters[kOwnKey].facing = 1.0F;
  s.characters[kOwnKey].seated = true;
  s.characters["other:one"] = character("other:one", {162.0F, 500.0F});
  s.mobs[7] = mob(7, {165.0F, 505.0F}, MobKind::Lich);
  s.npcs["vendor_chain"] = NpcSnapshot{"vendor_chain", "Chain", 1, {158.0F, 498.0F}, 0.5F, true};
  s.corpses[3] = corpse(3, {150.0F, 490.0F});
  s.houses.push_back(HouseSnapshot{100, 200, HouseKind::Tavern, HouseFacing::South, "acc", "acc"});
  show(s);

  const auto& assets = app.world().resource<WorldAssets>();
  // The own character is the "Rogue" with body "f", so scene and look must both come from its
  // snapshot record and not from the defaults that the second character uses.
  const auto own = app.find(player_id(kOwnKey));
  ASSERT_TRUE(own.has_value());
  engine::World& w = app.world();
  EXPECT_TRUE(w.has<LocalPlayer>(*own));
  EXPECT_TRUE(w.has<GameEntity>(*own));
  EXPECT_EQ(w.get<engine::SceneRoot>(*own)->scene, assets.body_f_rogue);
  EXPECT_EQ(w.get<AnimClips>(*own)->walk, assets.hero_clips.walk);
  EXPECT_EQ(w.get<AnimCtl>(*own)->state, AnimState::Stopped);
  // Running starts out true at the spawn, whatever the snapshot says; the snapshot's flag is taken
  // over by a later refresh.
  EXPECT_TRUE(w.get<Moving>(*own)->running);
  EXPECT_FALSE(w.get<Moving>(*own)->moving);
  EXPECT_TRUE(w.get<Seated>(*own)->value);
  EXPECT_TRUE(w.has<GearAttach>(*own));
  EXPECT_EQ(w.get<Look>(*own)->look.body, "f");
  // Players get no WearSet, while the NPC below does: its outfit is fixed by its key.
  EXPECT_FALSE(w.has<WearSet>(*own));
  const auto& t = *w.get<engine::Transform>(*own);
  // The transform already stands on the target at the spawn, in position and in rotation, so a new
  // entity does not slide or turn in from somewhere else.
  EXPECT_EQ(t.translation, on_ground({160.0F, 500.0F}));
  EXPECT_EQ(w.get<RenderTarget>(*own)->value, on_ground({160.0F, 500.0F}));
  EXPECT_FLOAT_EQ(w.get<YawTarget>(*own)->value, 1.0F);
  EXPECT_NEAR(glm::angle(t.rotation), 1.0F, 1e-5F);
  // The scale depends on the kind: 1.14 for a player, 1 for this mob and 0.9 for the corpse.
  EXPECT_FLOAT_EQ(t.scale.x, 1.14F);

  const auto other = app.find(player_id("other:one"));
  ASSERT_TRUE(other.has_value());
  EXPECT_FALSE(w.has<LocalPlayer>(*other));
  EXPECT_EQ(w.get<engine::SceneRoot>(*other)->scene, assets.body_warrior);

  const auto m = app.find(mob_id(7));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(w.get<engine::SceneRoot>(*m)->scene, assets.mob_scene_for(MobKind::Lich));
  EXPECT_EQ(w.get<AnimClips>(*m)->idle, assets.mob_clips[11][2]);
  // A mob has no gather clip, so the handle stays invalid; code that plays clips has to expect
  // that.
  EXPECT_FALSE(w.get<AnimClips>(*m)->gather.is_valid());
  EXPECT_FALSE(w.has<Seated>(*m));
  EXPECT_FALSE(w.has<GearAttach>(*m));
  EXPECT_FLOAT_EQ(w.get<engine::Transform>(*m)->scale.y, 1.0F);

  const auto n = app.find(npc_id("vendor_chain"));
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(w.get<engine::SceneRoot>(*n)->scene, assets.body_priest);
  EXPECT_TRUE(w.has<GearAttach>(*n));
  EXPECT_EQ(w.get<Look>(*n)->look.hair, "hair_long");
  // Asserted and not just expected, because the next line reads through the pointer; a missing
  // WearSet ends the test here instead of crashing it.
  ASSERT_NE(w.get<WearSet>(*n), nullptr);
  EXPECT_EQ(w.get<WearSet>(*n)->stems.back(), "outfits/male_ranger_head");
  EXPECT_FALSE(w.has<Seated>(*n));

  const auto c = app.find(corpse_id(3));
  ASSERT_TRUE(c.has_value());
  // A corpse is synced but neither animated nor moved, so it has no AnimCtl and no Moving. It
  // keeps the ground height of its spot in CorpseGround instead.
  EXPECT_FALSE(w.has<AnimCtl>(*c));
  EXPECT_FALSE(w.has<Moving>(*c));
  EXPECT_FLOAT_EQ(w.get<CorpseGround>(*c)->height, ground_height(150.0F, 490.0F));
  EXPECT_FLOAT_EQ(w.get<engine::Transform>(*c)->scale.z, 0.9F);

  const auto h = app.find(house_id(100, 200));
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(w.get<engine::SceneRoot>(*h)->scene, assets.tavern_scene);
  EXPECT_FALSE(w.has<Moving>(*h));
}

// LocalPlayer goes only to the character whose key equals the own key exactly. A similar key gives
// an ordinary player.
TEST_F(Sync, OwnCharacterIsMatchedByteForByte) {
  WorldSnapshot s;
  s.characters["Acc:Hero"] = character("Acc:Hero", {160.0F, 500.0F});
  show(s);
  EXPECT_EQ(app.count<LocalPlayer>(), 0U);
  // The first character stays listed, so two players now exist and exactly one of them may be the
  // local one.
  s.characters[kOwnKey] = character(kOwnKey, {161.0F, 500.0F});
  show(s);
  EXPECT_EQ(app.count<LocalPlayer>(), 1U);
  EXPECT_TRUE(app.world().has<LocalPlayer>(*app.find(player_id(kOwnKey))));
}

// Identity is the kind together with its key or number. Matching on the number alone would merge
// mob 5 with corpse 5, and on the key alone the character "a" with the NPC "a".
TEST_F(Sync, SameNumberOrKeyInDifferentKindsAreDifferentObjects) {
  WorldSnapshot s;
  s.characters["a"] = character("a", {160.0F, 500.0F});
  s.npcs["a"] = NpcSnapshot{"a", "A", 1, {161.0F, 500.0F}, 0.0F, false};
  s.mobs[5] = mob(5, {165.0F, 500.0F});
  s.corpses[5] = corpse(5, {150.0F, 480.0F});
  show(s);
  EXPECT_TRUE(app.find(player_id("a")));
  EXPECT_TRUE(app.find(npc_id("a")));
  EXPECT_TRUE(app.find(mob_id(5)));
  EXPECT_TRUE(app.find(corpse_id(5)));
  // Four objects, four entities: one character, one NPC, one mob and one corpse.
  EXPECT_EQ(app.count<YawTarget>(), 4U);
}

// The chest belongs to the game scene and is not in any snapshot, so the pass that removes
// unlisted objects must leave it alone.
TEST_F(Sync, AnEmptySnapshotDespawnsEverySyncedEntityButNotTheChest) {
  const auto chest = app.find(EntityId{EntityId::Chest{}});
  ASSERT_TRUE(chest.has_value()) << "the game scene has its shared chest";
  WorldSnapshot s;
  s.characters[kOwnKey] = character(kOwnKey, {160.0F, 500.0F});
  s.mobs[1] = mob(1, {165.0F, 500.0F});
  s.corpses[2] = corpse(2, {150.0F, 480.0F});
  s.houses.push_back(HouseSnapshot{120, 220, HouseKind::House, HouseFacing::East, "", ""});
  show(s);
  // The character, the mob, the corpse and the house make four; the chest is not counted.
  EXPECT_EQ(app.count<YawTarget>(), 4U);
  show(WorldSnapshot{});
  EXPECT_EQ(app.count<YawTarget>(), 0U);
  EXPECT_TRUE(app.world().is_alive(*chest));
  // Being alive is not enough: the id must still lead to the same entity, not to a second chest.
  EXPECT_EQ(app.find(EntityId{EntityId::Chest{}}), chest);
}

// A refresh writes position, facing and seat, but the body scene and the look are chosen once at
// the spawn. A changed class or body in a later snapshot therefore shows only on a newly spawned
// entity.
TEST_F(Sync, UpdatesTargetsAndKeepsWhatWasDecidedAtSpawn) {
  WorldSnapshot s;
  s.characters[kOwnKey] = character(kOwnKey, {160.0F, 500.0F}, "Warrior");
  show(s);
  const auto e = *app.find(player_id(kOwnKey));
  s.characters[kOwnKey] = character(kOwnKey, {161.0F, 501.0F}, "Priest", "f");
  s.characters[kOwnKey].facing = 2.0F;
  s.characters[kOwnKey].seated = true;
  show(s);
  // The same entity must be kept; a respawn would also show the new position, but with the
  // Priest's body.
  EXPECT_EQ(*app.find(player_id(kOwnKey)), e);
  engine::World& w = app.world();
  EXPECT_EQ(w.get<RenderTarget>(e)->value, on_ground({161.0F, 501.0F}));
  EXPECT_FLOAT_EQ(w.get<YawTarget>(e)->value, 2.0F);
  EXPECT_TRUE(w.get<Seated>(e)->value);
  EXPECT_EQ(w.get<engine::SceneRoot>(e)->scene, app.world().resource<WorldAssets>().body_warrior);
  EXPECT_EQ(w.get<Look>(e)->look.body, "m");
}

// A house is identified by its tile, so the second record for (100, 200) is a duplicate even
// though its kind and facing differ. The first record wins and the house keeps the plain house
// scene.
TEST_F(Sync, AHouseTileListedTwiceIsOneHouse) {
  WorldSnapshot s;
  s.houses.push_back(HouseSnapshot{100, 200, HouseKind::House, HouseFacing::South, "", ""});
  s.houses.push_back(HouseSnapshot{100, 200, HouseKind::Chapel, HouseFacing::East, "", ""});
  show(s);
  // Shown a second time because the spawn and the later matching are separate steps: the duplicate
  // must not add or replace a house in either.
  show(s);
  EXPECT_EQ(app.count<YawTarget>(), 1U);
  EXPECT_EQ(app.get<engine::SceneRoot>(house_id(100, 200))->scene, app.world().resource<WorldAssets>().house_scene);
}

// Corpses and houses are only spawned and despawned. A moved corpse or a changed house kind under
// the same id has no effect while the object stays listed.
TEST_F(Sync, CorpsesAndHousesAreNeverUpdated) {
  WorldSnapshot s;
  s.corpses[4] = corpse(4, {150.0F, 480.0F});
  s.houses.push_back(HouseSnapshot{100, 200, HouseKind::House, HouseFacing::South, "", ""});
  show(s);
  const glm::vec3 corpse_at = app.get<RenderTarget>(corpse_id(4))->value;
  s.corpses[4].position = {152.0F, 482.0F};
  s.houses[0].kind = HouseKind::Chapel;
  show(s);
  EXPECT_EQ(app.get<RenderTarget>(corpse_id(4))->value, corpse_at);
  EXPECT_EQ(app.get<engine::SceneRoot>(house_id(100, 200))->scene, app.world().resource<WorldAssets>().house_scene);
}

// A corpse tumbles when it first appears close to a mob that vanished in the same snapshot. Here
// the offset is (1.5, 1.5), a distance of about 2.12, which is inside the 3 units.
TEST_F(Sync, AKilledMobsCorpseFallsAndTheMobGoes) {
  WorldSnapshot s;
  s.mobs[7] = mob(7, {160.0F, 500.0F});
  show(s);
  // Both changes go into one snapshot, since the fall is decided by comparing the mob that is gone
  // with the corpse that is new.
  s.mobs.clear();
  s.corpses[9] = corpse(9, {161.5F, 501.5F}); // within 3 of where mob 7 stands
  show(s);
  EXPECT_FALSE(app.find(mob_id(7)));
  const auto c = app.find(corpse_id(9));
  ASSERT_TRUE(c.has_value());
  const auto* tumble = app.world().get<CorpseTumble>(*c);
  ASSERT_NE(tumble, nullptr);
  EXPECT_LT(tumble->progress, 0.2F); // the frame after the spawn has tipped it a little
}

// Both conditions for a fall are tested separately: corpse 1 is 10 units from the vanished mob 7,
// too far, and corpse 2 is only half a unit from mob 8, which has not vanished.
TEST_F(Sync, CorpsesThatDoNotFallLieFlatAtTheirHeading) {
  // A corpse at a distance from the vanished mob, and one beside a mob that is still listed.
  WorldSnapshot s;
  s.mobs[7] = mob(7, {160.0F, 500.0F});
  s.mobs[8] = mob(8, {140.0F, 470.0F});
  show(s);
  s.mobs.erase(7);
  s.corpses[1] = corpse(1, {170.0F, 500.0F});
  s.corpses[2] = corpse(2, {140.5F, 470.0F});
  show(s);
  for (const std::uint32_t id : {1U, 2U}) {
    const auto c = app.find(corpse_id(id));
    ASSERT_TRUE(c.has_value());
    EXPECT_FALSE(app.world().has<CorpseTumble>(*c));
    // The product applies its right side first: the body is tipped back a quarter turn about x,
    // then turned about the vertical by its heading. The other order would give a different pose.
    const glm::quat want =
        glm::angleAxis(corpse_yaw(id), glm::vec3(0, 1, 0)) * glm::angleAxis(-kPi / 2.0F, glm::vec3(1, 0, 0));
    // For two unit quaternions the dot product is 1 when they are equal, so one comparison covers
    // the whole rotation.
    EXPECT_NEAR(glm::dot(app.world().get<engine::Transform>(*c)->rotation, want), 1.0F, 1e-5F) << id;
  }
}

// The heading is the id modulo 4 in quarter turns, for example 7 % 4 = 3 gives 1.5 pi. The largest
// id also leaves 3, but only if the remainder is taken on the integer: as a float it would round
// to 4294967296 and leave 0.
TEST(SyncRules, CorpseHeadingIsQuarterTurnsById) {
  const struct {
    std::uint32_t id;
    float yaw;
  } cases[] = {{0, 0.0F}, {4, 0.0F}, {8, 0.0F},       {1, kPi / 2.0F}, {5, kPi / 2.0F},          {9, kPi / 2.0F},
               {2, kPi},  {6, kPi},  {3, 1.5F * kPi}, {7, 1.5F * kPi}, {4294967295U, 1.5F * kPi}};
  for (const auto& c : cases) {
    EXPECT_NEAR(corpse_yaw(c.id), c.yaw, 1e-5F) << c.id;
  }
}

// The snapshot names a tile, and the house is centred at an offset from it. A tavern facing south
// sits at (+3.5, +2); facing east the offsets swap to (+2, +3.5) and the yaw is a quarter turn.
TEST(SyncRules, HousesStandCentredOnTheirFootprint) {
  const struct {
    HouseKind kind;
    HouseFacing facing;
    float x, z, yaw;
  } cases[] = {
      {HouseKind::Tavern, HouseFacing::South, 103.5F, 202.0F, 0.0F},
      {HouseKind::Tavern, HouseFacing::East, 102.0F, 203.5F, kPi / 2.0F},
      {HouseKind::House, HouseFacing::South, 101.0F, 201.5F, 0.0F},
      {HouseKind::Chapel, HouseFacing::East, 103.0F, 202.0F, kPi / 2.0F},
  };
  for (const auto& c : cases) {
    const HousePlacement p = house_placement(HouseSnapshot{100, 200, c.kind, c.facing, "", ""});
    EXPECT_FLOAT_EQ(p.centre.x, c.x);
    EXPECT_FLOAT_EQ(p.centre.z, c.z);
    // The height is taken from the ground at the centre, not at the listed tile.
    EXPECT_FLOAT_EQ(p.centre.y, ground_height(c.x, c.z));
    EXPECT_NEAR(p.yaw, c.yaw, 1e-6F);
  }
}

// An NPC's look and outfit depend only on its key.
TEST(SyncRules, NpcDressing) {
  const NpcDressing cloth = npc_dressing("vendor_cloth");
  EXPECT_EQ(cloth.look.body, "f");
  EXPECT_EQ(cloth.look.hair, "hair_buns");
  EXPECT_EQ(cloth.look.beard, "");
  EXPECT_EQ(cloth.outfit, (std::vector<std::string>{"outfits/female_peasant_body", "outfits/female_peasant_arms",
                                                    "outfits/female_peasant_legs", "outfits/female_peasant_feet"}));

  const NpcDressing studded = npc_dressing("vendor_studded");
  EXPECT_EQ(studded.look.hair, "hair_buzzed_f");
  EXPECT_EQ(studded.look.hair_color, (std::array<float, 3>{0.12F, 0.12F, 0.12F}));
  // Six pieces here against four for the peasant: an accessory and a head piece come last. The
  // assert protects the two indexed reads below.
  ASSERT_EQ(studded.outfit.size(), 6U);
  EXPECT_EQ(studded.outfit[4], "outfits/female_ranger_acc");
  EXPECT_EQ(studded.outfit[5], "outfits/female_ranger_head");

  const NpcDressing bregolt = npc_dressing("bregolt");
  EXPECT_EQ(bregolt.look.skin, (std::array<float, 3>{1.0F, 0.85F, 0.70F}));
  EXPECT_EQ(bregolt.look.beard, "beard");

  // The match is exact, so a key with different capitals counts as unknown, as does an empty one.
  // All of them get the same full default, never an undressed body.
  for (const char* unknown : {"Vendor_Cloth", "", "stranger"}) {
    const NpcDressing d = npc_dressing(unknown);
    EXPECT_EQ(d.look.body, "m") << unknown;
    EXPECT_EQ(d.look.hair, "hair_simple_parted");
    EXPECT_EQ(d.look.beard, "");
    EXPECT_EQ(d.look.hair_color, (std::array<float, 3>{1.0F, 1.0F, 1.0F}));
    EXPECT_EQ(d.outfit.front(), "outfits/male_peasant_body");
    EXPECT_EQ(d.outfit.size(), 4U);
  }
}

// A changed target sets idle_time to 0 and moving to true; otherwise idle_time grows by the
// frame's time. Moving then ends only when the hold is over and the entity is near its target. The
// cases sit just on either side of each threshold.
TEST(SyncRules, MovingFlags) {
  const glm::vec3 at{10.0F, 0.0F, 10.0F};
  struct Case {
    const char* what;
    Moving before;
    glm::vec3 target;
    glm::vec3 translation;
    bool moving;
    float idle_time;
  };
  const Case cases[] = {
      {"a new target restarts", {0.5F, false, true}, at + glm::vec3(0.0011F, 0, 0), at, true, 0.0F},
      {"a tiny change is none", {0.5F, false, true}, at + glm::vec3(0.0009F, 0, 0), at, false, 0.5F + 0.1F},
      {"held for a moment", {0.05F, true, true}, at, at, true, 0.15F},
      {"arrived after the hold", {0.1F, true, true}, at, at + glm::vec3(0.06F, 0, 0), false, 0.2F},
      {"still away after the hold", {0.1F, true, true}, at, at + glm::vec3(0.07F, 0, 0), true, 0.2F},
  };
  for (const Case& c : cases) {
    Moving m = c.before;
    // The arguments are the old target, the new target, where the entity stands now and the frame
    // time. With 0.05 + 0.1 = 0.15 the hold still runs and moving stays true even on the spot;
    // with 0.1 + 0.1 = 0.2 it is over, and 0.06 from the target counts as arrived while 0.07 does
    // not.
    update_moving(m, at, c.target, c.translation, 0.1F);
    EXPECT_EQ(m.moving, c.moving) << c.what;
    EXPECT_NEAR(m.idle_time, c.idle_time, 1e-5F) << c.what;
    // Running is not this function's business and must come out as it went in.
    EXPECT_TRUE(m.running) << c.what;
  }
}

// The spawn sets running to true and only the refresh of an already existing entity copies the
// character's flag, so the change shows one update later. The NPC keeps the value from its spawn.
TEST_F(Sync, RunningComesFromTheSnapshotFromTheNextFrame) {
  WorldSnapshot s;
  s.characters[kOwnKey] = character(kOwnKey, {160.0F, 500.0F});
  s.characters[kOwnKey].running = false;
  s.npcs["bregolt"] = NpcSnapshot{"bregolt", "B", 1, {158.0F, 498.0F}, 0.0F, false};
  show(s);
  EXPECT_TRUE(app.get<Moving>(player_id(kOwnKey))->running);
  app.update();
  EXPECT_FALSE(app.get<Moving>(player_id(kOwnKey))->running);
  EXPECT_TRUE(app.get<Moving>(npc_id("bregolt"))->running);
}

// Moving has to outlast the moment the target stops changing, otherwise the walk animation would
// end while the entity is still on its way.
TEST_F(Sync, AStillTargetEndsMovingOnceTheEntityHasArrived) {
  WorldSnapshot s;
  s.characters[kOwnKey] = character(kOwnKey, {160.0F, 500.0F});
  s.move_run_speed = 6.0F;
  s.move_walk_speed = 3.0F; // the character walks: its running flag is false
  show(s);
  s.characters[kOwnKey].position = {161.0F, 500.0F};
  show(s);
  EXPECT_TRUE(app.get<Moving>(player_id(kOwnKey))->moving);
  // At 3 units a second the one unit takes about a third of a second, longer than the hold, so
  // here it is the arrival that ends the movement.
  app.update(30); // half a second: walked the unit and held still past 0.18 s
  EXPECT_FALSE(app.get<Moving>(player_id(kOwnKey))->moving);
}

// The other tests store the snapshot directly; this one queues server messages, so it also covers
// the way from the client's incoming queue to the synced entities, for a spawn and for a despawn.
TEST_F(Sync, SnapshotsThroughTheDispatcher) {
  WorldSnapshot s;
  s.full = true;
  s.mobs[3] = mob(3, {165.0F, 500.0F});
  app.res<NetClient>().incoming.emplace_back(server_msg::WorldState{s});
  app.update(2);
  EXPECT_TRUE(app.find(mob_id(3)));
  s.mobs.clear();
  app.res<NetClient>().incoming.emplace_back(server_msg::WorldState{s});
  app.update(2);
  EXPECT_FALSE(app.find(mob_id(3)));
}

TEST_F(Sync, NotOutsideTheGame) {
  // The fixture has already entered the Game state, so this leaves it again before any snapshot is
  // stored.
  app.enter(AppState::Info);
  WorldSnapshot s;
  s.mobs[3] = mob(3, {165.0F, 500.0F});
  show(s);
  app.update();
  EXPECT_EQ(app.count<YawTarget>(), 0U);
}

// The sync keeps its index of entities between frames; each case changes the world behind its back, and the frames
// after must still give every listed object exactly one synced entity, refreshed from the snapshot.
TEST(SyncIndex, FollowsChangesMadeElsewhere) {
  struct Case {
    const char* what;
    std::function<void(engine::World&, engine::Entity mob)> change;
    bool same_entity; // the mob keeps its entity
  };
  // Removing YawTarget takes the entity out of what the sync matches, so mob 1 needs a new one.
  // Giving it the id of mob 99, which no snapshot lists, makes it an object that is gone: it must
  // be despawned and mob 1 spawned again.
  const Case cases[] = {
      {"nothing changes", [](engine::World&, engine::Entity) {}, true},
      {"an unrelated entity is spawned", [](engine::World& w, engine::Entity) { w.spawn(engine::Transform{}); }, true},
      {"the mob's entity is despawned", [](engine::World& w, engine::Entity e) { w.despawn(e); }, false},
      {"the mob's entity leaves the sync", [](engine::World& w, engine::Entity e) { w.remove<YawTarget>(e); }, false},
      {"the mob's entity is given an unlisted id", [](engine::World& w, engine::Entity e) { w.insert(e, mob_id(99)); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WorldApp app;
    app.enter(AppState::Game);
    WorldSnapshot s;
    s.characters[kOwnKey] = character(kOwnKey, {160.0F, 500.0F});
    s.mobs[1] = mob(1, {165.0F, 500.0F});
    s.mobs[2] = mob(2, {170.0F, 500.0F});
    app.store(s);
    // Several frames, so that the index is filled and in use before the world is changed.
    app.update(3);
    const engine::Entity before = *app.find(mob_id(1));
    c.change(app.world(), before);
    // Both mobs move, so an index that still leads to an old or wrong entity shows up as a stale
    // target, and not only as a wrong count.
    s.mobs[1].position = {166.0F, 501.0F};
    s.mobs[2].position = {171.0F, 502.0F};
    app.store(s);
    app.update(2);

    // The entities the sync sees, by listed object (the last slot counts any other).
    const EntityId listed[] = {player_id(kOwnKey), mob_id(1), mob_id(2)};
    int count[4] = {};
    std::optional<engine::Entity> mob_entity;
    // The query asks for the full set of synced components, so an entity that lost its YawTarget
    // is not counted even if it still carries the id of mob 1.
    for (auto [e, id, target, yaw, transform] : app.world()
                                                    .query<engine::Entity, const EntityId&, const RenderTarget&,
                                                           const YawTarget&, const engine::Transform&>()) {
      (void)target, (void)yaw, (void)transform;
      // For an id that is not listed, the search returns the end, 3 places from the start, which
      // is the last slot of the count.
      const auto* at = std::find(std::begin(listed), std::end(listed), id);
      ++count[at - std::begin(listed)];
      if (id == mob_id(1)) {
        mob_entity = e;
      }
    }
    EXPECT_EQ(count[0], 1);
    EXPECT_EQ(count[1], 1);
    EXPECT_EQ(count[2], 1);
    EXPECT_EQ(count[3], 0);
    ASSERT_TRUE(mob_entity.has_value());
    EXPECT_EQ(*mob_entity == before, c.same_entity);
    // Read through the entity found by the query and not by id, because in the case without
    // YawTarget a second entity may still answer to mob 1.
    EXPECT_EQ(app.world().get<RenderTarget>(*mob_entity)->value, on_ground({166.0F, 501.0F}));
    EXPECT_EQ(app.get<RenderTarget>(mob_id(2))->value, on_ground({171.0F, 502.0F}));
  }
}

// Between snapshots the sync repeats its last refreshes instead of matching the snapshot again; each case changes
// something behind its back after it settled, and the frames after must still match the snapshot, while the motion
// flags keep ageing with every frame.
TEST(SyncIndex, RepeatedRefreshesFollowChanges) {
  struct Case {
    const char* what;
    std::function<void(testing::WorldApp&, WorldSnapshot&, engine::Entity mob)> change;
    bool same_entity; // the mob keeps its entity
  };
  const Case cases[] = {
      {"nothing changes", [](testing::WorldApp&, WorldSnapshot&, engine::Entity) {}, true},
      {"a new snapshot moves the mob",
       [](testing::WorldApp& app, WorldSnapshot& s, engine::Entity) {
         s.mobs[1].position = {166.0F, 501.0F};
         app.store(s);
       },
       true},
      {"the snapshot is edited in place",
       [](testing::WorldApp& app, WorldSnapshot& s, engine::Entity) {
         s.mobs[1].position = {166.0F, 501.0F};
         // The change goes straight into the stored snapshot, without a new store, so the repeated
         // refreshes must not depend on a store to notice it. The local copy is changed as well
         // because the checks below compare with it.
         app.res<WorldState>().snapshot.mobs[1].position = s.mobs[1].position;
       },
       true},
      {"the mob's target is written elsewhere",
       [](testing::WorldApp& app, WorldSnapshot&, engine::Entity e) {
         // The snapshot does not change here, so the sync must put both values back to what it
         // lists.
         app.world().get_mut<RenderTarget>(e)->value += glm::vec3(3.0F, 0.0F, 0.0F);
         app.world().get_mut<YawTarget>(e)->value = 2.0F;
       },
       true},
      {"the mob's entity is despawned and its index reused",
       [](testing::WorldApp& app, WorldSnapshot&, engine::Entity e) {
         app.world().despawn(e);
         std::vector<engine::Entity> spare;
         engine::Entity reused{};
         // Spawns until the freed index is handed out again. The misses stay alive in the spare
         // list, so the same wrong index cannot come back each time, and the limit keeps the loop
         // finite if the index is never reused.
         while (reused.is_null() && spare.size() < 1'000'000U) {
           const engine::Entity n = app.world().spawn(engine::Transform{});
           (n.index == e.index ? reused : spare.emplace_back()) = n;
         }
         // Only the entity with the reused index is left: a refresh that went by index alone would
         // now hit this stranger.
         for (const engine::Entity n : spare) {
           app.world().despawn(n);
         }
         EXPECT_FALSE(reused.is_null());
       },
       false},
      {"an unrelated entity is spawned",
       [](testing::WorldApp& app, WorldSnapshot&, engine::Entity) { app.world().spawn(engine::Transform{}); }, true},
      // Taking the character's flags away moves mob 2's into their slot: the repeated refreshes must follow.
      {"the own character's motion flags are taken away and a stranger gets some",
       [](testing::WorldApp& app, WorldSnapshot&, engine::Entity) {
         app.world().remove<Moving>(*app.find(EntityId{EntityId::Player{kOwnKey}}));
         // This entity has motion flags but no EntityId; the last loop of the test checks that its
         // idle time was never touched.
         app.world().spawn(Moving{});
       },
       true},
      {"the mob's motion flags are taken away and given back",
       [](testing::WorldApp& app, WorldSnapshot&, engine::Entity e) {
         app.world().remove<Moving>(e);
         // The fresh flags may lie in another place than the removed ones, so a remembered
         // position is no longer valid though the entity is the same.
         app.world().insert(e, Moving{});
       },
       true},
      {"the own character's seat flag is taken away and given back",
       [](testing::WorldApp& app, WorldSnapshot&, engine::Entity) {
         const engine::Entity own = *app.find(EntityId{EntityId::Player{kOwnKey}});
         app.world().remove<Seated>(own);
         // The value put back is overwritten by the next refresh: the check below wants the seat
         // from the snapshot.
         app.world().insert(own, Seated{true});
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WorldApp app;
    app.enter(AppState::Game);
    WorldSnapshot s;
    s.characters[kOwnKey] = character(kOwnKey, {160.0F, 500.0F});
    s.mobs[1] = mob(1, {165.0F, 500.0F});
    s.mobs[2] = mob(2, {170.0F, 500.0F});
    s.mobs[2].facing = 1.0F;
    app.store(s);
    // Enough frames without a change for the sync to have settled into repeating its refreshes;
    // only then does the change test anything new.
    app.update(6);
    const engine::Entity before = *app.find(mob_id(1));
    c.change(app, s, before);
    app.update(3);

    const auto found = app.find(mob_id(1));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found == before, c.same_entity);
    EXPECT_EQ(app.count<YawTarget>(), 3U);
    for (const auto& [id, m] : s.mobs) {
      EXPECT_EQ(app.get<RenderTarget>(mob_id(id))->value, on_ground(m.position)) << id;
      EXPECT_FLOAT_EQ(app.get<YawTarget>(mob_id(id))->value, m.facing) << id;
    }
    EXPECT_EQ(app.get<Seated>(EntityId{EntityId::Player{kOwnKey}})->value, s.characters[kOwnKey].seated);
    const float idle = app.get<Moving>(mob_id(2))->idle_time;
    const float idle_1 = app.get<Moving>(mob_id(1))->idle_time;
    // Exactly one frame between the two readings: a skipped refresh would leave the idle time as
    // it was, and a double one would add two steps.
    app.update();
    EXPECT_NEAR(app.get<Moving>(mob_id(2))->idle_time, idle + testing::kStep, 1e-6F) << "ages with every frame";
    EXPECT_NEAR(app.get<Moving>(mob_id(1))->idle_time, idle_1 + testing::kStep, 1e-6F) << "ages with every frame";
    for (auto [e, moving] : app.world().query<engine::Entity, const Moving&>()) {
      if (!app.world().has<EntityId>(e)) {
        EXPECT_EQ(moving.idle_time, 0.0F) << "the sync refreshed an entity it does not keep";
      }
    }
  }
}

// Once despawned, an object is forgotten: the same id listed again is spawned from scratch, so a
// handle kept from before must not be taken for the new entity.
TEST_F(Sync, AnObjectThatComesBackGetsANewEntity) {
  WorldSnapshot s;
  s.mobs[3] = mob(3, {165.0F, 500.0F});
  show(s);
  const engine::Entity first = *app.find(mob_id(3));
  show(WorldSnapshot{});
  show(s);
  const auto second = app.find(mob_id(3));
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, first);
}

} // namespace
} // namespace velkrin::client
