/*
 * Applies a character's Look to its rig: hair, brow and beard stems are queued to be worn, and
 * skin and hair colours are multiplied into copies of the materials. Each of the three systems
 * puts its own marker component on what it has dealt with and skips entities that carry it; a rig
 * that is not ready stays unmarked and is tried again. The "hair/" prefix links two of them:
 * look_cosmetics_system writes it, and look_part_tint_system picks the parts to colour by it.
 */
#include "world/weapon/look.hpp"

#include "engine/log/log.hpp"

#include <string>
#include <vector>

namespace velkrin::client {
namespace {

// Colours are compared with this exactly, so just 1, 1, 1 counts as no tint.
constexpr std::array<float, 3> kUntinted{1.0F, 1.0F, 1.0F};

// Swaps the mesh's material for a tinted copy; meshes sharing the old material keep it.
bool recolour(engine::Commands& commands, engine::Assets<engine::StandardMaterial>& materials, engine::Entity mesh,
              const engine::MeshMaterial3d& current, const std::array<float, 3>& tint) {
  const engine::StandardMaterial* source = materials.get(current.material);
  if (source == nullptr) {
    return false;
  }
  // The tinted copy is complete before add runs, so source is not read after the collection may
  // have moved its contents.
  auto handle = materials.add(tinted(*source, tint));
  commands.entity(mesh).insert(engine::MeshMaterial3d{std::move(handle)});
  return true;
}

// The returned function refers to the query it was given and must not outlive it.
ChildrenOf children_of(engine::Query<const engine::Children&>& children) {
  return [&children](engine::Entity e) -> std::span<const engine::Entity> {
    auto c = children.get(e);
    return c ? c->get() : std::span<const engine::Entity>{};
  };
}

} // namespace

engine::StandardMaterial tinted(const engine::StandardMaterial& source, const std::array<float, 3>& tint) {
  engine::StandardMaterial out = source;
  const engine::Color srgb = source.base_color.to_srgb();
  // Channels are multiplied as sRGB values, not in linear light: a tint of 0.5 on 0.8 gives 0.4.
  // Alpha is carried over unchanged.
  out.base_color = engine::Color::srgb(tint[0] * srgb.r, tint[1] * srgb.g, tint[2] * srgb.b, srgb.a);
  out.version = 0;
  return out;
}

void look_cosmetics_system(
    engine::Commands commands,
    engine::Query<engine::Entity, const Look&, const GearAttach&, engine::Without<LookCosmeticsApplied>> rigs,
    engine::Query<engine::Mut<WearSet>> wear_sets) {
  for (auto [rig, look, gear] : rigs) {
    if (!gear.resolved) {
      continue;
    }
    std::vector<std::string> stems;
    for (const std::string* part : {&look.look.hair, &look.look.brows, &look.look.beard}) {
      if (!part->empty()) {
        stems.push_back("hair/" + *part);
      }
    }
    if (!stems.empty()) {
      if (auto held = wear_sets.get(rig)) {
        auto& list = (*held)->stems;
        list.insert(list.end(), stems.begin(), stems.end());
      } else {
        queue_wear_stems(commands, rig, std::move(stems));
      }
    }
    // Set even when all three names are empty, so the rig is not looked at again; while the marker
    // stays, a later change of Look queues nothing here.
    commands.entity(rig).insert(LookCosmeticsApplied{});
  }
}

void look_tint_system(engine::Commands commands, engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                      engine::Query<const engine::Children&> children,
                      engine::Query<const engine::GltfMaterialName&, const engine::MeshMaterial3d&> meshes,
                      engine::Query<engine::Entity, engine::With<WornOutfit>> outfits,
                      engine::Query<engine::Entity, const Look&, engine::Without<LookTintApplied>> rigs) {
  const ChildrenOf kids = children_of(children);
  for (auto [rig, look] : rigs) {
    const CharLook& l = look.look;
    // With nothing to tint, the rig is finished at once, without waiting for its body.
    if (l.skin == kUntinted && l.hair_color == kUntinted) {
      commands.entity(rig).insert(LookTintApplied{});
      continue;
    }
    const auto descendants = collect_descendants(rig, kids);
    if (descendants.empty()) {
      continue; // the body is not instanced yet
    }
    bool found = false;
    int count = 0;
    for (const engine::Entity e : descendants) {
      if (outfits.contains(e)) {
        continue;
      }
      auto mesh = meshes.get(e);
      if (!mesh) {
        continue;
      }
      // Set before the colour test, so a body whose named meshes need no tint still counts as
      // present and the rig gets its marker.
      found = true;
      const auto& [material_name, material] = *mesh;
      const std::array<float, 3>* tint = nullptr;
      if (material_name.name.starts_with("MI_Superhero")) {
        tint = &l.skin;
      } else if (material_name.name.starts_with("MI_Hair")) {
        tint = &l.hair_color;
      }
      if (tint == nullptr || *tint == kUntinted) {
        continue;
      }
      if (recolour(commands, *materials, e, material, *tint)) {
        ++count;
      }
    }
    if (!found) {
      continue; // no mesh carries a material name yet
    }
    if (count > 0) {
      engine::log::info("look_tint: rig {} recolored {} meshes", engine::to_string(rig), count);
    }
    commands.entity(rig).insert(LookTintApplied{});
  }
}

void look_part_tint_system(
    engine::Commands commands, engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
    engine::Query<const engine::Children&> children, engine::Query<const engine::MeshMaterial3d&> meshes,
    engine::Query<const Look&> looks,
    engine::Query<engine::Entity, const WornOutfit&, const engine::Parent&, engine::Without<LookPartTintApplied>>
        parts) {
  const ChildrenOf kids = children_of(children);
  for (auto [part, outfit, parent] : parts) {
    // Marked first, so parts that the tests below skip, such as those without a hair stem, are not
    // examined again.
    commands.entity(part).insert(LookPartTintApplied{});
    if (!outfit.stem.starts_with("hair/")) {
      continue;
    }
    auto look = looks.get(parent.get());
    if (!look || look->look.hair_color == kUntinted) {
      continue;
    }
    // No material name is tested here: meshes below the part take the hair colour whatever their
    // material, for brows and beards too.
    for (const engine::Entity e : collect_descendants(part, kids)) {
      if (auto mesh = meshes.get(e)) {
        recolour(commands, *materials, e, *mesh, look->look.hair_color);
      }
    }
  }
}

} // namespace velkrin::client
