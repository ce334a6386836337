// How hard each kind of mob hits and what it leaves behind: the server rolls with these, the game-info screen
// shows them.
#pragma once

#include "proto/common.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace velkrin {

struct LootEntry {
  std::string item; // "Copper Coin" is a coin amount, not a catalogue item
  std::int32_t min = 0;
  std::int32_t max = 0;
  float chance = 0.0F; // 0 to 1

  bool operator==(const LootEntry&) const = default;
};

// "1 + 1d4": the flat damage and the die.
std::string mob_damage_text(MobKind kind);

std::vector<LootEntry> mob_loot(MobKind kind);

// Flat damage plus one roll of the kind's die, drawn from the caller's wyrand state.
std::int32_t mob_damage(MobKind kind, std::uint64_t& state);

} // namespace velkrin
