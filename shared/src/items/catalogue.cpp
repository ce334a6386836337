/*
 * Builds the item table from compact constant tables and serves lookups by name. The first access
 * runs build_catalogue, which places the fixed items, appends the gear of each tier from lowest to
 * highest level, and then indexes the finished vector by name. Later calls read that same object.
 * The order of these steps matters, because the index holds pointers and string views into the
 * vector's elements.
 */
#include "items/catalogue.hpp"

#include <array>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace velkrin {

std::string_view item_type_name(ItemType type) {
  switch (type) {
  case ItemType::Food:
    return "Food";
  case ItemType::Currency:
    return "Currency";
  case ItemType::Equipment:
    return "Equipment";
  case ItemType::Material:
    return "Material";
  case ItemType::Deed:
    return "Deed";
  }
  // Reached only by a value outside the enumeration, since the switch handles each enumerator.
  return "Equipment";
}

namespace {

// One quality step of generated gear. The level scales armour and damage and ends up in the item
// name; the quality appears in the display name alone.
struct Tier {
  std::int32_t level;
  const char* quality;
};

constexpr std::array<Tier, 5> kTiers{{
    {4, "Simple"},
    {8, "Sturdy"},
    {12, "Fine"},
    {16, "Superior"},
    {20, "Masterwork"},
}};

// The factor is armour per two levels: a piece gets level x factor / 2, so a Plate Cuirass (12) at
// level 8 has 48.
struct Piece {
  const char* word;
  std::int32_t factor;
};

// name_word goes into the item name and label into the display name, which is why they differ for
// Studded, Chain and Splint.
struct Material {
  ArmorKind kind;
  const char* name_word;
  const char* label;
  std::array<Piece, 6> pieces; // in kArmorSlots order
};

// These strings serve both as slot keys and as the middle part of item names, so they must match
// the keys in the equipment slot table. Their order also has to match the pieces of each material.
constexpr std::array<const char*, 6> kArmorSlots{"Head", "Chest", "Legs", "Hands", "Feet", "Wrists"};

constexpr std::array<Material, 6> kMaterials{{
    {ArmorKind::Cloth,
     "Cloth",
     "Cloth",
     {{{"Hood", 1}, {"Robe", 3}, {"Trousers", 2}, {"Mitts", 1}, {"Shoes", 1}, {"Wraps", 1}}}},
    {ArmorKind::Leather,
     "Leather",
     "Leather",
     {{{"Cap", 3}, {"Jerkin", 5}, {"Pants", 3}, {"Gloves", 2}, {"Boots", 2}, {"Bands", 2}}}},
    {ArmorKind::Studded,
     "Studded",
     "Studded Leather",
     {{{"Coif", 4}, {"Vest", 6}, {"Pants", 4}, {"Gloves", 4}, {"Boots", 4}, {"Bracers", 4}}}},
    {ArmorKind::Chain,
     "Chain",
     "Chainmail",
     {{{"Coif", 6}, {"Hauberk", 8}, {"Leggings", 6}, {"Gauntlets", 5}, {"Boots", 5}, {"Bracers", 5}}}},
    {ArmorKind::Splint,
     "Splint",
     "Splint Mail",
     {{{"Helm", 8}, {"Cuirass", 9}, {"Greaves", 8}, {"Gauntlets", 7}, {"Sabatons", 7}, {"Vambraces", 7}}}},
    {ArmorKind::Plate,
     "Plate",
     "Plate",
     {{{"Greathelm", 10}, {"Cuirass", 12}, {"Greaves", 10}, {"Gauntlets", 8}, {"Sabatons", 8}, {"Vambraces", 8}}}},
}};

// Pads to two digits, so level 4 gives names such as "Cloth_Head_04".
std::string two_digits(std::int32_t level) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", level);
  return buf;
}

std::string lower(std::string s) {
  for (char& c : s) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, and char may be signed.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return s;
}

struct FixedItem {
  const char* name;
  const char* display_name;
  const char* image;
  const char* slot_key; // nullptr for none
  const char* use_action;
  ItemType item_type;
  std::int32_t stack_size;
  std::int32_t base_damage;
  std::int32_t dice_count;
  std::vector<std::string> description;
};

std::vector<ItemDef> fixed_items() {
  // Row position is converted straight into ItemKind, so a row added, removed or moved here needs
  // the same change in that enumeration. Rows belong before its Gear value, which generated items
  // use.
  const std::vector<FixedItem> rows = {
      {"Bread",
       "Bread",
       "Bread",
       nullptr,
       "food_buff",
       ItemType::Food,
       20,
       0,
       0,
       {"Restores 2 HP/s for 60s. Buff stops on combat."}},
      {"Cheese",
       "Cheese",
       "Cheese",
       nullptr,
       "food_buff",
       ItemType::Food,
       20,
       0,
       0,
       {"Restores 4 HP/s for 60s. Buff stops on combat."}},
      {"GoldCoin",
       "GoldCoin",
       "GoldCoin",
       nullptr,
       nullptr,
       ItemType::Currency,
       100,
       0,
       0,
       {"Shiny!", "Right-click : convert the stack to copper (1:1)."}},
      {"Pickaxe_01", "Pickaxe", "pickaxe_01", "MainHand", nullptr, ItemType::Equipment, 1, 3, 1, {}},
      {"Axe_01", "Axe", "axe_01", "MainHand", nullptr, ItemType::Equipment, 1, 3, 1, {}},
      {"Stone_01", "Stone", "Stone_01", nullptr, nullptr, ItemType::Material, 99, 0, 0, {"Mined from boulders."}},
      {"Log_01", "Log", "Log_01", nullptr, nullptr, ItemType::Material, 99, 0, 0, {"Chopped from trees."}},
      {"House_Deed",
       "House Deed",
       "HouseDeed",
       nullptr,
       "place_house",
       ItemType::Deed,
       1,
       0,
       0,
       {"Right-click, then click a spot.", "2x3 on grass, next to a road.", "+2 character slots."}},
      {"Chapel_Deed",
       "Chapel Deed",
       "ChapelDeed",
       nullptr,
       "place_house",
       ItemType::Deed,
       1,
       0,
       0,
       {"Right-click, then click a spot.", "4x6 on grass, next to a road.", "No extra character slots."}},
      {"Tavern_Deed",
       "Tavern Deed",
       "TavernDeed",
       nullptr,
       "place_house",
       ItemType::Deed,
       1,
       0,
       0,
       {"Right-click, then click a spot.", "7x4 on grass, next to a road.", "No extra character slots."}},
  };
  std::vector<ItemDef> out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const FixedItem& r = rows[i];
    ItemDef d;
    // The null check comes first because building a std::string from a null pointer is undefined.
    if (r.slot_key != nullptr) {
      d.slot_key = r.slot_key;
    }
    if (r.use_action != nullptr) {
      d.use_action = r.use_action;
    }
    d.name = r.name;
    d.display_name = r.display_name;
    d.image = r.image;
    d.description = r.description;
    d.stack_size = r.stack_size;
    d.base_damage = r.base_damage;
    d.dice_count = r.dice_count;
    d.kind = static_cast<ItemKind>(i); // one kind per fixed item, in catalogue order
    d.item_type = r.item_type;
    d.stackable = r.stack_size > 1;
    out.push_back(std::move(d));
  }
  return out;
}

// Sets what all generated gear shares and leaves the rest at the ItemDef defaults: kind Gear, type
// Equipment, stack size 1 and four-sided dice. Callers then fill in armour, damage and hand kind.
ItemDef gear(std::string name, std::string display_name, const char* slot_key, std::int32_t level) {
  ItemDef d;
  d.slot_key = slot_key;
  // Has to run before the move below, which leaves name without a dependable value.
  d.image = lower(name);
  d.name = std::move(name);
  d.display_name = std::move(display_name);
  d.level = level;
  return d;
}

// Appends 41 items per tier: six materials with six pieces each, then cloak, shield, sword, dagger
// and staff. Lists taken from the catalogue follow this order.
void add_tier(std::vector<ItemDef>& out, const Tier& tier) {
  const std::int32_t l = tier.level;
  const std::string ll = two_digits(l);
  const std::string quality = tier.quality;
  for (const Material& m : kMaterials) {
    for (std::size_t s = 0; s < kArmorSlots.size(); ++s) {
      const Piece& p = m.pieces[s];
      ItemDef d = gear(std::string(m.name_word) + "_" + kArmorSlots[s] + "_" + ll,
                       quality + " " + m.label + " " + p.word, kArmorSlots[s], l);
      d.armor_kind = m.kind;
      // The tier levels are multiples of 4, so the halving loses nothing.
      d.armor = l * p.factor / 2;
      out.push_back(std::move(d));
    }
  }
  // No armour kind is set on the cloak, so armour rights do not limit it and every class can wear
  // it.
  ItemDef cloak = gear("Cloak_" + ll, quality + " Cloak", "Back", l);
  cloak.armor = l;
  out.push_back(std::move(cloak));

  ItemDef shield = gear("Shield_" + ll, quality + " Shield", "OffHand", l);
  shield.hand = HandKind::Shield;
  shield.armor = 8 * l;
  out.push_back(std::move(shield));

  ItemDef sword = gear("Sword_" + ll, quality + " Sword", "MainHand", l);
  sword.hand = HandKind::Sword;
  // At level 12 a sword has 18 base damage and 6 dice. The staff uses the same numbers but takes
  // both hands.
  sword.base_damage = 3 * l / 2;
  sword.dice_count = l / 2;
  out.push_back(std::move(sword));

  ItemDef dagger = gear("Dagger_" + ll, quality + " Dagger", "MainHand", l);
  // Base damage stays 0, so a dagger's own damage comes from its dice alone.
  dagger.hand = HandKind::Dagger;
  dagger.dice_count = l / 2;
  out.push_back(std::move(dagger));

  ItemDef staff = gear("Staff_" + ll, quality + " Staff", "MainHand", l);
  staff.hand = HandKind::Staff;
  staff.base_damage = 3 * l / 2;
  staff.dice_count = l / 2;
  staff.two_handed = true;
  out.push_back(std::move(staff));
}

// The map keys are views of the names stored in `items` and its values point at those elements.
// Growing the vector after indexing could move the elements and leave both dangling.
struct Catalogue {
  std::vector<ItemDef> items;
  std::unordered_map<std::string_view, const ItemDef*> by_name;
};

const Catalogue* build_catalogue() {
  auto* c = new Catalogue;
  c->items = fixed_items();
  c->items.reserve(kItemCount);
  for (const Tier& t : kTiers) {
    add_tier(c->items, t);
  }
  // Ten fixed items plus 5 tiers of 41 make 215. Changing a table means changing kItemCount too;
  // the check is absent when NDEBUG is defined.
  assert(c->items.size() == kItemCount && "the tables above define exactly the catalogue's item count");
  c->by_name.reserve(c->items.size());
  for (const ItemDef& d : c->items) {
    c->by_name.emplace(d.name, &d); // `items` never changes again, so the views and pointers stay valid
  }
  return c;
}

// Deliberately never freed: definitions are handed out as borrowed references for the life of the process,
// also to code that runs during static destruction.
const Catalogue& catalogue() {
  // A function-local static is initialised once even when several threads arrive together; the
  // others wait until the build is done.
  static const Catalogue* const c = build_catalogue();
  return *c;
}

} // namespace

std::span<const ItemDef> all_items() {
  return catalogue().items;
}

const std::unordered_map<std::string_view, const ItemDef*>& by_name() {
  return catalogue().by_name;
}

// The map is keyed by string_view, so a lookup copies no string.
const ItemDef* item_by_name(std::string_view name) {
  const auto& map = catalogue().by_name;
  const auto it = map.find(name);
  return it == map.end() ? nullptr : it->second;
}

} // namespace velkrin
