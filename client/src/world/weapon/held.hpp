// Dressing rigs from their equipment: held items on the hand bones, rigid worn pieces on every mount of their
// slot, leather armour handed to the skinned parts, TwoHanded for staves; models replaced when an item changes and
// re-gripped from the grip tables every frame.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/name.hpp"
#include "engine/gltf/scene.hpp"
#include "engine/transform/transform.hpp"
#include "state.hpp"
#include "world/entities.hpp"
#include "world/weapon/grips.hpp"
#include "world/weapon/rig.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin::client {

// "models/items/{}.glb#Scene0" with the item name in lower case.
std::string item_scene_path(std::string_view item);
engine::Handle<engine::Scene> load_item(const engine::AssetServer& assets, std::string_view item);

// The layouts of the parent links and names at the last run: a link or name added or removed anywhere may change a
// model's grip, so every grip is worked out again then. The same for the rigs' ids, preview equipment and looks:
// every rig is compared with its equipment again then.
struct GripInputs {
  std::uint64_t parents = 0;
  std::uint64_t names = 0;
  std::array<std::uint64_t, 3> rigs{};
  bool known = false;
  std::vector<engine::Entity> pending; // rigs a steady run visits; kept for its buffer
  // For each kind of model (held, off-hand, worn), by the slot of its record: the slots of its placement, its parent
  // link and its parent's name, kept while those four storages keep their layouts, so a steady run reads each
  // model's marks straight from the tick arrays.
  struct ModelSlots {
    std::uint32_t place = 0;
    std::uint32_t link = 0;
    std::uint32_t name = 0;
  };
  struct ModelKind {
    std::vector<ModelSlots> rows;
    std::array<engine::StorageStamp, 4> stamps{};
  };
  std::array<ModelKind, 3> kinds;
};

void weapon_attach_system(
    engine::Commands commands, std::optional<engine::Res<WorldState>> world_state,
    engine::Res<engine::AssetServer> assets, engine::Res<WeaponGrip> weapon_grip, engine::Res<ShieldGrip> shield_grip,
    engine::Res<DaggerGrip> dagger_grip, engine::Res<HeldGrips> held_grips, engine::Res<WornGrips> worn_grips,
    engine::Query<const engine::Name&> names, engine::Query<const engine::Children&> children,
    engine::Query<const engine::Parent&> parents,
    engine::Query<engine::Entity, const EntityId*, const PreviewEquipment*, const Look*, engine::Mut<GearAttach>> rigs,
    engine::Query<engine::Mut<WearSet>> wear_sets,
    engine::Query<engine::Entity, engine::Ref<WeaponModel>, engine::Mut<engine::Transform>> weapons,
    engine::Query<engine::Entity, engine::Ref<OffhandModel>, engine::Mut<engine::Transform>> offhands,
    engine::Query<engine::Entity, engine::Ref<WornPiece>, engine::Mut<engine::Transform>> pieces,
    engine::Query<engine::Entity, const SkinnedPart*, const WornOutfit*, const engine::Parent&> parts,
    engine::Local<GripInputs> grip_inputs);

} // namespace velkrin::client
