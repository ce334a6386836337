// The entity sync: one entity per player, mob, NPC, corpse and house that the held snapshot lists, spawned with what
// its kind carries, refreshed while listed, despawned when gone. Registered by the world plugin for the game.
#pragma once

#include "engine/app/app.hpp"
#include "engine/ecs/rows.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
#include "proto/common.hpp"
#include "state.hpp"
#include "world/entities.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velkrin::client {

struct WorldAssets;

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

// What sync_entities matches and refreshes.
using SyncedEntities = engine::Query<engine::Entity, const EntityId&, engine::Mut<RenderTarget>, engine::Mut<YawTarget>,
                                     const engine::Transform&, Moving*, Seated*>;

// The synced entities by id, kept between frames and built again only when the entities the sync matches may
// have changed (a storage of its ids, targets or placements moved, or an id was replaced), so a steady frame finds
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
  engine::LayoutWatch<SyncedEntities> layout;     // of every storage the sync's query names, at its last run
  std::uint64_t run = 0;
  // What the last full run refreshed each listed character, mob and NPC with. When that run neither spawned nor
  // despawned anything, a run that finds the same snapshot and index does the same refreshes from this list
  // (the motion flags still age with every frame) instead of matching the snapshot again.
  struct Refresh {
    engine::Entity entity;
    glm::vec3 target{0.0F};
    float yaw = 0.0F;
    std::optional<bool> seated;
    std::optional<bool> running;
    // Its rows when the list was made (kNone for an absent Moving or Seated); good while the index and the layouts
    // of Moving and Seated stand.
    std::uint32_t target_slot = 0;
    std::uint32_t yaw_slot = 0;
    std::uint32_t place_slot = 0;
    std::uint32_t moving_slot = 0;
    std::uint32_t seated_slot = 0;
  };
  std::vector<Refresh> refreshes;
  bool settled = false;
};

// Reconciles one entity per listed player, mob, NPC, corpse and house with the last snapshot: spawns the new,
// refreshes the targets and motion flags of characters, mobs and NPCs, despawns what is no longer listed.
void sync_entities(engine::Commands cmd, engine::Res<WorldState> world, engine::Res<Session> session,
                   std::optional<engine::Res<WorldAssets>> assets, SyncedEntities entities,
                   engine::Res<engine::Time> time, engine::Local<SyncIndex> index);

} // namespace velkrin::client
