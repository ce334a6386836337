// A character's look on its rig: hair, brows and beard queued as skinned parts, skin and hair colours multiplied
// into the body's materials (found by material name) and into the bound hair parts. Each is done once per entity.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/gfx/material.hpp"
#include "engine/gltf/instance.hpp"
#include "engine/render/components.hpp"
#include "world/weapon/rig.hpp"

#include <array>

namespace velkrin::client {

// Markers: the look's parts are queued / the body is tinted / a bound part was examined for tinting.
struct LookCosmeticsApplied {};
struct LookTintApplied {};
struct LookPartTintApplied {};

// A new material asset: `source` with its sRGB base colour multiplied by `tint` (alpha kept).
engine::StandardMaterial tinted(const engine::StandardMaterial& source, const std::array<float, 3>& tint);

void look_cosmetics_system(
    engine::Commands commands,
    engine::Query<engine::Entity, const Look&, const GearAttach&, engine::Without<LookCosmeticsApplied>> rigs,
    engine::Query<engine::Mut<WearSet>> wear_sets);

void look_tint_system(engine::Commands commands, engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                      engine::Query<const engine::Children&> children,
                      engine::Query<const engine::GltfMaterialName&, const engine::MeshMaterial3d&> meshes,
                      engine::Query<engine::Entity, engine::With<WornOutfit>> outfits,
                      engine::Query<engine::Entity, const Look&, engine::Without<LookTintApplied>> rigs);

void look_part_tint_system(
    engine::Commands commands, engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
    engine::Query<const engine::Children&> children, engine::Query<const engine::MeshMaterial3d&> meshes,
    engine::Query<const Look&> looks,
    engine::Query<engine::Entity, const WornOutfit&, const engine::Parent&, engine::Without<LookPartTintApplied>>
        parts);

} // namespace velkrin::client
