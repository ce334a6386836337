// The application states and the client's state resources: what the server last told the client (written by the
// dispatcher) and what the menu screens chose. Plain records; their contracts are the fields, the defaults and
// when their revision counters move.
#pragma once

#include "engine/time/time.hpp"
#include "proto/account.hpp"
#include "proto/item_stack.hpp"
#include "proto/server_message.hpp"
#include "proto/stats.hpp"
#include "proto/world.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkrin::client {

// The order is significant: the dispatcher compares against it.
enum class AppState : std::uint8_t {
  Intro,
  JoinServer,
  Login,
  Characters,
  CreateCharacter,
  Settings,
  Info,
  Accounts,
  Game,
};

// The value's name, such as "JoinServer".
std::string_view debug_name(AppState state);

inline constexpr std::uint64_t kNoRow = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::uint32_t kNoCharacterLimit = std::numeric_limits<std::uint32_t>::max();

struct Session {
  std::string server_addr;
  std::string account;
  std::string character;
  std::vector<CharacterSummary> characters;
  std::string status;
  std::vector<std::string> unlocked_classes;
  std::string new_class;
  CharLook new_look;
  std::uint64_t selected = 0; // kNoRow: no row; the character list sets that when entered
  std::uint64_t revision = 0; // raised by one each time `characters` is replaced
  std::uint32_t max_characters = 0;
  bool account_creation_open = false;
  bool is_admin = false;

  // The key under which the server lists the player's own character: account and character, each lower-cased
  // (Unicode), joined by ":".
  [[nodiscard]] std::string char_key() const;
};

struct WorldState {
  WorldSnapshot snapshot;
  std::uint64_t revision = 0; // raised by one with every stored snapshot
  bool received = false;      // true once any snapshot has been stored; never set back
};

struct PlayerData {
  Stats stats;
  std::optional<Inventory> inventory; // none until the first PlayerData message
  EquipmentMap equipment;
  std::int64_t coins = 0;
  bool dirty = false; // set with every PlayerData message; the HUD windows clear it after rebuilding
};

struct CurrentTarget {
  TargetType target_type = TargetType::None;
  std::string target_id; // as the SetTarget message carries it
};

using Tile = std::pair<std::int32_t, std::int32_t>; // (tx, ty)

struct DepletedNodes {
  std::set<Tile> tiles;
};

struct GatherAction {
  engine::Instant started; // when the dispatcher applied GatherStart
  std::int32_t tx = 0;
  std::int32_t ty = 0;
  float duration_secs = 0.0F;
};

struct GatherProgress {
  std::optional<GatherAction> active;
};

struct SettingsReturn {
  AppState state = AppState::Intro;
};

struct SelectedHouse {
  std::optional<Tile> tile;
};

struct AdminAccounts {
  std::vector<AdminAccountInfo> accounts;
  std::uint64_t revision = 0;
};

struct VendorShop {
  std::string npc_id;
  std::vector<StockEntry> stock;
  std::vector<BuybackEntry> buyback;
  std::uint64_t revision = 0;
};

struct CorpseLootState {
  std::optional<std::uint32_t> corpse_id;
  std::vector<ItemStack> items;
  std::int64_t coins = 0;
  std::uint64_t revision = 0;
};

struct HouseChestState {
  std::optional<Tile> tile;
  std::optional<Inventory> items;
  std::int64_t coins = 0;
  std::uint64_t revision = 0;
};

// "textures/items/{}.png" with the item name unchanged.
std::string item_icon_path(std::string_view name);

} // namespace velkrin::client
