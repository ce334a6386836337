// Toon shading for the model viewer: every opaque, lit mesh gets its standard material swapped, once, for a copy
// extended by the toon fragment stage (banded light and a dark outline). Only the viewer adds the plugin.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/gfx/material.hpp"
#include "engine/render/components.hpp"
#include "engine/render/custom_material.hpp"

#include <string_view>
#include <unordered_map>
#include <utility>

namespace velkrin::client {

// The material extension: no data of its own, only the fragment stage. The asset folder's "shaders/toon.wesl"
// names that stage for another renderer; ours runs the client's embedded GLSL of the same stem.
struct ToonExt {
  static constexpr std::string_view kShaderPath = "shaders/toon.wesl";
  static constexpr std::string_view kShaderFile = "toon.glsl";
  // The toon material made from a standard one: all of its settings kept as the base.
  static engine::CustomMaterial extend(const engine::StandardMaterial& base);
};

// Toon material per source material; it holds both handles, so a converted source stays loaded for the run.
struct ToonCache {
  std::unordered_map<engine::AssetId,
                     std::pair<engine::Handle<engine::StandardMaterial>, engine::Handle<engine::CustomMaterial>>>
      by_source;
};

// On a mesh entity whose material has been examined; never examined again.
struct ShadingClassified {};

struct ToonPlugin {
  void build(engine::App& app) const;
};

// In Info and Game: each unexamined mesh whose standard material has loaded is marked; an opaque lit one gets the
// toon material of its source (made once per source material).
void toonify(engine::Commands cmd, engine::Res<engine::Assets<engine::StandardMaterial>> standard,
             engine::ResMut<engine::Assets<engine::CustomMaterial>> custom, engine::ResMut<ToonCache> cache,
             engine::Query<engine::Entity, const engine::MeshMaterial3d&, engine::Without<ShadingClassified>> meshes);

} // namespace velkrin::client
