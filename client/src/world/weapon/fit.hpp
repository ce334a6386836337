// Armour fit: the vertices of bound leather armour meshes rewritten from their source data by the stem's fit
// (inflate along normals, scale, rotate about the mesh's centre, offset), whenever the fit in force differs from
// the one last written. Boots are fitted per foot half, the lower-x half mirrored.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/gfx/mesh.hpp"
#include "engine/render/components.hpp"
#include "world/weapon/armor_tweak.hpp"
#include "world/weapon/rig.hpp"

#include <glm/glm.hpp>
#include <unordered_map>
#include <vector>

namespace velkrin::client {

// Vertex data of a mesh as the fitting first read it.
struct ArmorSource {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
};

// Source data by mesh asset; entries are never dropped or refreshed.
struct ArmorOriginals {
  std::unordered_map<engine::AssetId, ArmorSource> by_mesh;
};

// The fit last written into each mesh asset.
struct ArmorApplied {
  std::unordered_map<engine::AssetId, ArmorTweak> by_mesh;
};

// The fitted positions and normals of one mesh; `split` fits the halves below and from the centre's x apart.
ArmorSource fit_mesh(const ArmorSource& source, const ArmorTweak& tweak, bool split);

void armor_tweak_system(engine::ResMut<engine::Assets<engine::Mesh>> meshes, engine::Res<ArmorTweaks> tweaks,
                        engine::ResMut<ArmorOriginals> originals, engine::ResMut<ArmorApplied> applied,
                        engine::Query<engine::Entity, const WornOutfit&, engine::With<engine::Children>> parts,
                        engine::Query<const engine::Children&> children,
                        engine::Query<const engine::Mesh3d&> mesh_entities);

} // namespace velkrin::client
