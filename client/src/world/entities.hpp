// Identity of the world's networked objects and the markers of the game scene's entities.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace velkrin::client {

// What a world object is; also the key of maps and sets. Equal when the variant and the payload are equal
// (strings byte for byte).
struct EntityId {
  struct Player {
    std::string key; // the character key
    bool operator==(const Player&) const = default;
  };
  struct Mob {
    std::uint32_t id = 0;
    bool operator==(const Mob&) const = default;
  };
  struct Npc {
    std::string key;
    bool operator==(const Npc&) const = default;
  };
  struct Node {
    std::int32_t tx = 0;
    std::int32_t ty = 0;
    bool operator==(const Node&) const = default;
  };
  struct House {
    std::int32_t tx = 0;
    std::int32_t ty = 0;
    bool operator==(const House&) const = default;
  };
  struct Chest {
    bool operator==(const Chest&) const = default;
  };
  struct Corpse {
    std::uint32_t id = 0;
    bool operator==(const Corpse&) const = default;
  };

  std::variant<Player, Mob, Npc, Node, House, Chest, Corpse> value;

  bool operator==(const EntityId&) const = default;
};

// Marks the entity of the player's own character.
struct LocalPlayer {};

} // namespace velkrin::client

template <> struct std::hash<velkrin::client::EntityId> {
  std::size_t operator()(const velkrin::client::EntityId& id) const noexcept;
};
