// Storages and the entity table grown in bulk (past the sizes where their arrays change how they grow, with and
// without room reserved first), checked after every step against a plain model of what each entity holds.
#include "engine/ecs/ecs.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace engine {
namespace {

struct A {
  int value = 0;
};
struct B {
  std::uint64_t value = 0;
  float pad[3] = {};
};
// Not copyable as bytes: kept in a vector of its own.
struct Label {
  std::string text;
};

enum class Kind {
  SpawnA,     // count entities with A
  SpawnAB,    // count entities with A and B
  SpawnLabel, // count entities with A and a Label
  AddB,       // B to every stride-th live entity (a replace where it has one)
  RemoveB,    // B from every stride-th live entity
  RemoveA,    // A from every stride-th live entity
  Despawn,    // every stride-th live entity
  ReserveAB,  // room for count entities with A and B
  ReserveA,   // room for count entities with A
};

struct Step {
  Kind kind;
  int count = 0;
  int stride = 1;
};

struct Held {
  Entity e;
  std::optional<int> a;
  std::optional<std::uint64_t> b;
  std::optional<std::string> label;
  Tick b_added = 0;
  Tick b_changed = 0;
};

class Model {
public:
  void run(const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      w_.increment_change_tick();
      const Stamps before = stamps();
      const std::vector<Entity> a_slots = slots<A>();
      const std::vector<Entity> b_slots = slots<B>();
      moved_a_ = moved_b_ = false;
      apply(steps[i]);
      check();
      const Stamps after = stamps();
      // Layouts move exactly when an owner comes or goes; otherwise every slot keeps its owner.
      EXPECT_EQ(before.a != after.a, moved_a_);
      EXPECT_EQ(before.b != after.b, moved_b_);
      if (!moved_a_) {
        EXPECT_EQ(slots<A>(), a_slots);
      }
      if (!moved_b_) {
        EXPECT_EQ(slots<B>(), b_slots);
      }
      if (::testing::Test::HasFailure()) {
        return;
      }
    }
  }

private:
  struct Stamps {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
  };
  template <class T> [[nodiscard]] std::uint64_t layout() const {
    const auto* s = w_.storage<T>();
    return s != nullptr ? s->layout_version() : 0;
  }
  [[nodiscard]] Stamps stamps() const { return {layout<A>(), layout<B>()}; }
  // Each slot's owner.
  template <class T> [[nodiscard]] std::vector<Entity> slots() const {
    const auto* s = w_.storage<T>();
    return s != nullptr ? std::vector<Entity>(s->entities().begin(), s->entities().end()) : std::vector<Entity>{};
  }

  void apply(const Step& step) {
    const Tick now = w_.change_tick();
    switch (step.kind) {
    case Kind::SpawnA:
    case Kind::SpawnAB:
    case Kind::SpawnLabel:
      for (int i = 0; i < step.count; ++i) {
        Held h;
        h.a = next_++;
        if (step.kind == Kind::SpawnA) {
          h.e = w_.spawn(A{*h.a});
        } else if (step.kind == Kind::SpawnAB) {
          h.b = static_cast<std::uint64_t>(next_++);
          h.b_added = h.b_changed = now;
          h.e = w_.spawn(A{*h.a}, B{*h.b});
          moved_b_ = true;
        } else {
          h.label = "label " + std::to_string(next_++);
          h.e = w_.spawn(A{*h.a}, Label{*h.label});
        }
        moved_a_ = true;
        held_.push_back(std::move(h));
      }
      break;
    case Kind::AddB:
      for (std::size_t i = 0; i < held_.size(); i += static_cast<std::size_t>(step.stride)) {
        Held& h = held_[i];
        if (!h.b) {
          h.b_added = now;
          moved_b_ = true;
        }
        h.b = static_cast<std::uint64_t>(next_++);
        h.b_changed = now;
        ASSERT_TRUE(w_.insert(h.e, B{*h.b}));
      }
      break;
    case Kind::RemoveB:
    case Kind::RemoveA:
      for (std::size_t i = 0; i < held_.size(); i += static_cast<std::size_t>(step.stride)) {
        Held& h = held_[i];
        if (step.kind == Kind::RemoveB) {
          EXPECT_EQ(w_.remove<B>(h.e), h.b.has_value());
          moved_b_ = moved_b_ || h.b.has_value();
          h.b.reset();
        } else {
          EXPECT_EQ(w_.remove<A>(h.e), h.a.has_value());
          moved_a_ = moved_a_ || h.a.has_value();
          h.a.reset();
        }
      }
      break;
    case Kind::Despawn: {
      std::vector<Held> kept;
      for (std::size_t i = 0; i < held_.size(); ++i) {
        if (i % static_cast<std::size_t>(step.stride) == 0) {
          EXPECT_TRUE(w_.despawn(held_[i].e));
          moved_a_ = moved_a_ || held_[i].a.has_value();
          moved_b_ = moved_b_ || held_[i].b.has_value();
          gone_.push_back(held_[i].e);
        } else {
          kept.push_back(std::move(held_[i]));
        }
      }
      held_ = std::move(kept);
      break;
    }
    case Kind::ReserveAB:
      w_.reserve<A, B>(static_cast<std::size_t>(step.count));
      break;
    case Kind::ReserveA:
      w_.reserve<A>(static_cast<std::size_t>(step.count));
      break;
    }
  }

  void check() {
    ASSERT_EQ(w_.entity_count(), held_.size());
    std::size_t with_a = 0;
    std::map<Entity, const Held*> both;
    std::set<Entity> live;
    for (const Held& h : held_) {
      live.insert(h.e);
      ASSERT_TRUE(w_.is_alive(h.e)) << to_string(h.e);
      const A* a = w_.get<A>(h.e);
      ASSERT_EQ(a != nullptr, h.a.has_value()) << to_string(h.e);
      if (a != nullptr) {
        ASSERT_EQ(a->value, *h.a);
        ++with_a;
      }
      const B* b = w_.get<B>(h.e);
      ASSERT_EQ(b != nullptr, h.b.has_value()) << to_string(h.e);
      if (b != nullptr) {
        ASSERT_EQ(b->value, *h.b);
        const ComponentTicks t = *w_.component_ticks<B>(h.e);
        ASSERT_EQ(t.added, h.b_added);
        ASSERT_EQ(t.changed, h.b_changed);
      }
      const auto* l = w_.get<Label>(h.e);
      ASSERT_EQ(l != nullptr, h.label.has_value());
      if (l != nullptr) {
        ASSERT_EQ(l->text, *h.label);
      }
      if (h.a && h.b) {
        both[h.e] = &h;
      }
    }
    for (const Entity e : gone_) {
      ASSERT_FALSE(w_.is_alive(e));
      ASSERT_EQ(w_.get<A>(e), nullptr);
      // A freed index names nobody until it is spawned again.
      const Entity now = w_.entities().at_index(e.index);
      ASSERT_TRUE(now.is_null() || live.contains(now)) << to_string(e) << " " << to_string(now);
    }
    if (const auto* s = w_.storage<A>()) {
      ASSERT_EQ(s->size(), with_a);
    }
    std::size_t seen = 0;
    for (auto [e, a, b] : w_.query<Entity, const A&, const B&>()) {
      const auto it = both.find(e);
      ASSERT_NE(it, both.end()) << to_string(e);
      ASSERT_EQ(a.value, *it->second->a);
      ASSERT_EQ(b.value, *it->second->b);
      ++seen;
    }
    ASSERT_EQ(seen, both.size());
    // Every live entity once in the whole-world list.
    std::size_t listed = 0;
    for (const Entity e : w_.entities().alive()) {
      ASSERT_TRUE(w_.is_alive(e));
      ++listed;
    }
    ASSERT_EQ(listed, held_.size());
  }

  World w_;
  std::vector<Held> held_;
  std::vector<Entity> gone_;
  int next_ = 1;
  bool moved_a_ = false;
  bool moved_b_ = false;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(StorageGrowth, BulkSequencesMatchAPlainModel) {
  const std::vector<Case> cases = {
      {"small",
       {{Kind::SpawnAB, 10}, {Kind::AddB, 0, 3}, {Kind::RemoveB, 0, 2}, {Kind::Despawn, 0, 4}, {Kind::Despawn, 0, 1}}},
      // Past the size where an array leaves the heap, with indices reused after despawns.
      {"mixed",
       {{Kind::SpawnA, 5000},
        {Kind::AddB, 0, 2},
        {Kind::RemoveB, 0, 3},
        {Kind::Despawn, 0, 5},
        {Kind::SpawnAB, 3000},
        {Kind::AddB, 0, 7},
        {Kind::RemoveA, 0, 4},
        {Kind::SpawnLabel, 2500},
        {Kind::Despawn, 0, 2}}},
      // Room reserved first: reserving moves no slot; spawning past the reserve, and into freed indices, still works.
      {"reserved",
       {{Kind::ReserveAB, 20000},
        {Kind::SpawnAB, 20000},
        {Kind::SpawnAB, 100},
        {Kind::ReserveA, 50},
        {Kind::Despawn, 0, 3},
        {Kind::ReserveAB, 10000},
        {Kind::SpawnAB, 10000},
        {Kind::AddB, 0, 5}}},
      {"reserve while holding", {{Kind::SpawnA, 300}, {Kind::ReserveAB, 200000}, {Kind::AddB, 0, 2}}},
      // Past the first address space a mapping takes, so it moves while holding values.
      {"large",
       {{Kind::SpawnAB, 150000},
        {Kind::RemoveA, 0, 2},
        {Kind::Despawn, 0, 3},
        {Kind::SpawnA, 40000},
        {Kind::AddB, 0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    m.run(c.steps);
  }
}

// The arrays themselves: contents survive every kind of growth (heap to heap, heap to mapping, mapping to a larger
// one), whether the room came from growing entry by entry, filling, or reserving.
TEST(DenseArray, KeepsItsContentsThroughEveryGrowth) {
  struct Grow {
    const char* name;
    std::size_t reserve_first;
    std::size_t pushes;
    std::size_t fill_to;
  };
  const std::vector<Grow> cases = {
      {"few", 0, 5, 0},
      {"past the heap", 0, 2 * detail::kMapBytes / sizeof(std::uint64_t), 0},
      {"past a mapping's first room", 0, 200000, 0},
      {"reserved exactly", 70000, 70000, 0},
      {"reserved then past it", 1000, 300000, 0},
      {"filled past pushes", 0, 100, 50000},
      {"filled then pushed", 0, 0, 40000},
  };
  for (const Grow& g : cases) {
    SCOPED_TRACE(g.name);
    DenseArray<std::uint64_t> a;
    a.reserve(g.reserve_first);
    EXPECT_GE(a.capacity(), g.reserve_first);
    EXPECT_TRUE(a.empty());
    for (std::size_t i = 0; i < g.pushes; ++i) {
      a.push_back(i * 3 + 1);
    }
    if (g.fill_to > 0) {
      a.grow_filled(g.fill_to, 7);
      ASSERT_GE(a.size(), g.fill_to);
    }
    const std::size_t filled = a.size();
    for (std::size_t i = 0; i < 10; ++i) {
      a.push_back(5);
    }
    ASSERT_EQ(a.size(), filled + 10);
    const auto want = [&](std::size_t i) -> std::uint64_t { return i < g.pushes ? i * 3 + 1 : (i < filled ? 7 : 5); };
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i], want(i)) << i;
    }
    DenseArray<std::uint64_t> moved = std::move(a);
    EXPECT_EQ(moved.size(), filled + 10);
    EXPECT_EQ(moved.back(), 5u);
    moved.resize(3, 0);
    EXPECT_EQ(moved.size(), 3u);
    EXPECT_EQ(moved[2], want(2));
  }
}

} // namespace
} // namespace engine
