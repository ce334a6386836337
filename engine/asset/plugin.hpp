// The asset server in the app: AssetServer, AssetStores and the per-type Assets<T> are resources; finished loads
// reach the stores at the start of each frame (PreUpdate), and assets no handle refers to any more are freed at
// its end (Last), each announced by an AssetFreed message so mirrors such as the renderer can drop their copies.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/server.hpp"

#include <filesystem>

namespace engine {

struct AssetFreed {
  AssetId id;
};

enum class AssetSystems { Apply, Free };

struct AssetPlugin {
  std::filesystem::path root = "assets";
  unsigned worker_threads = 2;
  void build(App& app) const;
};

// Makes Assets<T> a resource (unless one exists) and routes loads of T into it. Call it before anything of type T
// is loaded; repeat calls do nothing more.
template <class T> void init_asset(App& app) {
  World& w = app.world();
  Assets<T>& store = w.has_resource<Assets<T>>() ? w.resource_mut<Assets<T>>() : w.insert_resource(Assets<T>{});
  w.init_resource<AssetStores>().bind(store);
}

void apply_loaded_assets(World& world);
void free_unused_assets(World& world);

} // namespace engine
