// What a character's strength, vitality and worn items add up to: attack values and dice, armour, health,
// attack interval and the `Stats` record the server sends.
#pragma once

#include "equipment/slots.hpp"
#include "proto/stats.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velkrin {

using DiceList = std::vector<std::pair<std::int32_t, std::int32_t>>; // (count, sides)

struct AttackStats {
  std::int32_t base_damage = 0;
  DiceList dice;

  bool operator==(const AttackStats&) const = default;
};

AttackStats attack_stats(std::int32_t strength, const EquipmentMap& equipment);

// " + 2d4 + 1d4" for [(2, 4), (1, 4)]; empty for no dice.
std::string dice_suffix(const DiceList& dice);

std::int32_t total_armor(const EquipmentMap& equipment);
std::int32_t max_health_bonus(const EquipmentMap& equipment);
std::int32_t max_health(std::int32_t vitality, const EquipmentMap& equipment);

// Seconds between attacks, decided by the main-hand item.
float weapon_attack_speed(const EquipmentMap& equipment);

Stats stats_for(std::int32_t strength, std::int32_t vitality, const EquipmentMap& equipment);

// Icon stem of the main-hand item, "Fist01" when there is none.
std::string main_hand_weapon_image(const EquipmentMap& equipment);

} // namespace velkrin
