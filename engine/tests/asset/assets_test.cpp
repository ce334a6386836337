/*
 * Checks how stored assets live and go: handles keep an entry, ids only name it, versions record
 * writes, and a search removes entries that no handle holds. Dropping the last handle does not
 * remove the entry by itself, so the tests drop handles first and then count what a search frees.
 * AssetStores hands out a store per type and searches across them, because a value in one store
 * can hold a handle into another.
 */
#include "engine/asset/assets.hpp"
#include "engine/gfx/mesh.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace engine {
namespace {

TEST(Assets, WritesBumpVersions) {
  Assets<Mesh> meshes;
  auto h = meshes.add(Mesh{});
  const auto before = meshes.version(h.id());
  const auto changes = meshes.changes();
  EXPECT_EQ(meshes.get(h)->version, 0U) << "reading leaves the mesh alone";
  // One get_mut moves three counters: the store's version for this id, the mesh's own version from
  // 0 to 1, and the change count of the whole store.
  meshes.get_mut(h)->positions.emplace_back(1, 2, 3);
  EXPECT_GT(meshes.version(h.id()), before);
  EXPECT_EQ(meshes.get(h)->version, 1U) << "the renderer sees the write";
  EXPECT_GT(meshes.changes(), changes);
  EXPECT_EQ(meshes.get_mut(AssetId{}), nullptr);
}

TEST(Assets, ReplacingKeepsTheIdAndTakesTheNewValue) {
  Assets<std::vector<int>> lists;
  auto h = lists.add({1, 2});
  const auto version = lists.version(h.id());
  lists.insert(h, {3, 4, 5});
  EXPECT_EQ(*lists.get(h), (std::vector<int>{3, 4, 5}));
  EXPECT_GT(lists.version(h.id()), version) << "a replacement counts as a write";
}

TEST(Assets, IdsAreNeverReused) {
  Assets<int> ints;
  AssetId first;
  {
    auto h = ints.add(1);
    first = h.id();
  }
  // The handle ended with the block. first is a plain id and does not keep the entry.
  EXPECT_EQ(ints.remove_unused(), 1U);
  auto again = ints.add(2);
  EXPECT_NE(again.id(), first);
  EXPECT_EQ(ints.get(first), nullptr);
}

TEST(Assets, UnusedEntriesGoOnlyWhenNoHandleIsLeft) {
  Assets<int> ints;
  auto kept = ints.add(1);
  ints.add(2); // handle dropped at once
  auto copy = kept;
  EXPECT_EQ(ints.remove_unused(), 1U);
  EXPECT_EQ(*ints.get(kept), 1);
  kept = {};
  EXPECT_EQ(ints.remove_unused(), 0U) << "a copy still holds it";
  copy = {};
  EXPECT_EQ(ints.remove_unused(), 1U);
  EXPECT_EQ(ints.size(), 0U);
}

struct Holder {
  Handle<int> inner;
};

TEST(AssetStores, RemovingAnOwnerFreesWhatItHeld) {
  AssetStores stores;
  auto inner = stores.get<int>().add(7);
  auto outer = stores.get<Holder>().add(Holder{inner});
  const AssetId inner_id = inner.id();
  inner = {};
  // The Holder in its own store still has a copy of the handle, so 7 stays although inner was
  // emptied.
  EXPECT_EQ(stores.remove_unused(), 0U);
  outer = {};
  // One call frees both: removing the Holder drops the last handle to 7, and the search must pick
  // that up before it returns.
  EXPECT_EQ(stores.remove_unused(), 2U);
  EXPECT_FALSE(stores.get<int>().contains(inner_id));
}

TEST(AssetStores, BoundStoresReceiveTheAssets) {
  Assets<int> external;
  AssetStores stores;
  stores.bind(external);
  auto h = stores.get<int>().add(5);
  EXPECT_EQ(*external.get(h), 5);
  // find only looks and gives null for a type without a store, whereas get creates the store when
  // needed.
  EXPECT_EQ(stores.find<float>(), nullptr);
}

// The search for unused assets is skipped while no reference was let go of since the last one; each case lets an
// asset become unused in another way after a settled search, and the next search must find exactly what went.
TEST(AssetStores, SearchesAfterDropsMissNothing) {
  struct Fixture {
    AssetStores stores;
    Handle<int> a;
    Handle<int> b;
    Handle<Holder> holder;
  };
  struct Case {
    const char* what;
    std::function<void(Fixture&)> change;
    std::size_t freed;
  };
  // Overwriting f.a with f.b frees entry 1 alone, by copy or by move, since entry 2 still has a
  // holder either way.
  const Case cases[] = {
      {"nothing", [](Fixture&) {}, 0},
      {"a handle goes out of scope", [](Fixture& f) { Handle<int> gone = std::move(f.a); }, 1},
      {"a handle is emptied", [](Fixture& f) { f.a = {}; }, 1},
      {"a handle is overwritten by a copy", [](Fixture& f) { f.a = f.b; }, 1},
      {"a handle is overwritten by a move", [](Fixture& f) { f.a = std::move(f.b); }, 1},
      {"one of two copies goes",
       [](Fixture& f) {
         // Emptying the copy lets go of a reference, but f.a still holds the entry, so a search
         // finds nothing to free.
         Handle<int> copy = f.a;
         copy = {};
       },
       0},
      {"a stored value that held the last handle is replaced",
       [](Fixture& f) { f.stores.get<Holder>().insert(f.holder, Holder{}); }, 1},
      {"an entry is stored with no handle kept", [](Fixture& f) { (void)f.stores.get<int>().add(9); }, 1},
      {"a handle is dropped on another thread",
       [](Fixture& f) { std::thread([h = std::move(f.a)]() mutable { h = {}; }).join(); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.a = f.stores.get<int>().add(1);
    f.b = f.stores.get<int>().add(2);
    // Once inner is emptied below, entry 3 is held by the stored Holder alone, so replacing that
    // Holder frees exactly this one.
    Handle<int> inner = f.stores.get<int>().add(3);
    f.holder = f.stores.get<Holder>().add(Holder{inner});
    inner = {};
    // The setup emptied a handle itself, so these two calls first use up that drop; whatever is
    // freed after the change then belongs to the case.
    EXPECT_EQ(f.stores.remove_unused_after_drops(), 0U);
    EXPECT_EQ(f.stores.remove_unused_after_drops(), 0U) << "settled";
    c.change(f);
    EXPECT_EQ(f.stores.remove_unused_after_drops(), c.freed);
    EXPECT_EQ(f.stores.remove_unused(), 0U) << "the skipping search left nothing behind";
  }
}

TEST(AssetStores, AStoreBoundAfterASearchIsSearchedToo) {
  AssetStores stores;
  auto kept = stores.get<int>().add(1);
  Assets<double> late; // its entry has no handle: unused from the start
  late.insert(std::make_shared<detail::HandleCore>(detail::HandleCore{AssetId::next()}), 3.0);
  EXPECT_EQ(stores.remove_unused_after_drops(), 0U);
  EXPECT_EQ(late.size(), 1U) << "not bound yet";
  stores.bind(late);
  // No handle was dropped since the last search, so the binding itself must cause a new one, or
  // the entry in late would stay.
  EXPECT_EQ(stores.remove_unused_after_drops(), 1U);
  EXPECT_EQ(late.size(), 0U);
  EXPECT_TRUE(stores.get<int>().contains(kept.id()));
}

} // namespace
} // namespace engine
