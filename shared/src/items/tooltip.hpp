// The text the HUD shows for an item, lines joined by "\n"; the detailed form (asked for while a key is held)
// adds level, dice, damage per second and price.
#pragma once

#include "items/item_def.hpp"

#include <string>

namespace velkrin {

std::string full_tooltip(const ItemDef& item, bool detailed);

} // namespace velkrin
