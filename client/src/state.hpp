// The application states and the client's state resources: what the server last told the client (written by the
// dispatcher) and what the menu screens chose. Plain records; their contracts are the fields, the defaults and
// when their revision counters move. Also the resources the dispatcher and the developer switches write for the
// HUD, its windows and the world to show, with their defaults before any of those stands.
#pragma once

#include "engine/ecs/entity.hpp"
#include "engine/time/time.hpp"
#include "proto/account.hpp"
#include "proto/common.hpp"
#include "proto/item_stack.hpp"
#include "proto/server_message.hpp"
#include "proto/stats.hpp"
#include "proto/world.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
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

// The menu screens' requests sent on the open connection and not answered yet; while one waits, its button does
// not send it again. The dispatcher clears each with its answer, and all of them when the connection goes.
struct AwaitedAnswers {
  bool login = false;
  bool create_account = false;
  bool create_character = false;
  bool select_character = false;
  bool delete_character = false;

  bool operator==(const AwaitedAnswers&) const = default;
};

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
  AwaitedAnswers awaiting;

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

// The chat lines kept and shown.
inline constexpr std::size_t kChatLines = 100;

// Oldest first; written by the dispatcher, emptied when the game is left.
struct ChatLog {
  std::vector<ChatEntry> entries;
};

// Private lines from the server and the client's own "[SERVER]" lines, which a full snapshot does not carry.
struct ChatExtras {
  std::vector<ChatEntry> entries;
};

// The engine's UI scale while the HUD is up; 1.0 everywhere else.
inline constexpr float kHudScale = 1.3F;

// Each window or overlay is shown while its field is set; everything is closed at start.
struct HudFlags {
  std::optional<std::string> vendor;   // key of the NPC whose vendor window is open
  std::optional<std::uint32_t> corpse; // id of the corpse whose loot window is open
  std::optional<Tile> house_chest;     // tile of the house whose chest window is open
  bool inventory = false;
  bool player = false;
  bool trade_chest = false;
  bool paused = false;
  bool chat_open = false;
  bool admin = false;
  bool tune = false;
  bool pw_change = false;
  bool demolish_confirm = false;

  bool operator==(const HudFlags&) const = default;
};

// True while the pointer is over (or pressing) a node marked BlocksClicks.
struct UiHovered {
  bool value = false;
};

// Sets the world orders itself against: the pointer-over test runs before world picking, picking before the HUD's
// keys and clicks, those before house placement.
enum class HudSets : std::uint8_t {
  Hover, // ui_hover_system
  Input, // hud_input_system
};

// The update schedule's order around the server's messages: the network poll reads and decodes what arrived, the
// dispatcher applies every decoded message to the client's state, and the systems that read that state run in
// Readers, after both, so a message decoded in a frame is shown in that frame. Every update system of the client's
// plugins is a reader, but the menu widgets' keys and pointer, which run ahead of the poll, and the join screen's
// status, which runs between the poll and the dispatcher.
enum class NetSets : std::uint8_t {
  Poll,
  Dispatch,
  Readers,
};

// The text field entity that receives typing, or none. Shared by every field in the program.
struct TextFocus {
  std::optional<engine::Entity> entity;
};

inline constexpr std::uint8_t kAdminNothingBuilt = 255;

// The admin window's chosen tab and the tab its content was last built for.
struct AdminState {
  std::uint8_t tab = 0;
  std::uint8_t built_tab = kAdminNothingBuilt;
};

// A blow, a heal or gained experience that the dispatcher reports for the world to show.
struct FxEvent {
  struct Attack {
    TargetType attacker_type = TargetType::None;
    std::string attacker_id; // character key or mob number as text
    TargetType target_type = TargetType::None;
    std::int32_t damage = 0; // 0 or less shows no number
    Vec2 attacker_pos;
    Vec2 target_pos;
    bool operator==(const Attack&) const = default;
  };
  struct Heal {
    Vec2 target_pos;
    std::int32_t amount = 0;
    bool operator==(const Heal&) const = default;
  };
  struct Xp {
    Vec2 target_pos;
    std::int32_t amount = 0;
    bool operator==(const Xp&) const = default;
  };

  std::variant<Attack, Heal, Xp> kind;
  bool operator==(const FxEvent&) const = default;
};

// "textures/items/{}.png" with the item name unchanged.
std::string item_icon_path(std::string_view name);

} // namespace velkrin::client
