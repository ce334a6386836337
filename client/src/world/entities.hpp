// Identity of the world's networked objects and the small components the snapshot sync keeps on their entities:
// where the server says each one stands and faces, and the motion flags the animation reads.
#pragma once

#include "engine/app/app.hpp"
#include "engine/gfx/mesh.hpp"
#include "engine/time/time.hpp"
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

struct WorldAssets;
struct CorpseTumble;
struct CorpseGround;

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

inline constexpr float kCharacterScale = 1.14F; // players and NPCs
inline constexpr float kMobScale = 1.0F;
inline constexpr float kHouseScale = 1.0F;
inline constexpr float kCorpseScale = 0.9F;
inline constexpr float kTargetChangeSq = 0.000001F; // a smaller move of the target is no change
inline constexpr float kMovingHoldSecs = 0.18F;     // moving stays on this long after the last target change
inline constexpr float kArrivedSq = 0.004F;         // closer than this to the target counts as arrived
inline constexpr float kDeathFallRadius = 3.0F;     // a new corpse this near a vanished mob falls over

// The heading of a corpse: (id modulo 4) quarter turns.
float corpse_yaw(std::uint32_t id);

// Where a house stands and faces: the centre of its footprint on the ground, heading 0 facing South and a quarter
// turn facing East.
struct HousePlacement {
  glm::vec3 centre{0.0F};
  float yaw = 0.0F;
};
HousePlacement house_placement(const HouseSnapshot& house);

// An NPC's look and outfit part stems, from its key; unknown keys get a man in peasant clothes.
struct NpcDressing {
  CharLook look;
  std::vector<std::string> outfit;
};
NpcDressing npc_dressing(std::string_view key);

// One frame of Moving for an entity whose target is now `target`: restarted by a target change, held for a moment,
// then on only while the entity is still away from its target.
void update_moving(Moving& moving, const glm::vec3& held_target, const glm::vec3& target, const glm::vec3& translation,
                   float dt);

// The synced entities by id, kept between frames and built again only when the entities the sync matches may
// have changed (an entity gained or lost one of its components, or an id was replaced), so a steady frame finds
// each object with one lookup and allocates nothing.
struct SyncIndex {
  struct Slot {
    engine::Entity entity;
    std::uint64_t seen = 0; // the run that last found the object in the snapshot
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using ByKey = std::unordered_map<std::string, Slot, TextHash, std::equal_to<>>;
  ByKey players;
  ByKey npcs;
  std::unordered_map<std::uint32_t, Slot> mobs;
  std::unordered_map<std::uint32_t, Slot> corpses;
  std::unordered_map<std::uint64_t, Slot> houses; // tile x and y
  std::vector<engine::Entity> others;             // kinds the snapshot never lists
  std::vector<std::uint64_t> new_houses;          // tiles spawned in this run
  std::array<engine::StorageStamp, 4> stamps{};
  std::uint64_t run = 0;
  bool built = false;
  // What the last full run refreshed each listed character, mob and NPC with. When that run neither spawned nor
  // despawned anything, a run that finds the same snapshot and index does the same refreshes from this list
  // (the motion flags still age with every frame) instead of matching the snapshot again.
  struct Refresh {
    engine::Entity entity;
    glm::vec3 target{0.0F};
    float yaw = 0.0F;
    std::optional<bool> seated;
    std::optional<bool> running;
    // Its storage slots when the list was made (kNone for an absent Moving or Seated); good while the index and the
    // layouts of Moving and Seated stand.
    std::uint32_t target_slot = 0;
    std::uint32_t yaw_slot = 0;
    std::uint32_t place_slot = 0;
    std::uint32_t moving_slot = 0;
    std::uint32_t seated_slot = 0;
  };
  std::vector<Refresh> refreshes;
  std::array<engine::StorageStamp, 2> refresh_stamps{}; // of Moving and Seated when the list was made
  bool settled = false;
};

// Reconciles one entity per listed player, mob, NPC, corpse and house with the last snapshot: spawns the new,
// refreshes the targets and motion flags of characters, mobs and NPCs, despawns what is no longer listed.
void sync_entities(engine::Commands cmd, engine::Res<WorldState> world, engine::Res<Session> session,
                   std::optional<engine::Res<WorldAssets>> assets,
                   engine::Query<engine::Entity, const EntityId&, engine::Mut<RenderTarget>, engine::Mut<YawTarget>,
                                 const engine::Transform&, Moving*, Seated*>
                       entities,
                   engine::Res<engine::Time> time, engine::Local<SyncIndex> index);

inline constexpr float kTurnRate = 12.0F;    // heading smoothing: closes 1 - e^(-12 dt) of the turn per frame
inline constexpr float kSnapGap = 2.5F;      // a larger gap is closed at once
inline constexpr float kMinGap = 0.0001F;    // a smaller gap is left alone
inline constexpr float kMobSpeed = 1.0F;     // mobs move at their own speed, whatever the server's speeds
inline constexpr float kCatchUpStart = 0.5F; // beyond this gap the walker speeds up
inline constexpr float kCatchUpGain = 8.0F;  // per second per unit of gap beyond the start
inline constexpr float kCatchUpCap = 2.5F;   // at most this many times the base speed
inline constexpr float kTumbleSecs = 0.45F;

// The speed of a walker `gap` away from its target at `base` speed: catching up beyond 0.5, capped.
float catch_up_speed(float base, float gap);
// One frame of movement from `from` toward `to` at `speed`: snaps beyond 2.5, never overshoots.
glm::vec3 step_toward(const glm::vec3& from, const glm::vec3& to, float speed, float dt);
// The first angle (about Y) of the rotation's Y-X-Z Euler decomposition.
float heading_of(const glm::quat& rotation);
// One frame of turning from `current` toward `target` the short way round.
float turn_toward(float current, float target, float dt);
// A falling corpse's tilt about its own X axis at `progress` (0..1): an ease-out to a quarter turn back.
float tumble_angle(float progress);

// An entity that lerp_to_target found where it stays: at its target (or not moving) and turned as far as a frame
// closing up to `share` of the turn can turn it. While none of these inputs changes and no frame closes a larger
// share, later frames leave it alone.
struct AtRest {
  engine::Entity entity;
  glm::vec3 translation{0.0F};
  glm::quat rotation{1.0F, 0.0F, 0.0F, 0.0F};
  glm::vec3 target{0.0F};
  float yaw = 0.0F;
  float speed = 0.0F;
  float share = -1.0F;
};

// What lerp_to_target keeps between runs: the entities its query matches with the storage slots of their components,
// kept while none of those storages changes its layout (a slot keeps its owner until then), and which of them it
// found at rest, by entity index.
struct LerpMemo {
  struct Row {
    engine::Entity entity;
    std::uint32_t place = 0;
    std::uint32_t target = 0;
    std::uint32_t yaw = 0;
    std::uint32_t id = 0;
    std::uint32_t moving = 0; // kNone without Moving
    // The rotation whose heading was last worked out, and that heading.
    glm::quat seen_rotation{1.0F, 0.0F, 0.0F, 0.0F};
    float seen_heading = 0.0F;
    bool seen = false;
  };
  std::vector<Row> rows;
  std::array<engine::StorageStamp, 5> stamps{};
  bool built = false;
  std::vector<AtRest> at_rest;
};

// Walks every synced entity but corpses toward its RenderTarget and turns it toward its YawTarget.
void lerp_to_target(engine::Query<engine::Entity, engine::Mut<engine::Transform>, const RenderTarget&, const YawTarget&,
                                  const EntityId&, const Moving*>
                        entities,
                    engine::Res<engine::Time> time, engine::Res<WorldState> world, engine::Local<LerpMemo> memo);

// Tips a fresh corpse over in 0.45 s, then removes its CorpseTumble.
void corpse_tumble_system(engine::Commands cmd, engine::Res<engine::Time> time,
                          engine::Query<engine::Entity, CorpseTumble&, const YawTarget&, engine::Transform&> corpses);

// The corpses corpse_ground_system found on the ground: for each, by entity index, the storage slots of what it read
// below the corpse (its nodes' children, their boxes and global transforms). While those storages keep their layouts,
// a corpse whose own transform, ground height and children and none of these was marked since is left alone.
struct CorpseGroundMemo {
  enum class Kind : std::uint8_t { Children, Aabb, Global };
  struct Read {
    Kind kind;
    std::uint32_t slot;
  };
  struct Rest {
    engine::Entity corpse; // null: not at rest
    std::uint64_t epoch = 0;
    std::vector<Read> reads;
  };
  std::vector<Rest> rest;
  std::array<engine::StorageStamp, 3> stamps{};
  std::uint64_t epoch = 1; // advances when a layout changes: every Rest of an older epoch is void
  std::vector<engine::Entity> stack;
};

// Keeps each corpse's lowest mesh point (in last frame's propagated transforms) on its ground height.
void corpse_ground_system(engine::Query<engine::Entity, engine::Mut<engine::Transform>, engine::Ref<CorpseGround>,
                                        engine::Ref<engine::Children>>
                              corpses,
                          engine::Query<const engine::Children&> children,
                          engine::Query<const engine::Aabb&, const engine::GlobalTransform&> boxes,
                          engine::Local<CorpseGroundMemo> memo);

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
