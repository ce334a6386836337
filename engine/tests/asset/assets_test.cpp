#include "engine/asset/assets.hpp"
#include "engine/gfx/mesh.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace engine {
namespace {

TEST(Assets, WritesBumpVersions) {
  Assets<Mesh> meshes;
  auto h = meshes.add(Mesh{});
  const auto before = meshes.version(h.id());
  const auto changes = meshes.changes();
  EXPECT_EQ(meshes.get(h)->version, 0U) << "reading leaves the mesh alone";
  meshes.get_mut(h)->positions.push_back({1, 2, 3});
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
  EXPECT_EQ(stores.remove_unused(), 0U);
  outer = {};
  EXPECT_EQ(stores.remove_unused(), 2U);
  EXPECT_FALSE(stores.get<int>().contains(inner_id));
}

TEST(AssetStores, BoundStoresReceiveTheAssets) {
  Assets<int> external;
  AssetStores stores;
  stores.bind(external);
  auto h = stores.get<int>().add(5);
  EXPECT_EQ(*external.get(h), 5);
  EXPECT_EQ(stores.find<float>(), nullptr);
}

} // namespace
} // namespace engine
