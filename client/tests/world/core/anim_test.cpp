// The animation state machine: the choice of state and node as tables, then a stand-in hero rig in the character
// list (where the world animates preview heroes) through idle, walk, run, attacks, sitting, gathering and the
// T-pose, and the attack effects that drive attackers.
#include "effects.hpp"
#include "engine/ecs/name.hpp"
#include "world/camera.hpp"
#include "world/weapon/rig.hpp"
#include "world_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

using testing::kOwnKey;
using testing::mob_id;
using testing::player_id;

// The rows give the order of precedence: gathering beats the seat, the seat beats moving, and
// moving beats the two-handed idle. The flag for running counts only together with moving, so
// running alone still gives Idle.
TEST(AnimRules, LoopStateByPriority) {
  const struct {
    LoopInputs in;
    AnimState want;
  } cases[] = {
      {{}, AnimState::Idle},
      {{.two_handed = true}, AnimState::IdleTwoHanded},
      {{.moving = true, .two_handed = true}, AnimState::Walk},
      {{.moving = true, .running = true, .two_handed = true}, AnimState::Run},
      {{.running = true}, AnimState::Idle},
      {{.seated = true, .moving = true, .running = true}, AnimState::Sit},
      {{.gathering = true, .seated = true, .moving = true}, AnimState::Gather},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_loop_state(c.in), c.want) << static_cast<int>(c.want);
  }
}

TEST(AnimRules, NodeFallbacks) {
  AnimCtl full;
  // Slot i holds node i + 1, so an expected number names its slot directly: 5 is slot 4, the
  // two-handed attack, and 8 is slot 7, the run. Starting at 1 also keeps a real node apart from a
  // zero left by mistake.
  for (std::size_t i = 0; i < kAnimSlots; ++i) {
    full.nodes[i] = static_cast<engine::AnimationNodeIndex>(i + 1);
  }
  EXPECT_EQ(node_for_state(full, AnimState::Attack, true), 5U);  // attack_2h
  EXPECT_EQ(node_for_state(full, AnimState::Attack, false), 2U); // attack
  EXPECT_EQ(node_for_state(full, AnimState::IdleTwoHanded, true), 6U);
  EXPECT_EQ(node_for_state(full, AnimState::Run, false), 8U);
  // Stopped has no node even in a full graph, so the result is an empty optional and not a
  // fallback.
  EXPECT_FALSE(node_for_state(full, AnimState::Stopped, false));

  AnimCtl walk_only; // a graph that reported one node
  walk_only.nodes[0] = 1;
  // With one node in slot 0, each looping state falls back to it. Attack does not: it yields
  // nothing when both attack slots are empty, so a blow never plays the walk.
  for (const AnimState s : {AnimState::Idle, AnimState::IdleTwoHanded, AnimState::Walk, AnimState::Run, AnimState::Sit,
                            AnimState::Gather}) {
    EXPECT_EQ(node_for_state(walk_only, s, false), 1U) << static_cast<int>(s);
  }
  EXPECT_FALSE(node_for_state(walk_only, AnimState::Attack, true));

  // Slots 0 to 2 now hold nodes 1 to 3. Gather takes the attack's node 2, Sit takes node 3 and a
  // two-handed Attack takes the plain attack's node 2, which shows that a closer substitute is
  // tried before the walk.
  AnimCtl with_attack = walk_only;
  with_attack.nodes[1] = 2;
  with_attack.nodes[2] = 3;
  EXPECT_EQ(node_for_state(with_attack, AnimState::Gather, false), 2U);
  EXPECT_EQ(node_for_state(with_attack, AnimState::Sit, false), 3U);
  EXPECT_EQ(node_for_state(with_attack, AnimState::Attack, true), 2U);
}

// The text must be decimal digits with at most one leading plus, and it must fit 32 bits.
// 4294967295 is the largest id accepted; 4294967296 is refused instead of wrapping to 0, and the
// last row is too long even for 64 bits. A refusal is nullopt, which keeps it apart from the valid
// id 0.
TEST(AnimRules, MobIdsFromAttackerTexts) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> id;
  } cases[] = {
      {"17", 17U},
      {"+17", 17U},
      {"0", 0U},
      {"4294967295", 4294967295U},
      {"-17", std::nullopt},
      {"17x", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"4294967296", std::nullopt},
      {" 17", std::nullopt},
      {"++17", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_mob_id(c.text), c.id) << c.text;
  }
}

TEST(AnimRules, OptionalClipsFallBackInTheGraph) {
  // No clip is loaded here. Each handle carries just a fresh asset id, which is enough to be valid
  // and to tell the three apart in the comparisons below.
  const engine::Handle<engine::AnimationClip> walk = engine::Handle<engine::AnimationClip>::adopt(
      std::make_shared<engine::detail::HandleCore>(engine::detail::HandleCore{engine::AssetId::next()}));
  const auto attack = engine::Handle<engine::AnimationClip>::adopt(
      std::make_shared<engine::detail::HandleCore>(engine::detail::HandleCore{engine::AssetId::next()}));
  const auto idle = engine::Handle<engine::AnimationClip>::adopt(
      std::make_shared<engine::detail::HandleCore>(engine::detail::HandleCore{engine::AssetId::next()}));
  // The clips for attack_2h, idle_2h and gather stay unset. graph_clips must fill their slots with
  // attack, idle and attack, so the graph gets a clip for them even when a model lacks its own.
  AnimClips clips{.walk = walk, .attack = attack, .idle = idle, .sit = idle, .run = walk};
  const auto g = clips.graph_clips();
  EXPECT_EQ(g[4], attack); // attack_2h
  EXPECT_EQ(g[5], idle);   // idle_2h
  EXPECT_EQ(g[6], attack); // gather
  EXPECT_EQ(g[7], walk);
}

// A hero rig on the stand-in body with the shared clips, animated in the character list.
class Hero : public ::testing::Test {
protected:
  // Spawns the rig and runs frames until its state leaves Stopped. By then the scene has been
  // spawned and AnimCtl names its player, which the accessors below rely on. The check is an
  // EXPECT because the fatal ASSERT macros return from a void function and cannot be used in a
  // constructor.
  Hero() {
    app.enter(AppState::Characters);
    const HeroModel hero = app.world().resource<WorldAssets>().hero_for("Warrior", "m");
    rig = app.world().spawn(engine::SceneRoot{hero.scene}, hero.clips, AnimCtl{}, Moving{}, engine::Transform{},
                            engine::Visibility::Inherited);
    EXPECT_TRUE(app.settle([&] { return ctl().state != AnimState::Stopped; })) << "the rig never animated";
  }

  AnimCtl& ctl() { return *app.world().get_mut<AnimCtl>(rig); }
  Moving& moving() { return *app.world().get_mut<Moving>(rig); }
  // Follows the entity stored in AnimCtl and dereferences without a check, so it may be called
  // only while the rig has a player and that entity still carries the component.
  engine::AnimationPlayer& player() { return *app.world().get_mut<engine::AnimationPlayer>(*ctl().player); }
  // The one node playing, with whether it repeats.
  std::pair<engine::AnimationNodeIndex, bool> playing() {
    const auto& active = player().animations();
    EXPECT_EQ(active.size(), 1U);
    // The size check above has already failed the test; returning early just avoids reading the
    // first element of an empty container.
    if (active.empty()) {
      return {0, false};
    }
    return {active.begin()->first, active.begin()->second.repeat_mode() == engine::RepeatAnimation::forever()};
  }
  // The slot must hold a node. For this rig BuildsItsGraphOnceAndIdles checks that for all slots.
  engine::AnimationNodeIndex node(AnimSlot s) { return *ctl().node(s); }

  testing::WorldApp app;
  engine::Entity rig;
};

TEST_F(Hero, BuildsItsGraphOnceAndIdles) {
  const AnimCtl& c = ctl();
  ASSERT_TRUE(c.player.has_value());
  for (std::size_t i = 0; i < kAnimSlots; ++i) {
    EXPECT_TRUE(c.nodes[i].has_value()) << i;
  }
  const auto* graph = app.world().get<engine::AnimationGraphHandle>(*c.player);
  ASSERT_NE(graph, nullptr);
  // The component holds a handle, so the graph itself is looked up in the assets. Comparing the
  // clips of two nodes with the catalogue shows that the slots lead to the right clips, not merely
  // to some node.
  const auto* g = app.world().resource<engine::Assets<engine::AnimationGraph>>().get(graph->graph);
  ASSERT_NE(g, nullptr);
  const auto& assets = app.world().resource<WorldAssets>();
  EXPECT_EQ(g->node(*c.node(AnimSlot::Walk))->clip, assets.hero_clips.walk);
  EXPECT_EQ(g->node(*c.node(AnimSlot::Gather))->clip, assets.hero_clips.gather);
  const auto* pose = app.world().get<BindPose>(rig);
  ASSERT_NE(pose, nullptr);
  EXPECT_GT(pose->bones.size(), 10U);

  EXPECT_EQ(c.state, AnimState::Idle);
  EXPECT_EQ(playing(), std::make_pair(node(AnimSlot::Idle), true));
  app.update(5);
  EXPECT_EQ(app.world().get<engine::AnimationGraphHandle>(*c.player)->graph, graph->graph);
}

TEST_F(Hero, WalksRunsAndSits) {
  moving().moving = true;
  // Running has to be cleared for a walk: on this rig setting moving alone gives Run, as the
  // two-handed test below relies on.
  moving().running = false;
  app.update();
  EXPECT_EQ(ctl().state, AnimState::Walk);
  EXPECT_EQ(playing(), std::make_pair(node(AnimSlot::Walk), true));
  moving().running = true;
  app.update();
  EXPECT_EQ(ctl().state, AnimState::Run);
  EXPECT_EQ(playing(), std::make_pair(node(AnimSlot::Run), true));
  // Both movement flags are still set here, so reaching Sit shows that the seat wins over them on
  // a live model too.
  app.world().insert(rig, Seated{true});
  app.update();
  EXPECT_EQ(ctl().state, AnimState::Sit);
  EXPECT_EQ(playing().first, node(AnimSlot::Sit));
}

// How far the legs are turned from their rest pose, in radians, summed over the four leg bones.
float legs_off_rest(engine::World& w, engine::Entity rig) {
  float off = 0.0F;
  for (const auto& [bone, rest] : w.get<BindPose>(rig)->bones) {
    // Bones without a name, and those outside the legs, are skipped, so the sway of the upper body
    // in a clip does not count.
    const auto* name = w.get<engine::Name>(bone);
    if (name != nullptr && (name->value.starts_with("leg_") || name->value.starts_with("shin_"))) {
      // For unit quaternions the dot product is the cosine of half the angle between them. The
      // absolute value is taken because q and -q are the same rotation, and the cap at 1 keeps
      // rounding from making acos return NaN. A turn of 0.2 radians gives a dot of about 0.995,
      // and twice its acos is 0.2 again.
      const float d = std::min(1.0F, std::abs(glm::dot(w.get<engine::Transform>(bone)->rotation, rest.rotation)));
      off += 2.0F * std::acos(d);
    }
  }
  return off;
}

TEST_F(Hero, StoppingOrStandingUpLeavesNoStrideOrBentKnees) {
  ASSERT_NE(app.world().get<BindPose>(rig), nullptr);
  moving().moving = true;
  app.update(20);
  EXPECT_GT(legs_off_rest(app.world(), rig), 0.2F) << "walking moves the legs";
  moving().moving = false;
  // Two frames must be enough to clear the stride. The limit of 1e-3 is for the sum over the leg
  // bones, so a single leg left slightly turned by the walk would already exceed it.
  app.update(2);
  EXPECT_EQ(ctl().state, AnimState::Idle);
  EXPECT_LT(legs_off_rest(app.world(), rig), 1e-3F) << "stopped, the legs stand as the idle clip has them";

  app.world().insert(rig, Seated{true});
  app.update(5);
  EXPECT_GT(legs_off_rest(app.world(), rig), 1.0F) << "seated, the knees bend";
  // The component stays and its value turns false, so the seat must be read by value and not by
  // presence. Taking the component away is covered by FollowsItsInputsWhenTheirStoragesChange.
  app.world().insert(rig, Seated{false});
  app.update(2);
  EXPECT_LT(legs_off_rest(app.world(), rig), 1e-3F) << "standing up straightens them";
}

TEST_F(Hero, AnAttackHoldsForItsTimeAndRestartsOnASecondRequest) {
  // The rig sits throughout, so the attack must override a seated loop and give way to it again
  // afterwards.
  app.world().insert(rig, Seated{true});
  app.update();
  ctl().pending_attack = true;
  app.update();
  EXPECT_EQ(ctl().state, AnimState::Attack);
  // The attack plays once and does not repeat. The request is cleared by the frame that starts it,
  // otherwise each following frame would start the blow anew.
  EXPECT_EQ(playing(), std::make_pair(node(AnimSlot::Attack), false));
  EXPECT_FALSE(ctl().pending_attack);
  app.update(12); // 0.2 s later a second blow
  ctl().pending_attack = true;
  app.update();
  // The hold is measured from the frame that took the second request, so attack_until is that
  // frame's time plus 0.45 s and no longer depends on the first blow.
  const float second = app.world().resource<engine::Time>().elapsed_secs();
  EXPECT_NEAR(ctl().attack_until, second + 0.45F, 1e-4F);
  app.update(25); // 0.2 + 0.42 s after the first: still the second attack
  EXPECT_EQ(ctl().state, AnimState::Attack);
  // A frame is 1/60 s. The 25 frames above are 0.417 s, within the hold of 0.45 s; these three
  // bring it to 28 frames or 0.467 s, just past it.
  app.update(3);
  EXPECT_EQ(ctl().state, AnimState::Sit); // sitting again, from the start of its clip
  EXPECT_EQ(playing(), std::make_pair(node(AnimSlot::Sit), true));
  // A seek time below 0.05 s, which is three frames, means that the sitting clip began anew after
  // the attack and did not go on from where it was before.
  EXPECT_LT(player().animation(node(AnimSlot::Sit))->seek_time(), 0.05F);
}

TEST_F(Hero, TwoHandedIdlesAndAttacksWithItsOwnClips) {
  app.world().insert(rig, TwoHanded{});
  app.update();
  EXPECT_EQ(ctl().state, AnimState::IdleTwoHanded);
  EXPECT_EQ(playing().first, node(AnimSlot::Idle2h));
  ctl().pending_attack = true;
  app.update();
  EXPECT_EQ(playing().first, node(AnimSlot::Attack2h));
  moving().moving = true;
  // 30 frames are half a second, enough for the attack to run out. Moving then beats the
  // two-handed item, so the rig runs with the ordinary clip.
  app.update(30);
  EXPECT_EQ(ctl().state, AnimState::Run);
  EXPECT_EQ(playing().first, node(AnimSlot::Run));
}

// The rows kept for each model must follow its components through every change of their storages' layouts: each
// step changes something and the next frame must show the state its inputs call for.
TEST_F(Hero, FollowsItsInputsWhenTheirStoragesChange) {
  struct Step {
    const char* what;
    std::function<void(engine::World&, engine::Entity model)> change;
    AnimState state;
    std::optional<AnimSlot> playing = std::nullopt; // the node the model's own player plays after it
  };
  engine::Entity other_player;
  // The steps run in order on one rig, and each starts from what the previous one left. Taking the
  // seat away gives Run, for example, because the third step set running and nothing has cleared
  // it since. Reordering them changes the expected states.
  const Step steps[] = {
      {"a model without a rig comes",
       [](engine::World& w, engine::Entity) { w.spawn(AnimClips{}, AnimCtl{}, Moving{}); }, AnimState::Idle},
      {"its flags are taken away and given back walking",
       [](engine::World& w, engine::Entity model) {
         w.remove<Moving>(model);
         w.insert(model, Moving{.idle_time = 0.0F, .moving = true, .running = false});
       },
       AnimState::Walk},
      {"the other model loses its flags, then it runs",
       [](engine::World& w, engine::Entity model) {
         for (auto [e, ctl] : w.query<engine::Entity, const AnimCtl&>()) {
           if (e != model) {
             w.remove<Moving>(e);
           }
         }
         w.get_mut<Moving>(model)->running = true;
       },
       AnimState::Run},
      {"it sits", [](engine::World& w, engine::Entity model) { w.insert(model, Seated{true}); }, AnimState::Sit},
      {"its seat is taken away", [](engine::World& w, engine::Entity model) { w.remove<Seated>(model); },
       AnimState::Run},
      {"another player comes, then its own is taken away and given back after it, and it walks",
       [&other_player](engine::World& w, engine::Entity model) {
         other_player = w.spawn(engine::AnimationPlayer{});
         // The entity is read before its component goes. It stays the same entity, so the link in
         // AnimCtl still holds, but the player put back is empty and must be given the walk clip.
         const engine::Entity own = *w.get<AnimCtl>(model)->player;
         w.remove<engine::AnimationPlayer>(own);
         w.insert(own, engine::AnimationPlayer{});
         w.get_mut<Moving>(model)->running = false;
       },
       AnimState::Walk, AnimSlot::Walk},
      {"the other player goes, which moves its own to another row, and it runs",
       [&other_player](engine::World& w, engine::Entity model) {
         w.despawn(other_player);
         // The change of flag forces a new state in the same frame as the move, so a clip has to
         // be started on the player's new row. A row remembered from before would miss it.
         w.get_mut<Moving>(model)->running = true;
       },
       AnimState::Run, AnimSlot::Run},
      {"it stops and holds a two-handed item",
       [](engine::World& w, engine::Entity model) {
         w.get_mut<Moving>(model)->moving = false;
         w.insert(model, TwoHanded{});
       },
       AnimState::IdleTwoHanded},
      {"the item is taken away", [](engine::World& w, engine::Entity model) { w.remove<TwoHanded>(model); },
       AnimState::Idle},
      {"its player is lost: it is never animated again",
       [](engine::World& w, engine::Entity model) {
         // This step has to be last, since the rig has no player after it. Its flags ask for
         // movement, yet the state must stay at the Idle of the step before.
         w.remove<engine::AnimationPlayer>(*w.get<AnimCtl>(model)->player);
         w.get_mut<Moving>(model)->moving = true;
       },
       AnimState::Idle},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(app.world(), rig);
    app.update();
    EXPECT_EQ(app.world().get<AnimCtl>(rig)->state, step.state);
    // The state lives in AnimCtl and could be right while the clip went to the wrong player, so
    // the steps that shuffle players also check what is playing. The last step names no slot,
    // because playing() would dereference the missing player.
    if (step.playing) {
      EXPECT_EQ(playing(), std::make_pair(node(*step.playing), true));
    }
  }
}

// Frames that keep a model's state leave its AnimCtl unmarked; a frame that changes it marks it.
TEST_F(Hero, MarksItsControlOnlyWhenItsStateChanges) {
  struct Step {
    const char* what;
    std::function<void(engine::World&, engine::Entity model)> change;
    bool marked;
  };
  // The second step writes Moving with equal values, so a touched input alone must not mark the
  // control. Walking is marked in the frame that starts it and no longer in the next one.
  const Step steps[] = {
      {"nothing changes", [](engine::World&, engine::Entity) {}, false},
      {"its flags are written again as they were",
       [](engine::World& w, engine::Entity model) { *w.get_mut<Moving>(model) = *w.get<Moving>(model); }, false},
      {"it starts walking",
       [](engine::World& w, engine::Entity model) {
         w.get_mut<Moving>(model)->moving = true;
         w.get_mut<Moving>(model)->running = false;
       },
       true},
      {"it keeps walking", [](engine::World&, engine::Entity) {}, false},
      {"it sits", [](engine::World& w, engine::Entity model) { w.insert(model, Seated{true}); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // No step writes AnimCtl itself, so a different tick afterwards can come only from the frame
    // that is run in between.
    const engine::Tick before = app.world().component_ticks<AnimCtl>(rig)->changed;
    step.change(app.world(), rig);
    app.update();
    EXPECT_EQ(app.world().component_ticks<AnimCtl>(rig)->changed != before, step.marked);
  }
}

TEST_F(Hero, TheOwnPlayerGathersExactlyWhileGatheringRuns) {
  app.world().insert(rig, LocalPlayer{});
  app.res<GatherProgress>().active = GatherAction{engine::now(), 10, 20, 3.0F};
  app.update();
  EXPECT_EQ(ctl().state, AnimState::Gather);
  EXPECT_EQ(playing().first, node(AnimSlot::Gather));
  // Clearing the action ends the gathering in the next frame; unlike an attack, nothing holds the
  // state for a set time.
  app.res<GatherProgress>().active.reset();
  app.update();
  EXPECT_EQ(ctl().state, AnimState::Idle);
}

TEST_F(Hero, TPoseOnlyForTheOwnPlayerInTheCharacterView) {
  auto& view = app.res<CharView>();
  view.active = true;
  view.tpose = true;
  app.update();
  // Both flags of the view are set, yet the rig keeps idling, because it does not carry
  // LocalPlayer until the next step.
  EXPECT_EQ(ctl().state, AnimState::Idle); // not the own player

  app.world().insert(rig, LocalPlayer{});
  app.update(2);
  EXPECT_EQ(ctl().state, AnimState::Stopped);
  EXPECT_TRUE(player().animations().empty());
  // An emptied player alone would leave the bones where the last clip put them. The exact
  // comparison asks that each transform be set back to its stored rest value.
  for (const auto& [bone, rest] : app.world().get<BindPose>(rig)->bones) {
    EXPECT_EQ(*app.world().get<engine::Transform>(bone), rest);
  }
  // The view stays active here, so clearing tpose on its own must bring the idle back.
  view.tpose = false;
  app.update();
  EXPECT_EQ(ctl().state, AnimState::Idle);
}

TEST(AnimStates, PreviewScreensAnimateAndOtherMenusDoNot) {
  for (const AppState state : {AppState::CreateCharacter, AppState::Info}) {
    testing::WorldApp app;
    app.enter(state);
    const HeroModel hero = app.world().resource<WorldAssets>().hero_for("Rogue", "f");
    const engine::Entity rig = app.world().spawn(engine::SceneRoot{hero.scene}, hero.clips, AnimCtl{}, Moving{},
                                                 engine::Transform{}, engine::Visibility::Inherited);
    // This waits for the scene and not for a state, because on the Info screen the state never
    // leaves Stopped and such a wait could not succeed. The two frames after it give the animation
    // its chance to start.
    ASSERT_TRUE(app.settle([&] { return app.world().has<engine::SceneSpawned>(rig); }));
    app.update(2);
    const bool animated = app.world().get<AnimCtl>(rig)->state == AnimState::Idle;
    // One comparison serves both screens: CreateCharacter must have reached Idle, while Info must
    // not have.
    EXPECT_EQ(animated, state == AppState::CreateCharacter) << debug_name(state);
  }
}

// Attack effects in the game: only the attacker's entities react.
class Attacks : public ::testing::Test {
protected:
  Attacks() { app.enter(AppState::Game); }
  // These entities have an id and a control but no clips, flags or player. Nothing plays on them,
  // so a pending_attack set by an effect is still there to be read after the frame.
  engine::Entity animated(EntityId id) { return app.world().spawn(std::move(id), AnimCtl{}); }
  void attack(TargetType attacker_type, std::string attacker, TargetType target) {
    FxEvent::Attack a;
    a.attacker_type = attacker_type;
    a.attacker_id = std::move(attacker);
    a.target_type = target;
    a.damage = 3;
    // The message is written before the frame runs, so its effect on the attacker can be checked
    // as soon as attack() returns.
    app.world().write_message(FxEvent{a});
    app.update();
  }
  const AnimCtl& ctl(engine::Entity e) { return *app.world().get<AnimCtl>(e); }

  testing::WorldApp app;
};

TEST_F(Attacks, BlowsAnimateTheAttackerAndNodeHitsMakeOthersGather) {
  const engine::Entity own = animated(player_id(kOwnKey));
  app.world().insert(own, LocalPlayer{});
  const engine::Entity other = animated(player_id("b:c"));
  const engine::Entity twin = animated(player_id("b:c")); // every entity with the id, not only the first
  const engine::Entity beast = animated(mob_id(17));
  const engine::Entity bystander = animated(mob_id(18));

  // When another player hits a node, the hit does not swing the weapon. It keeps the attacker busy
  // for 2.5 s from the current frame, and pending_attack stays clear.
  attack(TargetType::Player, "b:c", TargetType::Node);
  const float now = app.world().resource<engine::Time>().elapsed_secs();
  EXPECT_NEAR(ctl(other).busy_until, now + 2.5F, 1e-4F);
  EXPECT_NEAR(ctl(twin).busy_until, now + 2.5F, 1e-4F);
  EXPECT_FALSE(ctl(other).pending_attack);

  // The same hit by the own player must change nothing: its gathering follows GatherProgress, as
  // the Hero tests show, and not the effects.
  attack(TargetType::Player, kOwnKey, TargetType::Node);
  EXPECT_FLOAT_EQ(ctl(own).busy_until, 0.0F);
  EXPECT_FALSE(ctl(own).pending_attack);

  // The sign is part of the case: "+17" must be parsed as a number to match mob 17, since
  // comparing texts would fail.
  attack(TargetType::Mob, "+17", TargetType::Player);
  EXPECT_TRUE(ctl(beast).pending_attack);
  EXPECT_FALSE(ctl(bystander).pending_attack);

  // None of these texts is a valid id, so mob 18 must not react to a lenient reading of "-18" or
  // "18x". The Npc blow after the loop carries a valid 18 but the wrong type, so the type has to
  // match as well.
  for (const char* bad : {"-18", "18x", ""}) {
    attack(TargetType::Mob, bad, TargetType::Player);
  }
  attack(TargetType::Npc, "18", TargetType::Player);
  EXPECT_FALSE(ctl(bystander).pending_attack);

  // The heal is queued ahead of the blow and read in the same frame. It has no attacker to animate
  // and must be passed over without ending the handling of the messages behind it.
  app.world().write_message(FxEvent{FxEvent::Heal{{1.0F, 2.0F}, 5}});
  attack(TargetType::Player, kOwnKey, TargetType::Mob);
  EXPECT_TRUE(ctl(own).pending_attack);
}

} // namespace
} // namespace velkrin::client
