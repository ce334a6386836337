/*
 * Sets up the asset resources and schedules the two systems that move finished loads into the
 * stores and free assets no longer referenced.
 */
#include "engine/asset/plugin.hpp"

#include "engine/gfx/image.hpp"

namespace engine {

void AssetPlugin::build(App& app) const {
  app.insert_resource(AssetServer(AssetServerSettings{root, worker_threads}));
  app.init_resource<AssetStores>();
  app.add_message<AssetFreed>();
  init_asset<Image>(app);
  app.add_systems(PreUpdate, system(apply_loaded_assets, "apply_loaded_assets").in_set(AssetSystems::Apply));
  app.add_systems(Last, system(free_unused_assets, "free_unused_assets").in_set(AssetSystems::Free));
}

void apply_loaded_assets(World& world) {
  auto* server = world.get_resource_mut<AssetServer>();
  auto* stores = world.get_resource_mut<AssetStores>();
  // With either resource missing, finished loads simply stay queued in the server.
  if (server != nullptr && stores != nullptr) {
    server->apply(*stores);
  }
}

void free_unused_assets(World& world) {
  auto* stores = world.get_resource_mut<AssetStores>();
  if (stores == nullptr) {
    return;
  }
  std::vector<AssetId> freed;
  stores->remove_unused_after_drops(&freed);
  // The removal has already happened here; without the message type registered it just goes
  // unannounced.
  if (!freed.empty() && world.has_resource<Messages<AssetFreed>>()) {
    for (AssetId id : freed) {
      world.write_message(AssetFreed{id});
    }
  }
}

} // namespace engine
