#include "catalogue.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace standin {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

const std::vector<ItemInfo>& catalogue() {
  static const std::vector<ItemInfo> items = [] {
    std::vector<ItemInfo> out = {
        {"Bread", "Bread", ItemShape::Food, "", "", 0},
        {"Cheese", "Cheese", ItemShape::Food, "", "", 0},
        {"GoldCoin", "GoldCoin", ItemShape::Coin, "", "", 0},
        {"Pickaxe_01", "pickaxe_01", ItemShape::Pickaxe, "", "", 0},
        {"Axe_01", "axe_01", ItemShape::Axe, "", "", 0},
        {"Stone_01", "Stone_01", ItemShape::Material, "", "", 0},
        {"Log_01", "Log_01", ItemShape::Material, "", "", 0},
        {"House_Deed", "HouseDeed", ItemShape::Deed, "", "", 0},
        {"Chapel_Deed", "ChapelDeed", ItemShape::Deed, "", "", 0},
        {"Tavern_Deed", "TavernDeed", ItemShape::Deed, "", "", 0},
    };
    const char* materials[] = {"Cloth", "Leather", "Studded", "Chain", "Splint", "Plate"};
    const char* slots[] = {"Head", "Chest", "Legs", "Hands", "Feet", "Wrists"};
    for (int level : {4, 8, 12, 16, 20}) {
      char lv[8];
      std::snprintf(lv, sizeof lv, "%02d", level);
      auto add = [&](std::string name, ItemShape shape, std::string material = {}, std::string slot = {}) {
        std::string image = lower(name);
        out.push_back({std::move(name), std::move(image), shape, std::move(material), std::move(slot), level});
      };
      for (const char* m : materials) {
        for (const char* s : slots) {
          add(std::string(m) + "_" + s + "_" + lv, ItemShape::Armour, m, s);
        }
      }
      add(std::string("Cloak_") + lv, ItemShape::Cloak);
      add(std::string("Shield_") + lv, ItemShape::Shield);
      add(std::string("Sword_") + lv, ItemShape::Sword);
      add(std::string("Dagger_") + lv, ItemShape::Dagger);
      add(std::string("Staff_") + lv, ItemShape::Staff);
    }
    return out;
  }();
  return items;
}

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
