// What the inventory, player, trade chest and house chest windows show: builders that fill a window's empty content
// node from the player's data and the containers.
#pragma once

#include "engine/asset/server.hpp"
#include "engine/ecs/commands.hpp"
#include "state.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velkrin::client {

inline constexpr std::size_t kInventoryShown = 15;
inline constexpr std::size_t kTradeChestShown = 15;
inline constexpr std::size_t kHouseChestShown = 10;

void build_inventory_content(engine::Commands& cmd, engine::Entity content, const PlayerData& player,
                             const engine::AssetServer& assets);
// `health`: the local character's health in the last snapshot, when it is there.
void build_player_content(engine::Commands& cmd, engine::Entity content, const PlayerData& player,
                          const engine::AssetServer& assets, std::optional<std::int32_t> health);
void build_chest_content(engine::Commands& cmd, engine::Entity content, const WorldState& world,
                         const engine::AssetServer& assets);
void build_house_chest_content(engine::Commands& cmd, engine::Entity content, const HouseChestState& chest,
                               const PlayerData& player, const engine::AssetServer& assets);

// "HP: {} / {}   Attack: {}{}   DPS: {:.1}   Armor: {}".
[[nodiscard]] std::string stats_line(const Stats& stats, std::optional<std::int32_t> health);

} // namespace velkrin::client
