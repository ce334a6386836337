/*
 * Checks change detection at the level of storage rows: the tick scans, rows kept between runs in
 * a RowCache, and writes through a Column. One system, keep_rows, does the work under test and
 * leaves its findings in a Report resource, which the tests compare with a direct lookup in the
 * storages or with a Changed filter. A first run reports everything as changed, so tests let the
 * app settle for some updates before making the change they want to observe.
 */
#include "engine/app/app.hpp"
#include "engine/ecs/rows.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <vector>

namespace engine {
namespace {

struct Hp {
  int value = 0;
  bool operator==(const Hp&) const = default;
};
struct Armor {
  int value = 0;
};
struct Other {};

TEST(Ticks, ScansFindExactlyTheNewerTicks) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(11);
  // Lengths 0 to 39 cover empty input and lengths that are not multiples of eight.
  for (std::size_t n = 0; n < 40; ++n) {
    for (int round = 0; round < 20; ++round) {
      std::vector<Tick> ticks(n);
      for (Tick& t : ticks) {
        // Ticks and the threshold both come from 1 to 12, so equal values are common. An equal
        // tick is not newer and must not be reported.
        t = 1 + random() % 12;
      }
      const Tick since = 1 + random() % 12;
      std::vector<std::size_t> expected;
      for (std::size_t i = 0; i < n; ++i) {
        if (ticks[i] > since) {
          expected.push_back(i);
        }
      }
      std::vector<std::size_t> found;
      for_each_newer(ticks, since, [&](std::size_t i) { found.push_back(i); });
      EXPECT_EQ(found, expected) << n << " ticks after " << since;
      EXPECT_EQ(any_newer(ticks, since), !expected.empty());
    }
  }
}

// The world of the row tests: entities with Hp, some with Armor, one system that keeps its rows and checks them.
struct RowsWorld {
  App app;
  // Handles in spawn order: hp[i] owns Hp{i}, and sits in row i until an owner is removed.
  std::vector<Entity> hp;
  RowsWorld() {
    for (int i = 0; i < 20; ++i) {
      const Entity e = app.world().spawn(Hp{i});
      // Seven of the twenty get Armor: 0, 3, 6 and so on to 18. The same entity therefore has
      // different row numbers in the two storages.
      if (i % 3 == 0) {
        app.world().insert(e, Armor{i});
      }
      hp.push_back(e);
    }
  }
};

using Hurt = Query<Entity, const Hp&, const Armor*>;
// Holds row numbers, not values, so a row stays correct while values are written but goes stale
// once an owner joins or leaves either storage.
struct HurtRow {
  Entity entity;
  std::uint32_t hp = 0;
  std::uint32_t armor = 0; // kNone without Armor
};
struct Report {
  std::set<Entity> changed;       // by the column's changed rows
  std::set<Entity> changed_fresh; // by a query with a change filter
  bool any_changed = false;
  bool rebuilt = false;
  std::uint32_t moved = 0;
  std::vector<HurtRow> rows;
};

// Finds changed rows in two independent ways in the same run, through the column and through the
// filtered query, so both measure from the same previous run and must agree.
void keep_rows(Hurt q, Query<Entity, Changed<Hp>> fresh, Local<RowCache<Hurt, HurtRow>> cache, ResMut<Report> report) {
  const Column<Hp, false> hps = q.column<Hp>();
  const Column<Armor, false> armor = q.column<Armor>();
  // Only the callback sets this, so clearing it first leaves 0 on a run that keeps its rows.
  report->moved = 0;
  report->rows = cache->get(q, [&](std::vector<HurtRow>& rows, TermSet<Hurt> moved) {
    report->moved = moved.bits();
    // The rows are made from scratch, so nothing from an earlier layout may remain in the vector.
    rows.clear();
    for (std::uint32_t r = 0; r < hps.size(); ++r) {
      const Entity e = hps.owner(r);
      rows.push_back({e, r, armor.find_row(e)});
    }
  });
  report->rebuilt = cache->rebuilt();
  report->changed.clear();
  hps.for_each_changed([&](std::uint32_t r) { report->changed.insert(hps.owner(r)); });
  report->any_changed = hps.any_changed();
  report->changed_fresh.clear();
  for (Entity e : fresh) {
    report->changed_fresh.insert(e);
  }
}

// Kept rows against the storages as they are; changed rows against a change-filtered query. Each case changes the
// world after settled frames; whether the rows are made again says whether a storage of the query moved.
TEST(Rows, KeptRowsAndChangedRowsMatchAFreshLookupAfterEveryChange) {
  struct Case {
    const char* what;
    std::function<void(World&, const std::vector<Entity>&)> change;
    bool moves; // a storage of the query changes its layout
  };
  const Case cases[] = {
      {"nothing changes", [](World&, const std::vector<Entity>&) {}, false},
      {"a value is written", [](World& w, const std::vector<Entity>& e) { w.get_mut<Hp>(e[8])->value = 99; }, false},
      {"values at the ends of blocks of eight are written",
       [](World& w, const std::vector<Entity>& e) {
         // With 20 rows the blocks are 0 to 7, 8 to 15 and a partial one from 16 to 19; these are
         // the first and last row of each.
         for (int i : {0, 7, 8, 15, 16, 19}) {
           w.get_mut<Hp>(e[static_cast<std::size_t>(i)])->value += 1;
         }
       },
       false},
      {"a value is replaced", [](World& w, const std::vector<Entity>& e) { w.insert(e[3], Hp{-3}); }, false},
      {"an owner is added", [](World& w, const std::vector<Entity>&) { w.spawn(Hp{50}); }, true},
      {"an optional term is added", [](World& w, const std::vector<Entity>& e) { w.insert(e[1], Armor{1}); }, true},
      {"an optional term is removed", [](World& w, const std::vector<Entity>& e) { w.remove<Armor>(e[3]); }, true},
      {"an optional value is written",
       [](World& w, const std::vector<Entity>& e) { w.get_mut<Armor>(e[0])->value = 5; }, false},
      {"an owner is despawned", [](World& w, const std::vector<Entity>& e) { w.despawn(e[2]); }, true},
      {"an owner is despawned and its index reused",
       [](World& w, const std::vector<Entity>& e) {
         // The new entity may share the index of the old one but not its generation, so a kept row
         // holding the old handle would fail the comparison in check.
         w.despawn(e[5]);
         w.spawn(Hp{55}, Armor{55});
       },
       true},
      {"an owner loses its value and the last owner takes its row",
       [](World& w, const std::vector<Entity>& e) { w.remove<Hp>(e[0]); }, true},
      {"an unrelated storage moves", [](World& w, const std::vector<Entity>& e) { w.insert(e[4], Other{}); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RowsWorld rw;
    App& app = rw.app;
    app.init_resource<Report>();
    app.add_systems(Update, keep_rows);
    // Runs one frame, then compares the report with the storages as they stand. It reads the
    // storages after the update because a change may have moved rows.
    auto check = [&](const char* when) {
      SCOPED_TRACE(when);
      app.update();
      World& w = app.world();
      const auto& r = w.resource<Report>();
      EXPECT_EQ(r.changed, r.changed_fresh);
      EXPECT_EQ(r.any_changed, !r.changed_fresh.empty());
      // RowsWorld has already stored both components, so neither pointer is null, even after a
      // case removes one owner.
      const Storage<Hp>& hps = *w.storage<Hp>();
      const Storage<Armor>& armor = *w.storage<Armor>();
      ASSERT_EQ(r.rows.size(), hps.size());
      for (const HurtRow& row : r.rows) {
        EXPECT_EQ(hps.entities()[row.hp], row.entity);
        EXPECT_EQ(row.armor, armor.contains(row.entity) ? armor.slot(row.entity) : StorageBase::kNone);
      }
    };
    // The first frame makes the rows and sees every one as changed; the second must keep them,
    // which is asserted right after the loop.
    for (int settle = 0; settle < 2; ++settle) {
      check("settling");
    }
    EXPECT_FALSE(app.world().resource<Report>().rebuilt);
    c.change(app.world(), rw.hp);
    check("the frame of the change");
    const auto& r = app.world().resource<Report>();
    // Rows are made again only for a layout change. A plain value write has to show up in the
    // changed set while the kept rows stay.
    EXPECT_EQ(r.rebuilt, c.moves);
    if (c.moves) {
      EXPECT_NE(r.moved, 0U);
      // Bits follow the order of the query's terms: Entity is bit 0, Hp bit 1 and Armor bit 2.
      // Entity has no storage to move, so its bit must be clear here.
      EXPECT_EQ((r.moved & ~0b110U), 0U) << "only the Hp and Armor terms name storages";
    }
    check("the frame after");
    EXPECT_FALSE(app.world().resource<Report>().rebuilt);
    // The change was reported one frame earlier and must not be reported again.
    EXPECT_TRUE(app.world().resource<Report>().changed.empty());
  }
}

TEST(Rows, TheFirstRunMakesTheRowsWithEveryTermMovedAndSeesEveryRowChanged) {
  RowsWorld rw;
  rw.app.init_resource<Report>();
  rw.app.add_systems(Update, keep_rows);
  rw.app.update();
  const auto& r = rw.app.world().resource<Report>();
  EXPECT_TRUE(r.rebuilt);
  // All three bits are set, including the one for Entity, because there is no earlier run to
  // compare with.
  EXPECT_EQ(r.moved, 0b111U);
  EXPECT_EQ(r.changed.size(), rw.hp.size());
}

// A write through a writable column marks exactly its row, so a later reader's change filter sees those and no
// other; set_if_neq marks only a different value.
TEST(Rows, WritesThroughAColumnMarkTheirRowsOnly) {
  struct Case {
    const char* what;
    std::vector<int> write;   // values written by index of the Hp storage
    std::vector<int> same;    // values set to what they hold already, through set_if_neq
    std::vector<int> differs; // values set to a new value through set_if_neq
  };
  const Case cases[] = {
      {"no write", {}, {}, {}},
      {"one write", {4}, {}, {}},
      {"writes across blocks of eight", {0, 7, 8, 19}, {}, {}},
      {"set_if_neq with equal values", {}, {1, 2, 3}, {}},
      {"set_if_neq with new values", {}, {}, {5, 9}},
      {"all three", {1}, {2}, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RowsWorld rw;
    App& app = rw.app;
    app.init_resource<Report>();
    // The system lambda captures nothing, so the case and its switch reach it through this
    // resource.
    struct Plan {
      Case c;
      bool on = false;
    };
    app.insert_resource(Plan{c});
    app.add_systems(Update, [](Query<Mut<Hp>> q, ResMut<Plan> plan) {
      if (!std::as_const(plan)->on) {
        return;
      }
      const Column<Hp, true> hps = q.column<Hp>();
      for (int i : plan->c.write) {
        hps.write(static_cast<std::uint32_t>(i)).value += 100;
      }
      for (int i : plan->c.same) {
        // Hands each row the value it already holds, which must return false and leave the row
        // unmarked.
        EXPECT_FALSE(hps.set_if_neq(static_cast<std::uint32_t>(i), hps[static_cast<std::uint32_t>(i)]));
      }
      for (int i : plan->c.differs) {
        // Row i still holds i here, so -i differs for any index but 0: row 5 goes from 5 to -5. A
        // case listing 0 would set an equal value and fail.
        EXPECT_TRUE(hps.set_if_neq(static_cast<std::uint32_t>(i), Hp{-i}));
      }
    });
    // The expected sets require keep_rows to see the writes within the same update, so it has to
    // run after the writing system.
    app.add_systems(Update, keep_rows);
    // Two updates with the switch off get past the first run, where every row counts as changed.
    // The third then reports the planned writes alone.
    app.update();
    app.update();
    app.world().resource_mut<Plan>().on = true;
    app.update();
    std::set<Entity> expected;
    // The rows in same are left out, since setting an equal value must mark nothing.
    for (const std::vector<int>* marks : {&c.write, &c.differs}) {
      for (int i : *marks) {
        expected.insert(app.world().storage<Hp>()->entities()[static_cast<std::size_t>(i)]);
      }
    }
    EXPECT_EQ(app.world().resource<Report>().changed_fresh, expected);
    EXPECT_EQ(app.world().resource<Report>().changed, expected);
  }
}

} // namespace
} // namespace engine
