// The dressing rules: from a rig's equipment, what it shows now and the anchors it found, which models to remove and
// which to spawn, which skinned stems to hand over and whether it holds a two-handed weapon. Plain functions over
// the item catalogue and the mount table; weapon_attach_system applies what they decide.
#pragma once

#include "equipment/slots.hpp"
#include "proto/world.hpp"
#include "world/entities.hpp"
#include "world/weapon/rig.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkrin::client {

// The kinds of models that show an item on a rig.
enum class ModelKind : std::uint8_t {
  Held,    // the main-hand item on "hand_r"
  Offhand, // the off-hand item on "hand_l"
  Worn,    // one copy of a rigid worn item on one mount
};

// Remove the rig's models of one slot: its held model, its off-hand model, or (worn) every rigid piece on the
// slot's mounts and every skinned part of the slot's word that hangs on the rig itself.
struct ModelRemoval {
  ModelKind kind = ModelKind::Held;
  EquipSlot slot = EquipSlot::MainHand;
  bool operator==(const ModelRemoval&) const = default;
};

// Spawn one model of `item` below the anchor bone `anchor`.
struct ModelSpawn {
  ModelKind kind = ModelKind::Held;
  std::string item;
  std::string_view anchor;
  bool shield = false;     // off hand: the item's hand kind is Shield
  std::uint32_t mount = 0; // worn: the mount table row
  bool pruned = false;     // worn: the row keeps the whole model, so nothing is cut
  bool operator==(const ModelSpawn&) const = default;
};

// A rigid piece that cannot be shown: the rig has no anchor for its mount's bone.
struct MissingAnchor {
  std::string_view bone;
  std::string item;
  EquipSlot slot = EquipSlot::MainHand;
  bool operator==(const MissingAnchor&) const = default;
};

// What one rig must do to show its equipment. Removals come before spawns of the same slot.
struct DressPlan {
  std::vector<std::pair<std::string, std::string>> shown; // slot key -> item shown from now on ("" for nothing)
  std::optional<bool> two_handed;                         // insert (true) or remove TwoHanded; none: no change
  std::vector<ModelRemoval> removals;
  std::vector<ModelSpawn> spawns;
  std::vector<std::string> stems; // skinned stems for the rig's WearSet, in order
  std::vector<MissingAnchor> missing;

  [[nodiscard]] bool empty() const { return shown.empty(); }
};

// The equipment a rig shows: its preview equipment when it has some (an empty map too), else the world record of
// its player character, else none.
const EquipmentMap* equipment_source(const PreviewEquipment* preview, const EntityId* id, const WorldSnapshot* world);

// The item shown for a slot: the equipment's item when the catalogue knows it, else empty.
std::string_view wanted_item(const EquipmentMap* equipment, std::string_view slot_key);

// What changes between what the rig shows (`gear.attached`) and its equipment, with the anchors it found. `body` is
// the body letter of leather stems. Slots whose item is unchanged are left alone; a changed slot is shown from now
// on even when its models cannot be (no anchor).
DressPlan plan_dressing(const EquipmentMap* equipment, const GearAttach& gear, std::string_view body);

// The body letter of a rig's leather stems: "f" for a female look, else "m" (also without a look).
std::string_view body_letter(const Look* look);

// Whether a removal of `removal` takes a skinned part with `stem` that hangs on the rig itself.
bool removes_part(const ModelRemoval& removal, std::string_view stem);

} // namespace velkrin::client
