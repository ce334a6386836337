// Small wire records and enums that many messages and the shared rules use.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace velkrin {

struct Vec2 {
  float x = 0.0F; // world x
  float y = 0.0F; // world z

  bool operator==(const Vec2&) const = default;
};

struct CharLook {
  std::string body;  // "m" or "f"
  std::string hair;  // empty for none
  std::string brows; // empty for none
  std::string beard; // empty for none
  std::array<float, 3> skin{1.0F, 1.0F, 1.0F};
  std::array<float, 3> hair_color{1.0F, 1.0F, 1.0F};

  bool operator==(const CharLook&) const = default;
};

enum class TargetType : std::uint32_t { Player, Mob, Npc, None, Node, Corpse };
inline constexpr std::uint32_t kTargetTypeCount = 6;

enum class MobKind : std::uint32_t {
  Skeleton,
  Goblin,
  Orc,
  Ghoul,
  Troll,
  Golem,
  Banshee,
  ShadowStalker,
  Minotaur,
  DeathKnight,
  FrostGiant,
  Lich,
};
inline constexpr std::uint32_t kMobKindCount = 12;

enum class HouseKind : std::uint32_t { House, Chapel, Tavern };
inline constexpr std::uint32_t kHouseKindCount = 3;

enum class HouseFacing : std::uint32_t { South, East };
inline constexpr std::uint32_t kHouseFacingCount = 2;

struct HouseSnapshot {
  std::int32_t tx = 0;
  std::int32_t ty = 0;
  HouseKind kind = HouseKind::House;
  HouseFacing facing = HouseFacing::South;
  std::string owner;     // owning account; compared ASCII-case-insensitively with the logged-in account
  std::string placed_by; // shown in the house's world label

  bool operator==(const HouseSnapshot&) const = default;
};

} // namespace velkrin
