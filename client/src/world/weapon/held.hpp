// Dressing rigs from their equipment: weapon_attach_system finds each rig's anchors, asks the dressing rules what
// changed and applies it (models removed and spawned on the anchor bones, stems handed to the skinned parts,
// TwoHanded for staves). Registered once for the game and the two menu states with preview heroes, and in the
// model viewer.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/rows.hpp"
#include "engine/gltf/scene.hpp"
#include "engine/transform/transform.hpp"
#include "state.hpp"
#include "world/entities.hpp"
#include "world/weapon/regrip.hpp"
#include "world/weapon/rig.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin::client {

// "models/items/{}.glb#Scene0" with the item name in lower case.
std::string item_scene_path(std::string_view item);
engine::Handle<engine::Scene> load_item(const engine::AssetServer& assets, std::string_view item);

// The models below rigs that a change of equipment may remove, as one system parameter.
struct ShownModels {
  engine::Query<engine::Entity, engine::With<WeaponModel>> held;
  engine::Query<engine::Entity, engine::With<OffhandModel>> offhand;
  engine::Query<engine::Entity, const WornPiece&> worn;
  engine::Query<engine::Entity, const SkinnedPart*, const WornOutfit*, const engine::Parent&> parts;
};

using DressedRigs =
    engine::Query<engine::Entity, const EntityId*, const PreviewEquipment*, const Look*, engine::Mut<GearAttach>>;

// What weapon_attach_system keeps between runs: the layout of its rigs' storages at the last run (an id, preview
// equipment or look added or removed anywhere leaves no change mark, so every rig is compared with its equipment
// again then), and the buffer of the rigs a steady run visits.
struct DressMemo {
  engine::LayoutWatch<DressedRigs> layout;
  std::vector<engine::Entity> pending;
};

// Dresses every rig: the anchor walk while it is unresolved, then, whenever its equipment or what it shows may have
// changed, the plan of the dressing rules applied through commands.
void weapon_attach_system(engine::Commands commands, std::optional<engine::Res<WorldState>> world_state,
                          engine::Res<engine::AssetServer> assets, GripTables grips,
                          engine::Query<const engine::Name&> names, engine::Query<const engine::Children&> children,
                          DressedRigs rigs, engine::Query<engine::Mut<WearSet>> wear_sets, ShownModels shown,
                          engine::Local<DressMemo> memo);

} // namespace velkrin::client

template <> struct engine::SystemParam<velkrin::client::ShownModels> {
  using Shown = velkrin::client::ShownModels;
  struct State {
    SystemParam<decltype(Shown::held)>::State held;
    SystemParam<decltype(Shown::offhand)>::State offhand;
    SystemParam<decltype(Shown::worn)>::State worn;
    SystemParam<decltype(Shown::parts)>::State parts;
  };
  static Shown fetch(State& s, World& w, SystemContext& c) {
    return {SystemParam<decltype(Shown::held)>::fetch(s.held, w, c),
            SystemParam<decltype(Shown::offhand)>::fetch(s.offhand, w, c),
            SystemParam<decltype(Shown::worn)>::fetch(s.worn, w, c),
            SystemParam<decltype(Shown::parts)>::fetch(s.parts, w, c)};
  }
};
