// Skinned parts (leather armour, hair, brows, beards, NPC outfit pieces): stems queued in a rig's WearSet become
// part entities below the rig, whose skin joints are then rebound by name to the rig's own bones.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/name.hpp"
#include "engine/gltf/instance.hpp"
#include "engine/render/components.hpp"
#include "engine/transform/transform.hpp"
#include "equipment/slots.hpp"
#include "world/weapon/rig.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkrin::client {

// Examined frames a part may wait for its meshes or its rig's bones before it is dropped or bound degraded.
inline constexpr std::uint32_t kSkinnedPartTries = 3600;

// "head", "chest", "legs", "feet", "wrists", "hands" for the slots leather armour is made for; none otherwise.
std::optional<std::string_view> armor_slot_word(EquipSlot slot);

// "armor/leather_{slot word}_{body}" for a leather item of one of those slots; none for any other item.
std::optional<std::string> armor_stem(std::string_view item, std::string_view body);

// The slot word of an armour stem ("armor/leather_chest_m" -> "chest"); none without the prefix or a "_".
std::optional<std::string> armor_stem_slot(std::string_view stem);

// "models/{stem}.glb#Scene0".
std::string part_scene_path(std::string_view stem);

void wear_spawn_system(engine::Commands commands, engine::Res<engine::AssetServer> assets,
                       engine::Query<engine::Entity, engine::Mut<WearSet>, const GearAttach*> rigs);

void skinned_attach_system(engine::Commands commands,
                           engine::Query<engine::Entity, engine::Mut<SkinnedPart>, const engine::Parent&> parts,
                           engine::Query<const engine::Children&> children, engine::Query<const engine::Name&> names,
                           engine::Query<engine::Mut<engine::SkinnedMesh>> skinned,
                           engine::Query<engine::Entity, engine::With<engine::Mesh3d>> meshes,
                           engine::Query<const engine::GlobalTransform&> globals);

} // namespace velkrin::client
