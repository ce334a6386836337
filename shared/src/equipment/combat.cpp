/*
 * Derives combat numbers from strength, vitality and worn items, looking item names up in the
 * catalogue. stats_for gathers the parts: attack_stats supplies damage and dice,
 * weapon_attack_speed the divisor for dps. Nothing is kept between calls, and an item whose lookup
 * gives null counts as not worn.
 */
#include "equipment/combat.hpp"

#include "items/catalogue.hpp"

#include <cstdio>

namespace velkrin {

namespace {

// Stats arrive from the server and sums run over maps of any size: wrap like two's complement hardware instead
// of overflowing a signed integer.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t wrapping_mul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// Null covers both an empty slot and a failed lookup, so callers need one test.
const ItemDef* worn(const EquipmentMap& equipment, const char* key) {
  const auto it = equipment.find(key);
  return it == equipment.end() ? nullptr : item_by_name(it->second);
}

} // namespace

// Strength 12 with a lone main-hand item of base damage 5 and 1d8 gives base damage 17 and the
// dice 1d8, 2d4.
AttackStats attack_stats(std::int32_t strength, const EquipmentMap& equipment) {
  AttackStats out{strength, {}};
  for (const char* key : {"MainHand", "OffHand"}) {
    if (const ItemDef* def = worn(equipment, key)) {
      out.base_damage = wrapping_add(out.base_damage, def->base_damage);
      if (def->dice_count >= 1) {
        out.dice.emplace_back(def->dice_count, def->dice_sides);
      }
    }
  }
  // One d4 per full five points; the guard keeps low and negative strength from adding a die
  // entry.
  if (strength > 4) {
    out.dice.emplace_back(strength / 5, 4);
  }
  return out;
}

std::string dice_suffix(const DiceList& dice) {
  std::string out;
  for (const auto& [count, sides] : dice) {
    char buf[40];
    std::snprintf(buf, sizeof buf, " + %dd%d", count, sides);
    out += buf;
  }
  return out;
}

// Sums over every entry, whatever its slot key.
std::int32_t total_armor(const EquipmentMap& equipment) {
  std::int32_t sum = 0;
  for (const auto& [key, item] : equipment) {
    if (const ItemDef* def = item_by_name(item)) {
      sum = wrapping_add(sum, def->armor);
    }
  }
  return sum;
}

std::int32_t max_health_bonus(const EquipmentMap& equipment) {
  std::int32_t sum = 0;
  for (const auto& [key, item] : equipment) {
    if (const ItemDef* def = item_by_name(item)) {
      sum = wrapping_add(sum, def->health_bonus);
    }
  }
  return sum;
}

// Vitality 12 with a bonus of 15 gives 135.
std::int32_t max_health(std::int32_t vitality, const EquipmentMap& equipment) {
  return wrapping_add(wrapping_mul(vitality, 10), max_health_bonus(equipment));
}

// A divisor, so a smaller value means more dps. The off hand plays no part.
float weapon_attack_speed(const EquipmentMap& equipment) {
  const ItemDef* def = worn(equipment, "MainHand");
  if (def == nullptr) {
    return 2.0F;
  }
  if (def->hand == HandKind::Dagger) {
    return 1.5F;
  }
  if (def->hand == HandKind::Staff) {
    return 4.0F;
  }
  return 2.5F;
}

Stats stats_for(std::int32_t strength, std::int32_t vitality, const EquipmentMap& equipment) {
  AttackStats attack = attack_stats(strength, equipment);
  float average = 0.0F;
  for (const auto& [count, sides] : attack.dice) {
    // A die averages (sides + 1) / 2, so 2d4 adds 5. With 1d8 beside it and base damage 17, a
    // divisor of 2.5 gives 26.5 / 2.5 = 10.6 dps.
    average += ((static_cast<float>(sides) + 1.0F) * static_cast<float>(count)) * 0.5F;
  }
  Stats s;
  s.strength = strength;
  s.vitality = vitality;
  s.armor = total_armor(equipment);
  s.base_damage = attack.base_damage;
  s.dps = (average + static_cast<float>(attack.base_damage)) / weapon_attack_speed(equipment);
  // Moved only after the average has been taken from the dice.
  s.dice = std::move(attack.dice);
  s.max_health = max_health(vitality, equipment);
  return s;
}

std::string main_hand_weapon_image(const EquipmentMap& equipment) {
  const ItemDef* def = worn(equipment, "MainHand");
  return def == nullptr ? std::string("Fist01") : def->image;
}

} // namespace velkrin
