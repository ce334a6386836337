// Every model of the stand-in folder, as .glb bytes.
#pragma once

#include "catalogue.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

using Bytes = std::vector<std::uint8_t>;

// Stems under models/: bodies, "anims", mobs, buildings, the class previews and the test model.
Bytes character_model(const std::string& stem);
Bytes building_model(const std::string& stem); // campfire, house_small, chapel, tavern
Bytes tree_model();
Bytes rock_model();
Bytes item_model(const ItemInfo& item);
// Skinned parts by stem: "armor/leather_chest_m", "hair/beard", "outfits/female_ranger_acc", ...
Bytes skinned_part(const std::string& stem);

} // namespace standin
