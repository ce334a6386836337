// Records of the world snapshot the server sends in ServerMessage::WorldState: what exists around the player.
// Plain data; the wire codec (proto/codec.hpp) reads and writes every field in declaration order.
#pragma once

#include "proto/common.hpp"
#include "proto/item_stack.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velkrin {

// Maps on the wire carry no order; std::map gives a deterministic iteration order, so equal values encode to
// equal bytes. A key that arrives twice keeps the later entry.
using EquipmentMap = std::map<std::string, std::string>; // equipment slot key -> item name

struct CharacterSnapshot {
  std::string key; // account name, ":", character name, lower case
  std::string account;
  std::string name;
  std::string class_name; // "Warrior", "Rogue" or "Priest"
  std::uint32_t level = 0;
  std::int32_t xp = 0;
  Vec2 position;
  Vec2 direction;
  float facing = 0.0F; // yaw, radians
  std::int32_t health = 0;
  std::int32_t max_health = 0;
  std::optional<double> food_buff_end; // seconds since 1970
  bool seated = false;
  bool near_campfire = false;
  EquipmentMap equipment;
  CharLook look;
  bool running = false;

  bool operator==(const CharacterSnapshot&) const = default;
};

struct MobSnapshot {
  std::uint32_t id = 0;
  std::string name;
  MobKind kind = MobKind::Skeleton;
  Vec2 position;
  float facing = 0.0F;
  std::int32_t health = 0;
  std::int32_t max_health = 0;
  std::int32_t level = 0;

  bool operator==(const MobSnapshot&) const = default;
};

struct NpcSnapshot {
  std::string id;
  std::string name;
  std::uint32_t level = 0;
  Vec2 position;
  float facing = 0.0F;
  bool has_shop = false;

  bool operator==(const NpcSnapshot&) const = default;
};

struct CorpseSnapshot {
  std::uint32_t id = 0;
  MobKind kind = MobKind::Skeleton;
  std::string name;
  Vec2 position;
  std::string killer;
  std::vector<ItemStack> items;
  std::int64_t coins = 0; // copper

  bool operator==(const CorpseSnapshot&) const = default;
};

struct ChestSnapshot {
  Vec2 position;
  Inventory items;
  std::int64_t coins = 0; // copper

  bool operator==(const ChestSnapshot&) const = default;
};

struct DepletedNode {
  std::int32_t tx = 0;
  std::int32_t ty = 0;
  float remaining_secs = 0.0F;

  bool operator==(const DepletedNode&) const = default;
};

struct ChatEntry {
  std::string sender;
  std::string text;
  std::int64_t time = 0; // seconds since 1970

  bool operator==(const ChatEntry&) const = default;
};

// The default value is the client's state before the first snapshot: all empty, a delta, speeds 0.
struct WorldSnapshot {
  std::map<std::string, CharacterSnapshot> characters; // by character key
  std::map<std::uint32_t, MobSnapshot> mobs;           // by mob id
  std::map<std::string, NpcSnapshot> npcs;             // by NPC key
  std::vector<ChatEntry> chat_log;
  std::vector<DepletedNode> depleted_nodes;
  std::vector<HouseSnapshot> houses;
  std::optional<ChestSnapshot> chest;
  std::map<std::uint32_t, CorpseSnapshot> corpses; // by corpse id
  bool full = false;
  std::uint64_t houses_rev = 0;
  std::uint64_t chest_rev = 0;
  float move_run_speed = 0.0F;  // world units per second
  float move_walk_speed = 0.0F; // world units per second

  bool operator==(const WorldSnapshot&) const = default;
};

} // namespace velkrin
