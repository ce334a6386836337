// The components by which the equipment systems dress a character rig (an entity with GearAttach whose
// descendants hold a body's bones; the world's entities declare the ones spawners hand them).
#pragma once

#include "engine/ecs/commands.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/world.hpp"
#include "proto/common.hpp"
#include "proto/world.hpp"
#include "world/entities.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace velkrin::client {

// The equipment shown on a preview rig (slot key -> item name), in place of the world record; an empty map
// means nothing is worn.
struct PreviewEquipment {
  EquipmentMap equipment;
};

// The model of the main-hand item, a child of the "hand_r" bone; its shaft runs along local +Y.
struct WeaponModel {
  std::string model; // item name
};

// The model of the off-hand item, a child of the "hand_l" bone.
struct OffhandModel {
  std::string model;
  bool shield = false; // the item's hand kind is Shield
};

// One copy of a rigid worn item on one mount row (below 16), a child of that row's bone.
struct WornPiece {
  std::string model;
  std::uint32_t mount = 0;
  bool pruned = false; // cut down to its side (copies on Whole rows start pruned)
};

// A skinned part entity (a child of its rig) waiting to be bound to the rig's bones.
struct SkinnedPart {
  std::string stem;
  std::uint32_t tries = 0; // examined frames without binding
};

// A skinned part entity bound to its rig's bones; its children are the part's meshes.
struct WornOutfit {
  std::string stem;
};

using EntitySet = std::unordered_set<engine::Entity>;
using ChildrenOf = std::function<std::span<const engine::Entity>(engine::Entity)>;

// The descendants of `root` (itself excluded), depth first, later siblings first; an entity in `skip` is passed
// over with its subtree.
std::vector<engine::Entity> collect_descendants(engine::Entity root, const ChildrenOf& children_of,
                                                const EntitySet* skip = nullptr);
std::vector<engine::Entity> collect_descendants(const engine::World& world, engine::Entity root,
                                                const EntitySet* skip = nullptr);

// Whether `candidate` lies below `root` (root itself does not).
bool is_descendant(engine::Entity root, engine::Entity candidate, const ChildrenOf& children_of);

// Queues `stems` for the rig: appended to the WearSet the rig has when the command applies, else a new WearSet.
void queue_wear_stems(engine::Commands& commands, engine::Entity rig, std::vector<std::string> stems);

// Queues the removal of the rig's WearSet, which happens only if the list is still empty when it applies.
void queue_wear_set_removal(engine::Commands& commands, engine::Entity rig);

} // namespace velkrin::client
