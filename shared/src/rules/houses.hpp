// Which building a deed makes, and which character classes the buildings of the world unlock.
#pragma once

#include "proto/common.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin {

// Exact, case-sensitive: "House_Deed", "Chapel_Deed", "Tavern_Deed".
std::optional<HouseKind> house_kind_from_deed(std::string_view item);

// "Warrior" always, "Rogue" with a tavern anywhere, "Priest" with a chapel anywhere, in that order.
std::vector<std::string> unlocked_classes(const std::vector<HouseSnapshot>& houses);

} // namespace velkrin
