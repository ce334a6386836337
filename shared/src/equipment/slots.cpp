/*
 * Turns an item name and a class name into the equipment slots that may hold the item. The
 * catalogue entry gives the item's own slots, armour and weapon rights then narrow or extend them
 * for the class, and the equipment map finally decides which of them is free. A missing result
 * means the item has no usable slot at all, while an empty list means the class is refused, so
 * callers can tell the two apart.
 */
#include "equipment/slots.hpp"

#include "items/catalogue.hpp"

#include <algorithm>
#include <array>

namespace velkrin {

namespace {

struct SlotNames {
  std::string_view key;
  std::string_view label;
};

// Rows follow the declaration order of EquipSlot: the enum value is the index here, and from_key
// casts the index back. Reordering one without the other would silently mix up slots.
constexpr std::array<SlotNames, kEquipSlotCount> kSlotNames{{
    {"MainHand", "Main Hand"},
    {"OffHand", "Off Hand"},
    {"Head", "Head"},
    {"Neck", "Neck"},
    {"Chest", "Chest"},
    {"Legs", "Legs"},
    {"Feet", "Feet"},
    {"Wrists", "Wrists"},
    {"Hands", "Hands"},
    {"Finger1", "Finger 1"},
    {"Finger2", "Finger 2"},
    {"Back", "Back"},
}};

// An item without an armour kind, such as a cloak or a sword, passes for every class. Any class
// name other than Warrior or Rogue, even an unknown one, gets Cloth only.
bool armour_allowed(std::optional<ArmorKind> kind, std::string_view char_class) {
  if (!kind) {
    return true;
  }
  if (char_class == "Warrior") {
    return true;
  }
  if (char_class == "Rogue") {
    return *kind == ArmorKind::Cloth || *kind == ArmorKind::Leather || *kind == ArmorKind::Studded;
  }
  return *kind == ArmorKind::Cloth;
}

} // namespace

std::string_view slot_key(EquipSlot slot) {
  return kSlotNames.at(static_cast<std::size_t>(slot)).key;
}

std::string_view slot_label(EquipSlot slot) {
  return kSlotNames.at(static_cast<std::size_t>(slot)).label;
}

std::optional<EquipSlot> from_key(std::string_view key) {
  for (std::size_t i = 0; i < kSlotNames.size(); ++i) {
    if (kSlotNames[i].key == key) {
      return static_cast<EquipSlot>(i);
    }
  }
  return std::nullopt;
}

std::optional<std::vector<EquipSlot>> valid_equipment_slots(std::string_view item) {
  const ItemDef* def = item_by_name(item);
  if (def == nullptr || def->item_type != ItemType::Equipment || !def->slot_key) {
    return std::nullopt;
  }
  // "Finger" matches no row of kSlotNames, so it has to be expanded before from_key, which would
  // reject it.
  if (*def->slot_key == "Finger") {
    return std::vector<EquipSlot>{EquipSlot::Finger1, EquipSlot::Finger2};
  }
  const auto slot = from_key(*def->slot_key);
  if (!slot) {
    return std::nullopt;
  }
  return std::vector<EquipSlot>{*slot};
}

std::optional<std::vector<EquipSlot>> valid_equipment_slots_for(std::string_view item, std::string_view char_class) {
  const ItemDef* def = item_by_name(item);
  if (def == nullptr) {
    return std::nullopt;
  }
  if (!armour_allowed(def->armor_kind, char_class)) {
    return std::vector<EquipSlot>{};
  }
  auto slots = valid_equipment_slots(item);
  // Equipment without a hand kind, such as the pickaxe, carries no weapon restriction.
  if (!slots || !def->hand) {
    return slots;
  }
  switch (*def->hand) {
  case HandKind::Dagger:
    if (char_class == "Rogue") {
      // Appended after MainHand, so a search through the list fills a Rogue's main hand before the
      // off hand.
      slots->push_back(EquipSlot::OffHand);
    } else if (char_class == "Priest") {
      slots->clear();
    }
    break;
  case HandKind::Staff:
    if (char_class != "Priest" && char_class != "Warrior") {
      slots->clear();
    }
    break;
  case HandKind::Sword:
  case HandKind::Shield:
    if (char_class != "Warrior") {
      slots->clear();
    }
    break;
  }
  return slots;
}

bool can_equip_in_slot(std::string_view item, std::string_view char_class, EquipSlot slot) {
  const auto slots = valid_equipment_slots_for(item, char_class);
  return slots && std::find(slots->begin(), slots->end(), slot) != slots->end();
}

bool offhand_blocked(const EquipmentMap& equipment) {
  const auto it = equipment.find("MainHand");
  if (it == equipment.end()) {
    return false;
  }
  const ItemDef* def = item_by_name(it->second);
  return def != nullptr && def->two_handed;
}

std::optional<EquipSlot> empty_equipment_slot(const EquipmentMap& equipment, std::string_view item,
                                              std::string_view char_class, std::optional<EquipSlot> preferred) {
  auto candidates = valid_equipment_slots_for(item, char_class);
  if (!candidates) {
    return std::nullopt;
  }
  if (offhand_blocked(equipment)) {
    // Removed before the preferred slot is looked at, so a request for a blocked off hand falls
    // through to the other candidates.
    std::erase(*candidates, EquipSlot::OffHand);
  }
  const auto is_free = [&](EquipSlot s) { return equipment.find(std::string(slot_key(s))) == equipment.end(); };
  if (preferred && std::find(candidates->begin(), candidates->end(), *preferred) != candidates->end() &&
      is_free(*preferred)) {
    return preferred;
  }
  for (EquipSlot s : *candidates) {
    if (is_free(s)) {
      return s;
    }
  }
  return std::nullopt;
}

std::int32_t vendor_sort_order(std::string_view item) {
  const ItemDef* def = item_by_name(item);
  if (def == nullptr) {
    return 999;
  }
  if (item == "Bread") {
    return 1;
  }
  if (def->item_type != ItemType::Equipment) {
    return 2;
  }
  const auto slots = valid_equipment_slots(item);
  if (!slots || slots->empty()) {
    return 3;
  }
  // Gear sorts by its first slot, from 10 for MainHand to 21 for Back, which keeps it behind the
  // fixed ranks 1 to 3.
  return 10 + static_cast<std::int32_t>(slots->front());
}

} // namespace velkrin
