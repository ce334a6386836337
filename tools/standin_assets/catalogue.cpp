/*
 * Turns the game's item definitions into the short records from which models and icons are made.
 * Each definition is sorted into a shape, and armour also gets its material and slot. The list is
 * built on first use and then shared, while has_item_model tells which entries item_model can be
 * asked for.
 */
#include "catalogue.hpp"

#include "items/catalogue.hpp"

#include <algorithm>
#include <cctype>

namespace standin {

std::string lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

namespace {

std::string armour_material(velkrin::ArmorKind kind) {
  switch (kind) {
  case velkrin::ArmorKind::Cloth:
    return "Cloth";
  case velkrin::ArmorKind::Leather:
    return "Leather";
  case velkrin::ArmorKind::Studded:
    return "Studded";
  case velkrin::ArmorKind::Chain:
    return "Chain";
  case velkrin::ArmorKind::Splint:
    return "Splint";
  case velkrin::ArmorKind::Plate:
    return "Plate";
  }
  return "Cloth";
}

// Plain kinds map directly; Gear leaves the switch and is told apart by its optional fields.
// Armour is tested before hand, and gear with neither counts as a cloak.
ItemShape shape_of(const velkrin::ItemDef& def) {
  using velkrin::ItemKind;
  switch (def.kind) {
  case ItemKind::Bread:
  case ItemKind::Cheese:
    return ItemShape::Food;
  case ItemKind::GoldCoin:
    return ItemShape::Coin;
  case ItemKind::Pickaxe:
    return ItemShape::Pickaxe;
  case ItemKind::Axe:
    return ItemShape::Axe;
  case ItemKind::Stone:
  case ItemKind::Log:
    return ItemShape::Material;
  case ItemKind::HouseDeed:
  case ItemKind::ChapelDeed:
  case ItemKind::TavernDeed:
    return ItemShape::Deed;
  case ItemKind::Gear:
    break;
  }
  if (def.armor_kind) {
    return ItemShape::Armour;
  }
  if (def.hand) {
    switch (*def.hand) {
    case velkrin::HandKind::Sword:
      return ItemShape::Sword;
    case velkrin::HandKind::Dagger:
      return ItemShape::Dagger;
    case velkrin::HandKind::Shield:
      return ItemShape::Shield;
    case velkrin::HandKind::Staff:
      return ItemShape::Staff;
    }
  }
  return ItemShape::Cloak;
}

} // namespace

// Derived from the shared catalogue so the folder always holds a model and an icon for every item the game knows.
const std::vector<ItemInfo>& catalogue() {
  static const std::vector<ItemInfo> items = [] {
    std::vector<ItemInfo> out;
    for (const velkrin::ItemDef& def : velkrin::all_items()) {
      ItemInfo info{def.name, def.image, shape_of(def), "", "", def.level};
      if (info.shape == ItemShape::Armour) {
        // Dereferencing armor_kind is valid here because shape_of returns Armour only when it is
        // set.
        info.material = armour_material(*def.armor_kind);
        info.slot = def.slot_key.value_or("");
      }
      out.push_back(std::move(info));
    }
    return out;
  }();
  return items;
}
// Keep this in step with the switch in item_model, which throws for food, coins, materials and
// deeds.
bool has_item_model(const ItemInfo& item) {
  switch (item.shape) {
  case ItemShape::Armour:
    return item.material != "Leather";
  case ItemShape::Pickaxe:
  case ItemShape::Axe:
  case ItemShape::Cloak:
  case ItemShape::Shield:
  case ItemShape::Sword:
  case ItemShape::Dagger:
  case ItemShape::Staff:
    return true;
  default:
    return false;
  }
}

} // namespace standin
