/*
 * Checks the World's entities, components, resources and parent links through what its calls
 * return. Each test builds its own World, so nothing carries over between tests. Within a test the
 * steps run in order, and later checks rest on the entities, freed indices and moved slots that
 * earlier steps left behind. Stale handles are used on purpose after a despawn, to show that such
 * calls report failure and leave the index's new owner untouched.
 */
#include "engine/ecs/ecs.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace engine {
namespace {

struct Hp {
  int value = 0;
};
struct Tag {};

TEST(World, DespawnedHandleNeverNamesTheEntityThatReusesItsIndex) {
  World w;
  const Entity a = w.spawn(Hp{1});
  ASSERT_TRUE(w.despawn(a));
  const Entity b = w.spawn(Hp{2});
  // The index has to be reused for the rest to mean anything: with equal indices, the generation
  // is all that tells the old handle from the new one.
  EXPECT_EQ(b.index, a.index);
  EXPECT_NE(b.generation, a.generation);
  EXPECT_FALSE(w.is_alive(a));
  EXPECT_TRUE(w.is_alive(b));
  EXPECT_EQ(w.get<Hp>(a), nullptr);
  // `b` now sits at the index `a` names, so a lookup by index alone would put the Tag on `b`; the
  // next line checks that it did not.
  EXPECT_FALSE(w.insert(a, Tag{}));
  EXPECT_FALSE(w.has<Tag>(b));
  EXPECT_FALSE(w.despawn(a));
  EXPECT_EQ(w.get<Hp>(b)->value, 2);
  EXPECT_EQ(w.entity_count(), 1u);
}

TEST(World, ComponentsInsertReplaceRemoveTake) {
  World w;
  const Entity e = w.spawn(Hp{1}, Tag{});
  // A second owner of Hp, so that taking the value of `e` below leaves another slot to move.
  const Entity other = w.spawn(Hp{9});
  w.insert(e, Hp{5});
  EXPECT_EQ(w.get<Hp>(e)->value, 5);
  EXPECT_TRUE(w.remove<Tag>(e));
  EXPECT_FALSE(w.remove<Tag>(e));
  EXPECT_EQ(w.take<Hp>(e)->value, 5);
  EXPECT_FALSE(w.has<Hp>(e));
  // The slot moved by the swap-removal still belongs to `other`.
  EXPECT_EQ(w.get<Hp>(other)->value, 9);
  EXPECT_TRUE(w.is_alive(e));
}

// Slot caches trust the layout version: every change that can move a slot or its owner must advance it, and
// writes that move nothing must not (a steady frame would rebuild its caches).
TEST(World, LayoutVersionAdvancesExactlyWhenSlotsCanMove) {
  World w;
  const Entity a = w.spawn(Hp{1});
  const Entity b = w.spawn(Hp{2});
  const Entity parent = w.spawn(Tag{});
  struct Case {
    const char* what;
    std::function<void()> change;
    bool advances;
  };
  // The cases share one world and depend on their order: `parent` must gain an Hp before it can
  // lose it, and despawning `a` frees the index that the last spawn reuses.
  const Case cases[] = {
      {"a value is replaced", [&] { w.insert(a, Hp{3}); }, false},
      {"a value is written", [&] { w.get_mut<Hp>(a)->value = 4; }, false},
      {"a new owner is inserted", [&] { w.insert(parent, Hp{0}); }, true},
      {"a value is removed", [&] { w.remove<Hp>(parent); }, true},
      {"a value is taken", [&] { w.take<Hp>(b); }, true},
      {"an owner is despawned", [&] { w.despawn(a); }, true},
      {"a spawn reuses a freed index", [&] { w.spawn(Hp{7}); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t before = w.storage<Hp>()->layout_version();
    c.change();
    EXPECT_EQ(w.storage<Hp>()->layout_version() != before, c.advances);
  }
  // Reparenting drops and re-adds the parent link, so a cache of the hierarchy sees it.
  const Entity child = w.spawn(Tag{});
  w.add_child(parent, child);
  const Entity other = w.spawn(Tag{});
  // Read once `child` already has a parent, so that only the move to `other` can account for a
  // difference.
  const std::uint64_t before = w.storage<Parent>()->layout_version();
  w.add_child(other, child);
  EXPECT_NE(w.storage<Parent>()->layout_version(), before);
}

TEST(World, ResourcesInitKeepsAndInsertReplaces) {
  World w;
  EXPECT_EQ(w.get_resource<Hp>(), nullptr);
  w.init_resource<Hp>().value = 3;
  // A second init must find the existing resource; a fresh Hp would bring the value back to 0.
  w.init_resource<Hp>();
  EXPECT_EQ(w.resource<Hp>().value, 3);
  w.insert_resource(Hp{7});
  EXPECT_EQ(w.resource<Hp>().value, 7);
  EXPECT_TRUE(w.remove_resource<Hp>());
  EXPECT_FALSE(w.has_resource<Hp>());
}

TEST(World, ChildrenKeepOrderAndMoveBetweenParents) {
  World w;
  const Entity p = w.spawn();
  const Entity q = w.spawn();
  const Entity a = w.spawn(), b = w.spawn(), c = w.spawn();
  w.add_child(p, a);
  w.add_child(p, c);
  w.insert_child(p, 1, b);
  ASSERT_EQ(w.children_of(p).size(), 3u);
  EXPECT_EQ(w.children_of(p)[0], a);
  EXPECT_EQ(w.children_of(p)[1], b);
  EXPECT_EQ(w.children_of(p)[2], c);
  w.add_child(q, b);
  EXPECT_EQ(w.parent_of(b), q);
  EXPECT_EQ(w.children_of(p).size(), 2u);
  w.remove_parent(a);
  w.remove_parent(c);
  // `b` went to `q` earlier, so removing `a` and `c` takes the last children, and the emptied
  // Children component must go with them.
  EXPECT_FALSE(w.has<Children>(p));
  EXPECT_TRUE(w.parent_of(a).is_null());
}

TEST(World, DespawnTakesTheSubtreeAndUnlinksFromTheParent) {
  World w;
  const Entity root = w.spawn();
  const Entity mid = w.spawn(Hp{1});
  const Entity leaf = w.spawn(Hp{2});
  const Entity sibling = w.spawn();
  w.add_child(root, mid);
  w.add_child(mid, leaf);
  w.add_child(root, sibling);
  EXPECT_TRUE(w.despawn(mid));
  EXPECT_FALSE(w.is_alive(leaf));
  ASSERT_EQ(w.children_of(root).size(), 1u);
  EXPECT_EQ(w.children_of(root)[0], sibling);
  w.despawn_descendants(root);
  EXPECT_FALSE(w.is_alive(sibling));
  EXPECT_TRUE(w.is_alive(root));
  EXPECT_EQ(w.entity_count(), 1u);
}

TEST(WorldDeathTest, MakingAnEntityItsOwnAncestorIsAProgrammingError) {
  World w;
  const Entity a = w.spawn();
  const Entity b = w.spawn();
  w.add_child(a, b);
  // `a` is already the parent of `b`, so this link would close the loop a, b, a.
  EXPECT_DEATH(w.add_child(b, a), "child of itself");
}

TEST(Entity, PrintsIndexAndGeneration) {
  EXPECT_EQ(to_string(Entity{12, 3}), "12v3");
  EXPECT_EQ(to_string(Entity::null()), "null");
}

} // namespace
} // namespace engine
