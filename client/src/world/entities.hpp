// Identity of the world's networked objects and the small components the snapshot sync keeps on their entities:
// where the server says each one stands and faces, and the motion flags the animation reads. The systems that keep
// them are in sync.hpp (entities from snapshots), motion.hpp (walking and turning) and corpses.hpp.
#pragma once

#include "engine/app/app.hpp"
#include "engine/transform/transform.hpp"
#include "proto/common.hpp"
#include "state.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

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

// Marks the entity of the player's own character; at most one entity carries it.
struct LocalPlayer {};

// The object's position according to the last snapshot: (x, ground height, snapshot y); a house's footprint centre.
struct RenderTarget {
  glm::vec3 value{0.0F};
};

// The heading according to the last snapshot, in radians about +Y.
struct YawTarget {
  float value = 0.0F;
};

// Motion flags of a synchronised or preview model.
struct Moving {
  float idle_time = 0.0F; // seconds since the RenderTarget last changed
  bool moving = false;    // shown walking or running
  bool running = true;    // run rather than walk
};

// Whether a player character sits.
struct Seated {
  bool value = false;
};

// The rotation about +Y by `yaw` radians: how a synced entity faces its heading.
glm::quat yaw_rotation(float yaw);

} // namespace velkrin::client

template <> struct std::hash<velkrin::client::EntityId> {
  std::size_t operator()(const velkrin::client::EntityId& id) const noexcept;
};

namespace velkrin::client {

// The floating label node of each labelled world object; filled by the HUD, emptied when the game is left.
struct WorldLabels {
  std::unordered_map<EntityId, engine::Entity> by_id;
};

// What the world's spawners hand the equipment on a character rig.

// A rig's anchor search and what it shows. Spawners insert a default one; a new one starts the search again.
struct GearAttach {
  std::map<std::string, engine::Entity, std::less<>> anchors; // anchor name ("hand_r") -> bone entity
  std::map<std::string, std::string, std::less<>> attached;   // slot key -> item shown; empty text: nothing
  std::uint32_t walk_tries = 0;                               // completed anchor walks
  bool resolved = false;                                      // the walk is finished; never set back
};

// The character's look; inserted once with the rig's GearAttach.
struct Look {
  CharLook look;
};

// Skinned part stems queued on a rig and not yet spawned. Add to it with `queue_wear_stems`, which never loses
// stems another producer queued in the same frame.
struct WearSet {
  std::vector<std::string> stems;
};

// On a rig whose main-hand item is two-handed; the animation plays two-handed clips while it is there.
struct TwoHanded {};

} // namespace velkrin::client
