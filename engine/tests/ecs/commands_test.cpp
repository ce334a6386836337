/*
 * Runs systems that record changes through Commands and then inspects the World, since the changes
 * are applied after the recording system rather than at the call. The tests follow that delay
 * through ordering, handles that die before their commands apply, parent and child trees, spawning
 * inside a loop, and resources. Handles are taken at the call, so a system can pass one on before
 * its entity has any components.
 */
#include "engine/app/app.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace engine {
namespace {

struct Hp {
  int value = 0;
};
struct Marker {};
struct Log {
  std::vector<std::string> lines;
};

TEST(Commands, ApplyInQueueOrderRightAfterTheirSystem) {
  App app;
  app.init_resource<Log>();
  app.add_systems(
      Update,
      [](Commands cmd, Local<bool> done) {
        if (*done)
          return;
        *done = true;
        EntityCommands e = cmd.spawn(Hp{1});
        e.insert(Hp{2}); // replaces
        e.insert(Marker{});
        e.remove<Marker>();
        cmd.queue([](World& w) { w.resource_mut<Log>().lines.emplace_back("custom"); });
      },
      [](Query<const Hp&, Without<Marker>> q, ResMut<Log> log) {
        for (const Hp& hp : q)
          log->lines.push_back("hp " + std::to_string(hp.value));
      });
  app.update();
  // "custom" comes first because the first system's queue is applied before the second system
  // runs. "hp 2" needs both the replacing insert and the marker's removal, as Without<Marker>
  // would otherwise hide the entity.
  EXPECT_EQ(app.world().resource<Log>().lines, (std::vector<std::string>{"custom", "hp 2"}));
}

TEST(Commands, OnAGoneEntityAreDroppedQuietly) {
  App app;
  const Entity e = app.world().spawn(Hp{1});
  app.add_systems(Update, [e](Commands cmd) {
    // Only this command finds the entity alive when the queue is applied. The four after it name a
    // dead handle and must neither abort nor bring it back.
    cmd.entity(e).despawn();
    cmd.entity(e).insert(Marker{});
    cmd.entity(e).remove<Hp>();
    cmd.entity(e).despawn();
    cmd.entity(e).with_children([](ChildBuilder& b) { b.spawn(Hp{5}); });
  });
  app.update();
  EXPECT_FALSE(app.world().is_alive(e));
  // The orphan child exists but got no parent.
  auto q = app.world().query<Entity, const Hp&>();
  ASSERT_EQ(q.count(), 1u);
  EXPECT_TRUE(app.world().parent_of(std::get<0>(*q.single())).is_null());
}

TEST(Commands, WithChildrenKeepsSpawnOrderAndDespawnIsRecursive) {
  App app;
  Entity root;
  app.add_systems(Startup, [&root](Commands cmd) {
    // The handle is written to a local of the test, captured by reference, so that local must
    // outlive the update that runs this system.
    root = cmd.spawn(Hp{0})
               .with_children([](ChildBuilder& b) {
                 b.spawn(Hp{1}).with_children([](ChildBuilder& bb) { bb.spawn(Hp{11}); });
                 b.spawn(Hp{2});
                 b.spawn(Hp{3});
               })
               .id();
  });
  app.update();
  World& w = app.world();
  const auto kids = w.children_of(root);
  ASSERT_EQ(kids.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(w.get<Hp>(kids[static_cast<std::size_t>(i)])->value, i + 1);
  EXPECT_EQ(w.children_of(kids[0]).size(), 1u);
  // The root, three children and one grandchild make five.
  EXPECT_EQ(w.entity_count(), 5u);

  // Captured by value, so this system must be added after the first update has filled in root. The
  // zero count below also shows that Startup did not spawn a second tree.
  app.add_systems(Update, [root](Commands cmd) { cmd.entity(root).despawn(); });
  app.update();
  EXPECT_EQ(w.entity_count(), 0u);
}

TEST(Commands, SpawningWhileIteratingAllEntitiesVisitsOnlyTheOldOnes) {
  App app;
  for (int i = 0; i < 100; ++i)
    app.world().spawn();
  int visited = 0;
  app.add_systems(Update, [&visited](Query<Entity> q, Commands cmd) {
    for (Entity e : q) {
      (void)e;
      ++visited;
      cmd.spawn(Hp{}); // takes its handle now, so the live list grows under the loop
      cmd.spawn(Hp{});
    }
  });
  app.update();
  EXPECT_EQ(visited, 100);
  // The 100 original entities plus two for each one visited: 100 + 2 * 100 = 300.
  EXPECT_EQ(app.world().entity_count(), 300u);
}

TEST(Commands, ResourceCommands) {
  App app;
  app.add_systems(Update, [](Commands cmd) {
    cmd.insert_resource(Hp{4});
    cmd.init_resource<Hp>(); // exists by then: kept
    cmd.init_resource<Log>();
  });
  app.update();
  // A default Hp holds 0, so reading 4 proves init_resource did not overwrite the inserted value.
  EXPECT_EQ(app.world().resource<Hp>().value, 4);
  EXPECT_TRUE(app.world().has_resource<Log>());
}

} // namespace
} // namespace engine
