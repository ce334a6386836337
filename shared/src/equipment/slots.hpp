// The twelve equipment slots, their keys (as carried in messages and equipment maps) and their labels, and the
// rules that decide which slots an item may go into for a class.
#pragma once

#include "proto/world.hpp" // EquipmentMap: slot key to item name

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin {

enum class EquipSlot : std::uint8_t {
  MainHand,
  OffHand,
  Head,
  Neck,
  Chest,
  Legs,
  Feet,
  Wrists,
  Hands,
  Finger1,
  Finger2,
  Back,
};
inline constexpr std::size_t kEquipSlotCount = 12;

std::string_view slot_key(EquipSlot slot);   // "MainHand"
std::string_view slot_label(EquipSlot slot); // "Main Hand"

// The slot whose key equals `key` exactly (case-sensitive).
std::optional<EquipSlot> from_key(std::string_view key);

// Slots the item may go into whatever the class; none for unknown items, non-equipment or an unusable slot key.
std::optional<std::vector<EquipSlot>> valid_equipment_slots(std::string_view item);

// The same, narrowed by the class's armour and weapon rights: an empty list when the class may not use it.
std::optional<std::vector<EquipSlot>> valid_equipment_slots_for(std::string_view item, std::string_view char_class);

bool can_equip_in_slot(std::string_view item, std::string_view char_class, EquipSlot slot);

// A two-handed item in the main hand blocks the off hand.
bool offhand_blocked(const EquipmentMap& equipment);

// Where an item goes when equipped without a target: the preferred slot when allowed and free, else the first
// allowed free slot.
std::optional<EquipSlot> empty_equipment_slot(const EquipmentMap& equipment, std::string_view item,
                                              std::string_view char_class, std::optional<EquipSlot> preferred);

// Sort key of a vendor's stock (ascending, stable).
std::int32_t vendor_sort_order(std::string_view item);

} // namespace velkrin
