// Players in the app: clips pose their targets in PostUpdate before propagation; a stopped player leaves the bones
// alone.
#include "engine/anim/plugin.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/transform/propagate.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace engine {
namespace {

const std::vector<std::string> kBone = {"Rig", "bone"};
const std::vector<std::string> kOther = {"Rig", "other"};
const std::vector<std::string> kStill = {"Rig", "still"};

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
  Entity still; // held by the first clip at y 0
  AnimationNodeIndex node = 0;
  AnimationNodeIndex second_node = 0; // a clip raising "bone" to y 5
  Handle<AnimationClip> clip;
  Handle<AnimationGraph> kept; // a graph for a case to switch to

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
    first.add_curve(kStill, rise(0)); // every key the same: held at y 0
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
    still = w.spawn(Transform::from_xyz(0, 4, 0), AnimationTarget{AnimationTargetId::from_names(kStill), rig});
    w.add_child(rig, still);
    app.update(); // first frame: no time passes
  }
  // A player of its own graph of the two clips, with nothing playing yet.
  Entity spawn_player() {
    auto& clips = app.world().resource_mut<Assets<AnimationClip>>();
    auto second = clips.handle(app.world()
                                   .resource<Assets<AnimationGraph>>()
                                   .get(app.world().get<AnimationGraphHandle>(rig)->graph)
                                   ->node(second_node)
                                   ->clip.id());
    auto [graph, nodes] = AnimationGraph::from_clips({clip, second});
    return app.world().spawn(
        AnimationPlayer{},
        AnimationGraphHandle{app.world().resource_mut<Assets<AnimationGraph>>().add(std::move(graph))});
  }
  // The rig's graph again with the second clip's weight changed.
  void reweigh_second(float weight) {
    World& w = app.world();
    const Handle<AnimationGraph>& handle = w.get<AnimationGraphHandle>(rig)->graph;
    auto& graphs = w.resource_mut<Assets<AnimationGraph>>();
    const AnimationGraph* old = graphs.get(handle);
    AnimationGraph graph;
    graph.add_clip(old->node(node)->clip);
    graph.add_clip(old->node(second_node)->clip, weight);
    graphs.insert(handle, std::move(graph));
  }
  AnimationPlayer& player() { return *app.world().get_mut<AnimationPlayer>(rig); }
  float bone_y() { return app.world().get<Transform>(bone)->translation.y; }
  float still_y() { return app.world().get<Transform>(still)->translation.y; }
  void move_bone(float y) { app.world().get_mut<Transform>(bone)->translation.y = y; }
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

// Players are read by their slots, with their graph handles' slots kept between frames: every change of which
// entities have a player and a handle must reach the next frame. A player with a handle moves on by the frame's
// time; one without stays.
TEST(AnimationPlugin, PlayersAdvanceThroughChangesOfTheirStorages) {
  struct Players {
    Entity first, second, third;
  };
  struct Case {
    const char* what;
    std::function<void(AnimApp&, Players&)> change;
  };
  const Case cases[] = {
      {"nothing changes", [](AnimApp&, Players&) {}},
      {"a player loses its graph handle",
       [](AnimApp& a, Players& p) { a.app.world().remove<AnimationGraphHandle>(p.second); }},
      {"a player loses its graph handle and gets another",
       [](AnimApp& a, Players& p) {
         World& w = a.app.world();
         const AnimationGraphHandle handle = *w.get<AnimationGraphHandle>(p.first);
         w.remove<AnimationGraphHandle>(p.second);
         w.insert(p.second, handle);
       }},
      {"the first player is despawned: the last one takes its slot",
       [](AnimApp& a, Players& p) { a.app.world().despawn(p.first); }},
      {"a player is despawned and its index reused by a new player",
       [](AnimApp& a, Players& p) {
         a.app.world().despawn(p.second);
         p.second = a.spawn_player();
         a.app.world().get_mut<AnimationPlayer>(p.second)->start(a.node).repeat().seek_to(0.25F);
       }},
      {"a player's component is taken away and given back",
       [](AnimApp& a, Players& p) {
         World& w = a.app.world();
         const AnimationPlayer kept = *w.get<AnimationPlayer>(p.third);
         w.remove<AnimationPlayer>(p.third);
         w.insert(p.third, kept);
       }},
      {"a new player is spawned",
       [](AnimApp& a, Players&) {
         const Entity e = a.spawn_player();
         a.app.world().get_mut<AnimationPlayer>(e)->start(a.node).repeat().seek_to(0.25F);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnimApp a;
    World& w = a.app.world();
    Players p{a.spawn_player(), a.spawn_player(), a.spawn_player()};
    for (Entity e : {p.first, p.second, p.third}) {
      w.get_mut<AnimationPlayer>(e)->start(a.node).repeat();
    }
    a.app.update(); // 0.25 s
    c.change(a, p);
    std::vector<std::pair<Entity, float>> before;
    for (auto [e, player] : w.query<Entity, const AnimationPlayer&>()) {
      if (const ActiveAnimation* active = player.animation(a.node)) {
        before.emplace_back(e, active->seek_time());
      }
    }
    a.app.update();
    for (const auto& [e, time] : before) {
      const bool has_graph = w.has<AnimationGraphHandle>(e);
      EXPECT_FLOAT_EQ(w.get<AnimationPlayer>(e)->animation(a.node)->seek_time(), has_graph ? time + 0.25F : time)
          << "entity " << e.index;
    }
  }
}

// What animate_targets keeps between frames (targets grouped by player, each player's graph and clips, the clips
// laid out for sampling, the pose of the last run for a player whose clips, times and weights stay the same, and of
// a target whose curves hold one value): every change of what the pose should be must reach it.
TEST(AnimationPlugin, PosesFollowChangedClipsAndTargets) {
  struct Case {
    const char* what;
    std::function<void(AnimApp&)> setup;  // before the first frame of the clip
    std::function<void(AnimApp&)> change; // after it (0.25 s in); may run frames of its own
    float y;                              // the bone's y one frame after the change
    float still_y = 0.0F;
  };
  const auto none = [](AnimApp&) {};
  const auto play_both = [](AnimApp& a) { a.player().start(a.second_node).repeat(); };
  const Case cases[] = {
      {"nothing changes", none, none, 0.5F},
      {"the clip is replaced", none,
       [](AnimApp& a) {
         AnimationClip clip;
         clip.add_curve(kBone, rise(3));
         a.app.world().resource_mut<Assets<AnimationClip>>().insert(a.clip, std::move(clip));
         a.app.world().get_mut<Transform>(a.still)->translation.y = 6.0F;
       },
       1.5F, 6.0F},
      {"the clip is edited in place", none,
       [](AnimApp& a) {
         AnimationClip* clip = a.app.world().resource_mut<Assets<AnimationClip>>().get_mut(a.clip);
         clip->curves.clear();
         clip->add_curve(AnimationTargetId::from_names(kBone), rise(7));
         clip->add_curve(AnimationTargetId::from_names(kStill), rise(-2));
       },
       3.5F, -1.0F},
      // The held bone starts moving and the moving one holds; then the held one is moved elsewhere.
      {"the clip is edited so that the bone holds and the held one moves", none,
       [](AnimApp& a) {
         AnimationClip* clip = a.app.world().resource_mut<Assets<AnimationClip>>().get_mut(a.clip);
         clip->curves.clear();
         Curve held;
         held.times = {0, 1};
         held.values = {{0, 3, 0, 0}, {0, 3, 0, 0}};
         clip->add_curve(AnimationTargetId::from_names(kBone), held);
         clip->add_curve(AnimationTargetId::from_names(kStill), rise(4));
         a.app.update(); // 0.5 s
         EXPECT_FLOAT_EQ(a.bone_y(), 3.0F);
         a.move_bone(9.0F);
       },
       3.0F, 3.0F},
      // Two curves of one property blend evenly (y 7t and 1t): the bone no longer takes one curve's samples as they
      // are.
      {"the clip gains a second curve of the bone's translation", none,
       [](AnimApp& a) {
         AnimationClip* clip = a.app.world().resource_mut<Assets<AnimationClip>>().get_mut(a.clip);
         clip->add_curve(AnimationTargetId::from_names(kBone), rise(7));
       },
       2.0F},
      {"the player's component moves to another slot", [](AnimApp& a) { (void)a.spawn_player(); },
       [](AnimApp& a) {
         World& w = a.app.world();
         const AnimationPlayer kept = *w.get<AnimationPlayer>(a.rig);
         w.remove<AnimationPlayer>(a.rig);
         w.insert(a.rig, kept);
       },
       0.5F},
      {"the player loses its graph handle: the pose holds", none,
       [](AnimApp& a) { a.app.world().remove<AnimationGraphHandle>(a.rig); }, 0.25F},
      {"the only playing clip's weight is not a number: nothing is posed", none,
       [](AnimApp& a) {
         a.player().animation(a.node)->set_weight(std::numeric_limits<float>::quiet_NaN());
         a.move_bone(6.0F);
       },
       6.0F},
      {"the player switches to another clip", none,
       [](AnimApp& a) {
         a.player().stop_all();
         a.player().start(a.second_node).repeat().seek_to(0.25F);
       },
       2.5F},
      {"the bone's target becomes another name", none,
       [](AnimApp& a) { a.app.world().get_mut<AnimationTarget>(a.bone)->id = AnimationTargetId::from_names(kOther); },
       -0.5F},
      {"the bone's target becomes a name the clip does not animate", none,
       [](AnimApp& a) {
         World& w = a.app.world();
         w.get_mut<AnimationTarget>(a.bone)->id = AnimationTargetId::from_names(std::vector<std::string>{"x"});
         w.get_mut<Transform>(a.bone)->translation.y = 9.0F;
       },
       9.0F},
      {"the bone is despawned and its index reused by another", none,
       [](AnimApp& a) {
         World& w = a.app.world();
         w.despawn(a.bone);
         a.bone = w.spawn(Transform{}, AnimationTarget{AnimationTargetId::from_names(kOther), a.rig});
       },
       -0.5F},
      {"the bone loses its transform and gets one again", none,
       [](AnimApp& a) {
         World& w = a.app.world();
         w.remove<Transform>(a.bone);
         a.app.update();
         w.insert(a.bone, Transform::from_xyz(0, 9, 0));
       },
       0.75F},
      {"the bone goes over to another player", none,
       [](AnimApp& a) {
         const Entity other = a.spawn_player();
         a.app.world().get_mut<AnimationPlayer>(other)->start(a.second_node).repeat().seek_to(0.25F);
         a.app.world().get_mut<AnimationTarget>(a.bone)->player = other;
       },
       2.5F},
      {"the bone's player is despawned and its index goes to a player of a new bone",
       [](AnimApp& a) {
         const Entity other = a.spawn_player();
         a.app.world().get_mut<AnimationPlayer>(other)->start(a.second_node).repeat();
         a.app.world().get_mut<AnimationTarget>(a.bone)->player = other;
       },
       [](AnimApp& a) {
         World& w = a.app.world();
         const Entity old = w.get<AnimationTarget>(a.bone)->player;
         w.despawn(old);
         a.app.update();
         EXPECT_FLOAT_EQ(a.bone_y(), 1.25F) << "a bone whose player is gone keeps its pose";
         const Entity next = a.spawn_player();
         EXPECT_EQ(next.index, old.index);
         w.get_mut<AnimationPlayer>(next)->start(a.node).repeat();
         a.bone = w.spawn(Transform{}, AnimationTarget{AnimationTargetId::from_names(kBone), next});
       },
       0.25F},
      {"the players' groups are numbered again",
       [](AnimApp& a) {
         const Entity other = a.spawn_player();
         a.app.world().get_mut<AnimationPlayer>(other)->start(a.second_node).repeat();
         a.app.world().spawn(Transform{}, AnimationTarget{AnimationTargetId::from_names(kOther), other});
       },
       [](AnimApp& a) {
         // The rig's own target comes first in the storage: going over to the other player makes that player's
         // group the first one.
         World& w = a.app.world();
         Entity other;
         for (auto [e, target] : w.query<Entity, const AnimationTarget&>()) {
           if (target.player != a.rig) {
             other = target.player;
           }
         }
         w.get_mut<AnimationTarget>(a.rig)->player = other;
       },
       0.5F},
      {"the graph's weights change", play_both, [](AnimApp& a) { a.reweigh_second(3.0F); }, 2.0F},
      {"a playing clip's weight changes", play_both,
       [](AnimApp& a) { a.player().animation(a.second_node)->set_weight(3.0F); }, 2.0F},
      {"one of two clips stops", play_both, [](AnimApp& a) { a.player().stop(a.node); }, 2.5F},
      {"the player's graph is swapped for one with a longer clip",
       [](AnimApp& a) {
         World& w = a.app.world();
         AnimationClip slow; // 2 s from y 0 to y 4
         Curve c;
         c.times = {0, 2};
         c.values = {{0, 0, 0, 0}, {0, 4, 0, 0}};
         slow.add_curve(kBone, c);
         AnimationGraph graph;
         const AnimationNodeIndex node = graph.add_clip(w.resource_mut<Assets<AnimationClip>>().add(std::move(slow)));
         ASSERT_EQ(node, a.node);
         a.kept = w.resource_mut<Assets<AnimationGraph>>().add(std::move(graph));
       },
       [](AnimApp& a) {
         // Both graphs stay stored (the old one kept in its place), so the stores stay as they are.
         World& w = a.app.world();
         Handle<AnimationGraph> old = w.get<AnimationGraphHandle>(a.rig)->graph;
         w.insert(a.rig, AnimationGraphHandle{a.kept});
         a.kept = old;
         for (int i = 0; i < 3; ++i) {
           a.app.update(); // to 1 s: past the end of the old clip
         }
       },
       2.5F},
      {"paused: the pose holds", none,
       [](AnimApp& a) {
         a.player().pause_all();
         a.app.update();
       },
       0.25F},
      {"paused: a moved bone gets its pose back", none,
       [](AnimApp& a) {
         a.player().pause_all();
         a.app.update();
         a.move_bone(9.0F);
         a.app.world().get_mut<Transform>(a.still)->translation.y = 9.0F;
       },
       0.25F},
      {"paused, stopped, the bone moved, then the same pose again", none,
       [](AnimApp& a) {
         a.player().pause_all();
         a.app.update();
         a.player().stop_all();
         a.move_bone(9.0F);
         a.app.update();
         a.player().start(a.node).repeat().seek_to(0.25F).pause();
       },
       0.25F},
      {"a held bone moved elsewhere gets its pose back", none,
       [](AnimApp& a) { a.app.world().get_mut<Transform>(a.still)->translation.y = 9.0F; }, 0.5F},
      {"a held bone moved while its player was stopped", none,
       [](AnimApp& a) {
         a.player().stop_all();
         a.app.world().get_mut<Transform>(a.still)->translation.y = 9.0F;
         a.app.update();
         a.player().start(a.node).repeat().seek_to(0.25F);
       },
       0.5F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnimApp a;
    a.player().start(a.node).repeat();
    c.setup(a);
    a.app.update(); // 0.25 s
    c.change(a);
    a.app.update(); // 0.5 s, unless the change paused the clip or ran frames
    EXPECT_FLOAT_EQ(a.bone_y(), c.y);
    EXPECT_FLOAT_EQ(a.still_y(), c.still_y);
  }
}

// Players showing one clip at one time share one sampling of it in a run; each bone still gets what its own
// player shows, whatever the others play.
TEST(AnimationPlugin, PlayersAtTheSameTimeOfAClipShareItsSamples) {
  struct Case {
    const char* what;
    // Sets the other player going (it starts with the rig's clip, from 0, repeating), before the first frame.
    std::function<void(AnimApp&, AnimationPlayer&)> setup;
    std::function<void(AnimApp&, Entity other)> change; // after the first frame (0.25 s in)
    float y;                                            // the other player's bone one frame after the change
    float rig_y = 0.5F;                                 // the rig's bone then
  };
  const auto none = [](AnimApp&, Entity) {};
  const auto same = [](AnimApp&, AnimationPlayer&) {};
  const Case cases[] = {
      {"the same clip at the same time", same, none, 0.5F},
      {"the same clip at another time", [](AnimApp& a, AnimationPlayer& p) { p.animation(a.node)->seek_to(0.25F); },
       none, 0.75F},
      {"the same clip at the same time, at another weight",
       [](AnimApp& a, AnimationPlayer& p) { p.animation(a.node)->set_weight(0.3F); }, none, 0.5F},
      {"the other clip at the same time",
       [](AnimApp& a, AnimationPlayer& p) {
         p.stop_all();
         p.start(a.second_node).repeat();
       },
       none, 2.5F},
      {"the same clip at the same time blended with the other one",
       [](AnimApp& a, AnimationPlayer& p) { p.start(a.second_node).repeat(); }, none, 1.5F},
      {"the same time until the other player pauses", same,
       [](AnimApp& a, Entity other) { a.app.world().get_mut<AnimationPlayer>(other)->pause_all(); }, 0.25F},
      {"the same time after the other player catches up",
       [](AnimApp& a, AnimationPlayer& p) { p.animation(a.node)->seek_to(0.5F); },
       [](AnimApp& a, Entity other) {
         a.app.world().get_mut<AnimationPlayer>(other)->animation(a.node)->seek_to(0.25F);
       },
       0.5F},
      {"the clip is replaced between the frames", same,
       [](AnimApp& a, Entity) {
         AnimationClip clip;
         clip.add_curve(kBone, rise(3));
         a.app.world().resource_mut<Assets<AnimationClip>>().insert(a.clip, std::move(clip));
       },
       1.5F, 1.5F},
      {"the rig's player stops", same, [](AnimApp& a, Entity) { a.player().stop_all(); }, 0.5F, 0.25F},
      {"the rig is despawned and a new player shows the clip at the same time", same,
       [](AnimApp& a, Entity other) {
         World& w = a.app.world();
         const AnimationGraphHandle graph = *w.get<AnimationGraphHandle>(other);
         w.despawn(a.rig);
         const Entity next = w.spawn(AnimationPlayer{}, graph);
         w.get_mut<AnimationPlayer>(next)->start(a.node).repeat().seek_to(0.25F);
         a.rig = next;
         a.bone = w.spawn(Transform{}, AnimationTarget{AnimationTargetId::from_names(kBone), next});
       },
       0.5F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnimApp a;
    a.player().start(a.node).repeat();
    const Entity other = a.spawn_player();
    World& w = a.app.world();
    const Entity bone = w.spawn(Transform{}, AnimationTarget{AnimationTargetId::from_names(kBone), other});
    AnimationPlayer& player = *w.get_mut<AnimationPlayer>(other);
    player.start(a.node).repeat();
    c.setup(a, player);
    a.app.update(); // 0.25 s
    c.change(a, other);
    a.app.update(); // 0.5 s
    EXPECT_FLOAT_EQ(w.get<Transform>(bone)->translation.y, c.y);
    EXPECT_FLOAT_EQ(a.bone_y(), c.rig_y);
  }
}

} // namespace
} // namespace engine
