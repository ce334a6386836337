/*
 * Builds small worlds and checks which entities a query yields and what its items refer to. Data
 * terms decide what an item holds, while With and Without only narrow the match. A pointer term is
 * optional and gives null where the component is missing. Queries are also kept across changes to
 * the world, and must answer for its present state.
 */
#include "engine/ecs/ecs.hpp"

#include <gtest/gtest.h>
#include <set>

namespace engine {
namespace {

struct Pos {
  int x = 0;
};
struct Vel {
  int x = 0;
  bool operator==(const Vel&) const = default;
};
struct Enemy {};
struct Dead {};

TEST(Query, FiltersAndOptionalTerms) {
  World w;
  const Entity a = w.spawn(Pos{1}, Vel{1}, Enemy{});
  const Entity b = w.spawn(Pos{2}, Enemy{}, Dead{});
  const Entity c = w.spawn(Pos{3}, Vel{3});
  w.spawn(Vel{4});

  std::set<int> seen;
  // Only a passes: b is Dead, c is no Enemy, and the fourth entity has no Pos.
  for (auto [e, p] : w.query<Entity, const Pos&, With<Enemy>, Without<Dead>>()) {
    EXPECT_EQ(e, a);
    seen.insert(p.x);
  }
  EXPECT_EQ(seen, std::set<int>{1});

  int with_vel = 0, without_vel = 0;
  // These are sums of x, not counts: a and c give 1 + 3 = 4 with Vel, b gives 2 without.
  for (auto [p, v] : w.query<const Pos&, const Vel*>()) {
    (v != nullptr ? with_vel : without_vel) += p.x;
  }
  EXPECT_EQ(with_vel, 4);
  EXPECT_EQ(without_vel, 2);

  auto q = w.query<const Pos&, const Vel&>();
  EXPECT_EQ(q.count(), 2u);
  EXPECT_EQ(std::get<1>(*q.get(c)).x, 3);
  EXPECT_FALSE(q.get(b));
  // Two entities match, and single() yields an item only for exactly one.
  EXPECT_FALSE(q.single());
  EXPECT_EQ((w.query<const Pos&, With<Dead>>().single()->x), 2); // one data term: the item itself
  w.despawn(c);
  EXPECT_FALSE(q.get(c));
}

TEST(Query, TermsWithNoStorageYetMatchNothingOrEverything) {
  World w;
  w.spawn(Pos{1});
  EXPECT_EQ((w.query<const Pos&, With<Dead>>().count()), 0u);
  EXPECT_EQ((w.query<const Pos&, Without<Dead>>().count()), 1u);
  EXPECT_EQ(w.query<Entity>().count(), 1u);
}

TEST(Query, WritesThroughReferenceAndMut) {
  World w;
  const Entity e = w.spawn(Pos{1}, Vel{2});
  for (auto [p, v] : w.query<Pos&, const Vel&>())
    p.x += v.x;
  EXPECT_EQ(w.get<Pos>(e)->x, 3);
  for (auto m : w.query<Mut<Vel>>())
    m.set_if_neq(Vel{2}); // equal: no write
  EXPECT_EQ(w.get<Vel>(e)->x, 2);
}

TEST(Query, IteratesEveryMatchWhateverTheInsertionOrder) {
  World w;
  std::vector<Entity> both;
  for (int i = 0; i < 50; ++i) {
    const Entity e = w.spawn(Pos{i});
    if (i % 3 == 0) {
      w.insert(e, Vel{i});
      both.push_back(e);
    }
  }
  // Handles are rebuilt by hand, which works because a new world hands out indices 0 to 49 in
  // spawn order, each at generation 0.
  for (int i = 0; i < 50; i += 7)
    w.despawn(Entity{static_cast<std::uint32_t>(i), 0});
  int n = 0;
  for (auto [e, p, v] : w.query<Entity, const Pos&, const Vel&>()) {
    EXPECT_EQ(p.x, v.x);
    EXPECT_EQ(static_cast<int>(e.index), p.x);
    ++n;
  }
  // Vel went to the 17 multiples of 3 below 50. Despawning the multiples of 7 takes 0, 21 and 42
  // from them, leaving 14.
  int expected = 0;
  for (int i = 0; i < 50; i += 3)
    expected += (i % 7 != 0) ? 1 : 0;
  EXPECT_EQ(n, expected);
}

} // namespace
} // namespace engine
