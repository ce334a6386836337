// The static description of one item and its enumerations. Definitions live in the catalogue for the whole
// process; everything else names items by `name`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin {

enum class ItemType : std::uint8_t { Food, Currency, Equipment, Material, Deed };
enum class HandKind : std::uint8_t { Sword, Dagger, Shield, Staff };
enum class ArmorKind : std::uint8_t { Cloth, Leather, Studded, Chain, Splint, Plate };
enum class ItemKind : std::uint8_t {
  Bread,
  Cheese,
  GoldCoin,
  Pickaxe,
  Axe,
  Stone,
  Log,
  HouseDeed,
  ChapelDeed,
  TavernDeed,
  Gear,
};

// The name as spelled in an item stack's `type` and in the tooltip's "Type" line.
std::string_view item_type_name(ItemType type);

struct ItemDef {
  std::optional<std::string> slot_key; // "Finger" would mean either ring slot
  std::optional<std::string> use_action;
  std::string name;
  std::string display_name;
  std::string image; // icon stem: "textures/items/{}.png"
  std::vector<std::string> description;
  std::int32_t stack_size = 1;
  std::int32_t base_damage = 0;
  std::int32_t dice_count = 0;
  std::int32_t dice_sides = 4;
  std::int32_t level = 0;
  std::int32_t armor = 0;
  std::int32_t health_bonus = 0;
  ItemKind kind = ItemKind::Gear;
  std::optional<ArmorKind> armor_kind;
  ItemType item_type = ItemType::Equipment;
  std::optional<HandKind> hand;
  bool stackable = false;
  bool two_handed = false;
};

} // namespace velkrin
