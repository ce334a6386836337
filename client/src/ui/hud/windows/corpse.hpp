// The corpse window's content: the coins the loot brought and the corpse's remaining items, taken one per press.
#pragma once

#include "engine/asset/server.hpp"
#include "engine/ecs/commands.hpp"
#include "state.hpp"

#include <cstdint>

namespace velkrin::client {

// A corpse item tile: its index in the corpse's item list.
struct CorpseSlot {
  std::uint64_t index = 0;
};

// Fills the corpse window's content node from the open corpse; nothing when no corpse is named.
void build_corpse_content(engine::Commands& cmd, engine::Entity content, const CorpseLootState& loot,
                          const engine::AssetServer& assets);

} // namespace velkrin::client
