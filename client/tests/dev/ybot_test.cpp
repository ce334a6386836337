// The test model walker: placed once beside the player's character, its first clip wired to loop on the rig.
#include "client_fixture.hpp"
#include "dev/ybot.hpp"
#include "engine/gltf/instance.hpp"

#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

using testing::ClientApp;

// Collects the marked entities into a list of its own, so the tests can go on changing the world
// without disturbing a running query.
std::vector<engine::Entity> test_models(engine::World& w) {
  std::vector<engine::Entity> out;
  for (const engine::Entity e : w.query<engine::Entity, engine::With<YBotTest>>()) {
    out.push_back(e);
  }
  return out;
}

// The model waits for a player, then appears at a fixed offset from it: 1.4 along x, -0.4 along z
// and the same height, so (10, 2, 20) gives (11.4, 2, 19.6).
TEST(YBot, PlacedOnceBesideThePlayer) {
  ClientApp app(MapEnv{{"VELKRIN_YBOT", ""}});
  app.update(2);
  EXPECT_TRUE(test_models(app.world()).empty()); // no character in the world yet

  const engine::Entity player = app.world().spawn(LocalPlayer{}, engine::Transform::from_xyz(10.0F, 2.0F, 20.0F));
  app.update();
  const auto models = test_models(app.world());
  ASSERT_EQ(models.size(), 1U);
  const auto* t = app.world().get<engine::Transform>(models[0]);
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(t->translation.x, 11.4F);
  EXPECT_FLOAT_EQ(t->translation.y, 2.0F);
  EXPECT_FLOAT_EQ(t->translation.z, 19.6F);
  EXPECT_TRUE(app.world().has<engine::SceneRoot>(models[0]));
  // This flag lives in a resource, not on the player, which is why it outlasts the despawn below
  // and prevents a second model.
  EXPECT_TRUE(app.res<YBotState>().spawned);

  // Leaving and entering the world again places no second model.
  app.world().despawn(player);
  app.update();
  app.world().spawn(LocalPlayer{}, engine::Transform{});
  app.update(2);
  EXPECT_EQ(test_models(app.world()).size(), 1U);
}

TEST(YBot, NothingWithoutTheSwitchOrWithTwoPlayers) {
  ClientApp off;
  off.world().spawn(LocalPlayer{}, engine::Transform{});
  off.update(2);
  EXPECT_TRUE(test_models(off.world()).empty());

  // The walker needs exactly one player to stand beside. With two it places nothing and leaves the
  // flag unset, so the single placement is not used up.
  ClientApp two(MapEnv{{"VELKRIN_YBOT", "1"}});
  two.world().spawn(LocalPlayer{}, engine::Transform{});
  two.world().spawn(LocalPlayer{}, engine::Transform{});
  two.update(2);
  EXPECT_TRUE(test_models(two.world()).empty());
  EXPECT_FALSE(two.res<YBotState>().spawned);
}

// The animation player sits two levels below the marked root, as in a loaded scene, so looking at
// the root or its direct children would not find it. The second pass, without the switch, shows
// that the marker alone wires nothing.
TEST(YBot, WiresThePlayerFoundDepthFirst) {
  for (const bool enabled : {true, false}) {
    ClientApp app(enabled ? MapEnv{{"VELKRIN_YBOT", ""}} : MapEnv{});
    engine::World& w = app.world();
    const engine::Entity root = w.spawn(YBotTest{});
    const engine::Entity armature = w.spawn(engine::Transform{});
    const engine::Entity rig = w.spawn(engine::Transform{}, engine::AnimationPlayer{});
    w.add_child(root, armature);
    w.add_child(armature, rig);
    // A root with no animation player below it must not be marked as wired, because the mark would
    // stand for work that has not been done.
    const engine::Entity bare = w.spawn(YBotTest{}); // its scene is not there yet
    app.update();
    EXPECT_EQ(w.has<YBotWired>(root), enabled);
    EXPECT_FALSE(w.has<YBotWired>(bare));
    EXPECT_EQ(w.has<engine::AnimationGraphHandle>(rig), enabled);
    const auto& playing = w.get<engine::AnimationPlayer>(rig)->animations();
    // Stops the test on a wrong size before begin() is dereferenced, which would be undefined on
    // an empty map.
    ASSERT_EQ(playing.size(), enabled ? 1U : 0U);
    if (enabled) {
      EXPECT_EQ(playing.begin()->second.repeat_mode(), engine::RepeatAnimation::forever());
    }
  }
}

#ifdef VELKRIN_STANDIN_ASSETS
TEST(YBot, StandInModelWalksBesideThePlayer) {
  ClientApp app(MapEnv{{"VELKRIN_YBOT", ""}}, VELKRIN_STANDIN_ASSETS);
  app.world().spawn(LocalPlayer{}, engine::Transform::from_xyz(160.0F, 0.0F, 500.0F));
  // Loading takes an unknown number of frames, so the test polls for a single model that has been
  // wired instead of counting updates.
  const auto wired = [&] {
    const auto models = test_models(app.world());
    return models.size() == 1 && app.world().has<YBotWired>(models[0]);
  };
  ASSERT_TRUE(app.update_until(wired));
  bool playing = false;
  // The animation player belongs to some entity inside the loaded scene, so the check goes over
  // the whole world.
  for (const engine::AnimationPlayer& player : app.world().query<const engine::AnimationPlayer&>()) {
    playing = playing || !player.animations().empty();
  }
  EXPECT_TRUE(playing);
}
#endif

} // namespace
} // namespace velkrin::client
