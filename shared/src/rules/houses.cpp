/*
 * Translates deed item names into building kinds and derives the playable classes from the
 * buildings that stand.
 */
#include "rules/houses.hpp"

#include <algorithm>

namespace velkrin {

std::optional<HouseKind> house_kind_from_deed(std::string_view item) {
  if (item == "House_Deed") {
    return HouseKind::House;
  }
  if (item == "Chapel_Deed") {
    return HouseKind::Chapel;
  }
  if (item == "Tavern_Deed") {
    return HouseKind::Tavern;
  }
  return std::nullopt;
}

std::vector<std::string> unlocked_classes(const std::vector<HouseSnapshot>& houses) {
  const auto any = [&](HouseKind k) {
    return std::any_of(houses.begin(), houses.end(), [k](const HouseSnapshot& h) { return h.kind == k; });
  };
  // Each kind is tested once, so two taverns still add a single "Rogue", and an empty list yields
  // just "Warrior".
  std::vector<std::string> out{"Warrior"};
  if (any(HouseKind::Tavern)) {
    out.emplace_back("Rogue");
  }
  if (any(HouseKind::Chapel)) {
    out.emplace_back("Priest");
  }
  return out;
}

} // namespace velkrin
