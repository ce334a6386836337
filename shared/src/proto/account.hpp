// Records the server sends outside the world snapshot: an account's characters, the administrators' account
// list, and a vendor's offer and buyback list.
#pragma once

#include "proto/common.hpp"
#include "proto/world.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velkrin {

struct CharacterSummary {
  std::string name;
  std::string class_name; // "Warrior", "Rogue" or "Priest"
  std::uint32_t level = 0;
  EquipmentMap equipment;
  CharLook look;

  bool operator==(const CharacterSummary&) const = default;
};

struct AdminAccountInfo {
  std::string name;
  bool is_admin = false;
  std::uint64_t character_count = 0;

  bool operator==(const AdminAccountInfo&) const = default;
};

struct StockEntry {
  std::string item_name;
  std::int32_t cost_copper = 0;
  bool buyable = false;
  std::vector<std::pair<std::string, std::int32_t>> cost_items; // (item name, count); empty: copper only

  bool operator==(const StockEntry&) const = default;
};

struct BuybackEntry {
  std::string item_name;
  std::int32_t amount = 0;
  std::int32_t cost_copper = 0;

  bool operator==(const BuybackEntry&) const = default;
};

} // namespace velkrin
