// Subject wiring: the clip list and its order, the clip selector, the census and joint dump of a hand-built rig,
// and whole viewers over the stand-in models: clips listed and played, subjects given up, paused starts.
#include "engine/gltf/instance.hpp"
#include "engine/render/components.hpp"
#include "viewer/wire.hpp"
#include "viewer_fixture.hpp"

#include <gtest/gtest.h>

namespace velkrin::client::viewer {
namespace {

using testing::LogCapture;
using testing::subject;
using testing::ViewerApp;

struct ClipDocs {
  engine::Assets<engine::AnimationClip> store;
  // Each call adds a new asset, so two clips of the same name still have different handles; the
  // check on equal names below depends on that.
  engine::Handle<engine::AnimationClip> clip(const std::string& name) { return store.add(engine::AnimationClip{name}); }
};

std::vector<std::string> names_of(const std::vector<NamedClip>& clips) {
  std::vector<std::string> out;
  out.reserve(clips.size());
  for (const auto& [name, clip] : clips) {
    out.push_back(name);
  }
  return out;
}

TEST(ViewerGatherClips, NamedClipsSortedThenTheModelsUnnamedOnes) {
  ClipDocs c;
  engine::GltfDocument model;
  const auto walk = c.clip("walk");
  const auto idle = c.clip("Idle");
  const auto attack = c.clip("attack");
  const auto unnamed = c.clip("");
  // The position counts: the unnamed clip stands at index 3 and has no entry in named_animations,
  // so it is listed as "#3".
  model.animations = {walk, idle, attack, unnamed};
  model.named_animations = {{"walk", walk}, {"Idle", idle}, {"attack", attack}};
  engine::GltfDocument shared;
  const auto run = c.clip("run");
  const auto shared_unnamed = c.clip("");
  shared.animations = {run, shared_unnamed};
  shared.named_animations = {{"run", run}};

  // Names of both files are sorted together and by case, so "Idle" comes before "attack". The
  // model's unnamed clip follows the names, while the shared file's unnamed clip is left out.
  EXPECT_EQ(names_of(gather_clips(model, &shared)), (std::vector<std::string>{"Idle", "attack", "run", "walk", "#3"}));
  EXPECT_EQ(names_of(gather_clips(model, nullptr)), (std::vector<std::string>{"Idle", "attack", "walk", "#3"}))
      << "a shared file still loading adds nothing";

  engine::GltfDocument twin;
  const auto own_idle = c.clip("idle");
  twin.animations = {own_idle};
  twin.named_animations = {{"idle", own_idle}};
  engine::GltfDocument other;
  const auto other_idle = c.clip("idle");
  other.animations = {other_idle};
  other.named_animations = {{"idle", other_idle}};
  // Equal names are not merged: both clips stay in the list, and only their handles tell them
  // apart.
  const auto both = gather_clips(twin, &other);
  ASSERT_EQ(both.size(), 2U);
  EXPECT_EQ(both[0].second, own_idle) << "the model's clip comes first on equal names";
  EXPECT_EQ(both[1].second, other_idle);

  engine::GltfDocument bare;
  bare.animations = {c.clip(""), c.clip("")};
  // Here the shared "run" comes first, because the model's own clips have no names and are
  // labelled by their index, 0 and 1.
  EXPECT_EQ(names_of(gather_clips(bare, &shared)), (std::vector<std::string>{"run", "#0", "#1"}));
  EXPECT_TRUE(gather_clips(engine::GltfDocument{}, nullptr).empty());
}

TEST(ViewerChooseClip, SelectorsPickByIndexOrNamePart) {
  const std::vector<std::string> names = {"Idle", "attack", "run", "walk"};
  // A selector with "#" is an index: "#2" gives 2, and "#99" is held to the last of the four
  // clips, 3. What does not parse as an index ("#-1", "#x", "#", or a number too large) gives 0
  // without a warning. Other text matches part of a name in either case, so "tac" finds "attack"
  // and "W" finds "walk". Only text that matches no name warns, and it falls back to 0.
  const struct {
    std::optional<std::string> selector;
    std::size_t index;
    bool warns;
  } cases[] = {
      {std::nullopt, 0, false}, {"", 0, false},    {"IDLE", 0, false}, {"tac", 1, false},
      {"#2", 2, false},         {"#+2", 2, false}, {"#-1", 0, false},  {"#x", 0, false},
      {"#", 0, false},          {"#99", 3, false}, {"#3", 3, false},   {"#99999999999999999999999", 0, false},
      {"zzz", 0, true},         {"W", 3, false},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(choose_clip(names, c.selector), c.index) << c.selector.value_or("(none)");
    // Ends the capture within the same turn, as gtest allows one stderr capture at a time; it also
    // ties a warning to the selector that caused it.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.warns ? "[viewer] no clip matching 'zzz' \xE2\x80\x94 playing 'Idle'\n" : "");
  }
}

engine::Entity node(engine::World& w, engine::Entity parent, const std::string& name = {}) {
  return testing::node(w, parent, name);
}

TEST(ViewerWire, HandBuiltRigIsCountedOnceAndDumped) {
  // The switch counts as set even with an empty value.
  MapEnv env{{"VELKRIN_JOINT_DUMP", ""}};
  ViewerApp viewer(ViewerCfg{}, env);
  engine::World& w = viewer.world();
  auto& clips = w.resource_mut<engine::Assets<engine::AnimationClip>>();
  engine::GltfDocument doc;
  const auto idle = clips.add(engine::AnimationClip{"idle"});
  doc.animations = {idle};
  doc.named_animations = {{"idle", idle}};
  const auto doc_handle = w.resource_mut<engine::Assets<engine::GltfDocument>>().add(std::move(doc));

  const engine::Entity root = w.spawn(SubjectTag{}, SubjectWire{doc_handle, std::nullopt, 240}, engine::Transform{},
                                      engine::Visibility::Inherited);
  // The player sits on this child and not on the root, so the wiring has to search the subtree for
  // it. The armature is no animation target itself.
  const engine::Entity armature = node(w, root, "armature");
  w.insert(armature, engine::AnimationPlayer{});
  engine::Entity parent = armature;
  for (int i = 0; i < 60; ++i) {
    std::string name = "joint" + std::to_string(i);
    if (i == 0) {
      name = "mixamorig:Hips";
    } else if (i == 1) {
      name = "mixamorig:Spine";
    } else if (i == 30) {
      name = "Alpha_Surface_1";
    }
    const engine::Entity j = node(w, parent, name);
    w.insert(j, engine::AnimationTarget{{}, armature});
    if (i == 0) {
      // Only this joint is given a global transform. The dump prints its translation, and
      // "gt=none" for a landmark without one.
      w.insert(j, engine::GlobalTransform(engine::Transform::from_xyz(0.0F, 0.9F, 0.0F)));
    }
    if (i == 30 || i == 40) {
      // Joint 40 keeps a plain name, so it adds to the census count of skinned entities but gets
      // no line in the dump.
      w.insert(j, engine::SkinnedMesh{});
    }
    // Even joints become the next parent and odd ones stay leaves: joints 1 and 2 both hang from
    // 0, then 3 and 4 both from 2.
    parent = i % 2 == 0 ? j : parent; // a tree, not just a chain
  }

  LogCapture log;
  viewer.update();
  const auto census = log.starting("[viewer] census");
  ASSERT_EQ(census.size(), 1U);
  // 62 is the root, the armature and the 60 joints, so the root counts itself and no entity is
  // counted twice.
  EXPECT_EQ(census[0], "[viewer] census " + engine::to_string(root) + ": 62 ents, 2 skinned, 60 anim-targets");
  // In visiting order; "mixamorig:Spine" and "armature" are not landmarks.
  EXPECT_EQ(log.starting("[joints]"), (std::vector<std::string>{"[joints] mixamorig:Hips: gt=[0, 0.9, 0] skinned=false",
                                                                "[joints] Alpha_Surface_1: gt=none skinned=true"}));
  EXPECT_EQ(log.starting("[viewer] wired"),
            std::vector<std::string>{"[viewer] wired " + engine::to_string(root) + ": 1 clips, playing 'idle'"});
  const auto* anim = w.get<SubjectAnim>(root);
  ASSERT_NE(anim, nullptr);
  // SubjectAnim stores the entity that holds the player, so later code can reach it without
  // another search.
  EXPECT_EQ(anim->player, armature);
  EXPECT_FALSE(w.has<SubjectWire>(root));
  EXPECT_TRUE(w.has<engine::AnimationGraphHandle>(armature));
  EXPECT_TRUE(w.get<engine::AnimationPlayer>(armature)->is_playing(anim->clips[0].node));
  EXPECT_EQ(viewer.res<ViewerRt>().wired, 1U);

  viewer.update(3);
  EXPECT_EQ(viewer.res<ViewerRt>().wired, 1U) << "a wiring ends once";
}

TEST(ViewerWire, NoDumpWithoutTheSwitch) {
  ViewerApp viewer(ViewerCfg{});
  engine::World& w = viewer.world();
  engine::GltfDocument doc;
  const auto clip = w.resource_mut<engine::Assets<engine::AnimationClip>>().add(engine::AnimationClip{"a"});
  doc.animations = {clip};
  doc.named_animations = {{"a", clip}};
  const auto h = w.resource_mut<engine::Assets<engine::GltfDocument>>().add(std::move(doc));
  const engine::Entity root = w.spawn(SubjectTag{}, SubjectWire{h, std::nullopt, 240}, engine::Transform{});
  w.insert(node(w, root, "Armature"), engine::AnimationPlayer{});
  LogCapture log;
  viewer.update();
  // The census does not depend on the switch, and its line shows that the wiring ran in this
  // frame.
  EXPECT_EQ(log.starting("[viewer] census").size(), 1U);
  EXPECT_TRUE(log.starting("[joints]").empty());
}

TEST(ViewerWire, TriesRunOutWithoutSceneOrPlayer) {
  ViewerApp viewer(ViewerCfg{});
  engine::World& w = viewer.world();
  // The document is there but empty, so tries are spent from the first frame. One root below has
  // no children at all, the other a child without a player.
  const auto h = w.resource_mut<engine::Assets<engine::GltfDocument>>().add(engine::GltfDocument{});
  const engine::Entity empty = w.spawn(SubjectTag{}, SubjectWire{h, std::nullopt, 240}, engine::Transform{});
  const engine::Entity unplayed = w.spawn(SubjectTag{}, SubjectWire{h, std::nullopt, 240}, engine::Transform{});
  node(w, unplayed, "Armature");
  viewer.update(239);
  // One try is spent per frame: 240 - 239 leaves 1. The next update spends it and gives the
  // subject up.
  EXPECT_EQ(w.get<SubjectWire>(empty)->tries, 1U);
  EXPECT_EQ(w.get<SubjectWire>(unplayed)->tries, 1U);
  EXPECT_EQ(viewer.res<ViewerRt>().wired, 0U);
  viewer.update();
  EXPECT_FALSE(w.has<SubjectWire>(empty));
  EXPECT_FALSE(w.has<SubjectWire>(unplayed));
  EXPECT_FALSE(w.has<SubjectAnim>(empty) || w.has<SubjectAnim>(unplayed));
  // Subjects given up count as wired too; otherwise whatever waits for all subjects would wait
  // forever.
  EXPECT_EQ(viewer.res<ViewerRt>().wired, 2U);
}

TEST(ViewerWire, MissingFileSpendsNoTriesAndPlayerWithoutClipsEndsAtOnce) {
  ViewerApp viewer(ViewerCfg{});
  engine::World& w = viewer.world();
  // An empty handle leads to no document, so this root stays in waiting although its player is
  // already there.
  const engine::Entity waiting = w.spawn(SubjectTag{}, SubjectWire{{}, std::nullopt, 240}, engine::Transform{});
  w.insert(node(w, waiting, "Armature"), engine::AnimationPlayer{});
  const auto h = w.resource_mut<engine::Assets<engine::GltfDocument>>().add(engine::GltfDocument{});
  const engine::Entity clipless = w.spawn(SubjectTag{}, SubjectWire{h, std::nullopt, 240}, engine::Transform{});
  const engine::Entity player = node(w, clipless, "Armature");
  w.insert(player, engine::AnimationPlayer{});
  // More frames than the 240 tries, so a countdown that ran without a document would have ended by
  // now.
  viewer.update(300);
  ASSERT_TRUE(w.has<SubjectWire>(waiting));
  EXPECT_EQ(w.get<SubjectWire>(waiting)->tries, 240U);
  EXPECT_FALSE(w.has<SubjectWire>(clipless));
  EXPECT_FALSE(w.has<SubjectAnim>(clipless));
  EXPECT_FALSE(w.has<engine::AnimationGraphHandle>(player)) << "its player is left alone";
  // Only the root without clips has ended; the waiting one is not counted.
  EXPECT_EQ(viewer.res<ViewerRt>().wired, 1U);
}

TEST(ViewerWire, StandInModelsListTheirClipsAndExit) {
  ViewerCfg cfg;
  // The middle model does not exist. It must neither block the listing for good nor add a line to
  // it.
  cfg.subjects = {subject("models/player.glb"), subject("models/missing.glb"), subject("models/skeleton.glb")};
  cfg.anims = "models/anims.glb";
  cfg.clip = "idle_2h";
  cfg.list = true;
  ViewerApp viewer(std::move(cfg));
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int frames = 0;
  ASSERT_TRUE(viewer.update_until([&] {
    ++frames;
    // The fixture counts exit requests instead of ending the process, so the count serves as the
    // sign that the listing is done.
    return viewer.exits() > 0;
  }));
  // The listing goes to standard output. What was written to stderr is captured as well, but
  // dropped unread.
  const std::string out = ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  EXPECT_GE(frames, 240) << "the missing model holds the listing until its tries run out";
  EXPECT_EQ(viewer.exits(), 1);
  EXPECT_TRUE(viewer.res<ViewerRt>().listed);
  // Two lines, one per wired subject, in query order: the player's own clips with the shared ones, the mob's too.
  const std::string hero = "attack, attack, attack_2h, death, death, gather, hit, idle, idle, idle_2h, run, run, sit, "
                           "walk, walk\n";
  // One "run" fewer than the player's line. A name stands twice when the model and the shared file
  // both have such a clip.
  const std::string mob = "attack, attack, attack_2h, death, death, gather, hit, idle, idle, idle_2h, run, sit, walk, "
                          "walk\n";
  // Either order passes, since the test does not fix the order in which the query visits the
  // subjects.
  EXPECT_TRUE(out == hero + mob || out == mob + hero) << out;

  std::size_t wired = 0;
  for (auto [e, anim] : viewer.world().query<engine::Entity, const SubjectAnim&>()) {
    ++wired;
    // The selector from the config was applied to each subject; without one, the first clip,
    // "attack", would play.
    EXPECT_EQ(anim.clips[anim.cur].name, "idle_2h");
    const auto* player = viewer.world().get<engine::AnimationPlayer>(anim.player);
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->is_playing(anim.clips[anim.cur].node));
    EXPECT_EQ(player->animation(anim.clips[anim.cur].node)->repeat_mode(), engine::RepeatAnimation::forever());
  }
  // Three subjects were asked for, but the missing model ended without a SubjectAnim, so the query
  // finds two.
  EXPECT_EQ(wired, 2U);
}

TEST(ViewerWire, ListingWithoutSubjectsExitsInTheFirstFrame) {
  ViewerCfg cfg;
  cfg.list = true;
  ViewerApp viewer(std::move(cfg));
  ::testing::internal::CaptureStdout();
  // With no subjects there is nothing to wait for, so one frame is enough for the listing and the
  // exit request.
  viewer.update();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(viewer.exits(), 1);
  viewer.update();
  EXPECT_EQ(viewer.exits(), 1) << "the listing runs once";
}

TEST(ViewerWire, PausedSubjectsHoldTheirFirstFrame) {
  ViewerCfg cfg;
  cfg.subjects = {subject("models/player.glb")};
  cfg.paused = true;
  ViewerApp viewer(std::move(cfg));
  ASSERT_TRUE(viewer.wait_wired());
  // single() gives a result only for exactly one match, which the wait above and the one
  // configured subject provide.
  const auto [e, anim] = *viewer.world().query<engine::Entity, const SubjectAnim&>().single();
  const auto* player = viewer.world().get<engine::AnimationPlayer>(anim.player);
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(player->all_paused());
  EXPECT_EQ(anim.clips[anim.cur].name, "attack") << "no selector: the first clip";
  viewer.update(10);
  // Ten frames of 16.667 ms would have moved a running clip on by about 0.17 s. Index 0 is the
  // clip being held, as "attack" is first in the list.
  EXPECT_FLOAT_EQ(viewer.world().get<engine::AnimationPlayer>(anim.player)->animation(anim.clips[0].node)->seek_time(),
                  0.0F);
}

} // namespace
} // namespace velkrin::client::viewer
