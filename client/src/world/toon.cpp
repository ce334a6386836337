/*
 * Swaps standard materials for toon ones, at most once per mesh entity. The plugin sets up the
 * custom material store and the cache before it registers toonify, which runs while the app is in
 * Info or Game. toonify sees only unmarked meshes, waits until their material has loaded, then
 * marks them and gives the opaque lit ones the material that ToonExt::extend builds from the
 * source.
 */
#include "world/toon.hpp"

#include "client_shaders.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/ecs/check.hpp"
#include "state.hpp"

#include <string>

namespace velkrin::client {

engine::CustomMaterial ToonExt::extend(const engine::StandardMaterial& base) {
  engine::CustomMaterial m;
  m.label = "ToonMaterial";
  m.fragment_source = std::string(client_shader(kShaderFile));
  m.base = base;
  m.alpha_mode = base.alpha_mode;
  m.cull = base.cull;
  return m;
}

void ToonPlugin::build(engine::App& app) const {
  engine::init_asset<engine::CustomMaterial>(app);
  app.init_resource<ToonCache>();
  app.add_systems(engine::Update, engine::sys<toonify>.run_if([](engine::State<AppState> state) {
    return state.get() == AppState::Info || state.get() == AppState::Game;
  }).in_set(NetSets::Readers));
}

void toonify(engine::Commands cmd, engine::Res<engine::Assets<engine::StandardMaterial>> standard,
             engine::ResMut<engine::Assets<engine::CustomMaterial>> custom, engine::ResMut<ToonCache> cache,
             engine::Query<engine::Entity, const engine::MeshMaterial3d&, engine::Without<ShadingClassified>> meshes) {
  for (auto [e, material] : meshes) {
    const engine::StandardMaterial* source = standard->get(material.material);
    if (source == nullptr) {
      continue; // still loading: looked at again next frame
    }
    // Marked before the test below, so unlit and translucent meshes leave the query too and keep
    // their standard material.
    cmd.entity(e).insert(ShadingClassified{});
    if (source->unlit || source->alpha_mode != engine::AlphaMode::Opaque) {
      continue;
    }
    auto& by_source = cache->by_source;
    // Keyed by the source's id: ten meshes sharing one source add a single toon material and share
    // its handle.
    auto it = by_source.find(material.material.id());
    if (it == by_source.end()) {
      engine::Handle<engine::CustomMaterial> toon = custom->add(ToonExt::extend(*source));
      ENGINE_CHECK(toon.is_valid(), "adding a material to the store always gives a handle");
      it = by_source.emplace(material.material.id(), std::pair{material.material, std::move(toon)}).first;
    }
    cmd.entity(e).remove<engine::MeshMaterial3d>().insert(engine::CustomMaterial3d{it->second.second});
  }
}

} // namespace velkrin::client
