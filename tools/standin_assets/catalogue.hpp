// The items of the shared catalogue, as far as the stand-in folder needs them: one
// model per shown item and one icon per item.
#pragma once

#include <string>
#include <vector>

namespace standin {

enum class ItemShape { Food, Coin, Material, Deed, Pickaxe, Axe, Armour, Cloak, Shield, Sword, Dagger, Staff };

struct ItemInfo {
  std::string name;
  std::string image;
  ItemShape shape = ItemShape::Food;
  std::string material; // armour: "Cloth", "Leather", "Studded", "Chain", "Splint", "Plate"
  std::string slot;     // armour: "Head", "Chest", "Legs", "Hands", "Feet", "Wrists"
  int level = 0;
};

const std::vector<ItemInfo>& catalogue();

// Worn or held items have a model in models/items; leather armour is shown as skinned parts instead.
bool has_item_model(const ItemInfo& item);

std::string lower(std::string s);

} // namespace standin
