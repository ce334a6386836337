#include "rules/mobs.hpp"

#include "rules/wyrand.hpp"

#include <array>
#include <cstdio>

namespace velkrin {

namespace {

struct MobRow {
  std::int32_t flat;
  std::uint32_t die;
  std::int32_t coins_min;
  std::int32_t coins_max;
  float drop_chance;
};

constexpr std::array<MobRow, kMobKindCount> kMobRows{{
    {1, 4, 1, 2, 0.4F},     // Skeleton
    {2, 5, 1, 3, 0.5F},     // Goblin
    {4, 5, 2, 6, 0.65F},    // Orc
    {5, 8, 3, 8, 0.75F},    // Ghoul
    {7, 10, 4, 9, 0.8F},    // Troll
    {8, 12, 5, 12, 0.9F},   // Golem
    {10, 14, 5, 13, 0.9F},  // Banshee
    {11, 16, 6, 15, 0.95F}, // ShadowStalker
    {13, 18, 7, 17, 0.95F}, // Minotaur
    {14, 20, 8, 20, 1.0F},  // DeathKnight
    {16, 22, 9, 22, 1.0F},  // FrostGiant
    {17, 24, 10, 25, 1.0F}, // Lich
}};

// A kind outside the table (a value cast from a bad wire index) answers as the first kind rather than reading
// past the table.
const MobRow& row(MobKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return kMobRows[i < kMobRows.size() ? i : 0];
}

} // namespace

std::string mob_damage_text(MobKind kind) {
  const MobRow& r = row(kind);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d + 1d%u", r.flat, r.die);
  return buf;
}

std::vector<LootEntry> mob_loot(MobKind kind) {
  const MobRow& r = row(kind);
  return {LootEntry{"Copper Coin", r.coins_min, r.coins_max, r.drop_chance}};
}

std::int32_t mob_damage(MobKind kind, std::uint64_t& state) {
  const MobRow& r = row(kind);
  return r.flat + 1 + static_cast<std::int32_t>(wyrand_below(state, r.die));
}

} // namespace velkrin
