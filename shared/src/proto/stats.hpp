// Wire records of the player's computed stats; the equipment rules fill them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace velkrin {

struct Stats {
  std::int32_t strength = 0;
  std::int32_t vitality = 0;
  std::int32_t armor = 0;
  std::int32_t base_damage = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> dice; // (count, sides)
  std::int32_t max_health = 0;
  float dps = 0.0F;

  bool operator==(const Stats&) const = default;
};

} // namespace velkrin
