/*
 * Keeps the entities in step with the world snapshot: missing ones are spawned, vanished ones
 * despawned, and characters, mobs and NPCs get new targets, headings and motion flags.
 * sync_entities first brings its SyncIndex up to date, then either repeats the refreshes saved by
 * the last full pass or walks the whole snapshot through a SyncFrame. The index leads from ids to
 * entities and stamps them with a run number; an indexed entity without the current stamp at the
 * end is despawned. Here the Transform is set only at spawn; later refreshes write the target
 * components instead.
 */
#include "world/sync.hpp"

#include "engine/gltf/instance.hpp"
#include "map/island.hpp"
#include "map/placement.hpp"
#include "world/anim.hpp"
#include "world/assets.hpp"
#include "world/world.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>
#include <limits>
#include <utility>

namespace velkrin::client {
namespace {

// A quarter turn in radians.
constexpr float kHalfPi = 1.5707964F;

// The map's y becomes the world's z, and the height comes from the terrain: map point (3, 7)
// becomes (3, height there, 7).
glm::vec3 ground_point(const Vec2& p) {
  return {p.x, ground_height(p.x, p.y), p.y};
}

engine::Transform placed(const glm::vec3& at, float yaw, float scale) {
  return engine::Transform{at, yaw_rotation(yaw), glm::vec3(scale)};
}

// The strings are pieces of asset names that npc_dressing puts together. body "f" selects the
// female outfit files and anything else the male ones; head is read only for the "ranger" outfit.
struct DressingRow {
  std::string_view key;
  std::string_view body;
  std::string_view outfit;
  std::string_view hair;
  std::string_view brows;
  std::string_view beard;
  std::array<float, 3> skin;
  std::array<float, 3> hair_color;
  bool head;
};

// The last row serves every key that is not listed.
constexpr std::array<DressingRow, 12> kDressing = {{
    {"bregolt",
     "m",
     "peasant",
     "hair_simple_parted",
     "brows_regular",
     "beard",
     {1.0F, 0.85F, 0.70F},
     {0.35F, 0.22F, 0.12F},
     false},
    {"quellaborn",
     "m",
     "peasant",
     "hair_buzzed",
     "brows_regular",
     "beard",
     {0.85F, 0.65F, 0.50F},
     {0.45F, 0.30F, 0.15F},
     false},
    {"vendor_cloth", "f", "peasant", "hair_buns", "brows_female", "", {1.0F, 1.0F, 1.0F}, {0.50F, 0.25F, 0.10F}, false},
    {"vendor_cloak", "f", "peasant", "hair_long", "brows_female", "", {1.0F, 1.0F, 1.0F}, {0.30F, 0.20F, 0.12F}, false},
    {"vendor_chain",
     "m",
     "ranger",
     "hair_long",
     "brows_regular",
     "beard",
     {1.0F, 1.0F, 1.0F},
     {0.55F, 0.55F, 0.55F},
     true},
    {"vendor_plate",
     "m",
     "ranger",
     "hair_simple_parted",
     "brows_regular",
     "beard",
     {0.70F, 0.55F, 0.45F},
     {0.20F, 0.14F, 0.10F},
     true},
    {"vendor_splint",
     "f",
     "ranger",
     "hair_long",
     "brows_female",
     "",
     {0.95F, 0.80F, 0.65F},
     {0.75F, 0.50F, 0.22F},
     true},
    {"vendor_shield",
     "m",
     "ranger",
     "hair_buzzed",
     "brows_regular",
     "",
     {1.05F, 0.92F, 0.78F},
     {0.50F, 0.35F, 0.20F},
     true},
    {"vendor_leather",
     "m",
     "ranger",
     "hair_buzzed",
     "brows_regular",
     "beard",
     {0.80F, 0.62F, 0.48F},
     {0.25F, 0.18F, 0.12F},
     true},
    {"vendor_studded",
     "f",
     "ranger",
     "hair_buzzed_f",
     "brows_female",
     "",
     {1.05F, 0.90F, 0.72F},
     {0.12F, 0.12F, 0.12F},
     true},
    {"vendor_weapons",
     "m",
     "ranger",
     "hair_buzzed",
     "brows_regular",
     "beard",
     {0.85F, 0.68F, 0.55F},
     {0.28F, 0.18F, 0.10F},
     true},
    {"", "m", "peasant", "hair_simple_parted", "brows_regular", "", {1.0F, 1.0F, 1.0F}, {1.0F, 1.0F, 1.0F}, false},
}};

// What a character, mob or NPC entity is spawned with; the optional parts apply to some kinds only.
struct Upsert {
  EntityId id;
  glm::vec3 target{0.0F};
  engine::Handle<engine::Scene> scene;
  float yaw = 0.0F;
  // When set, the entity also gets AnimCtl and Moving; without clips it has no Moving, and
  // refreshes skip the motion flags.
  std::optional<AnimClips> clips;
  // Unset means that the entity gets no Seated component at all, which is not the same as seated =
  // false.
  std::optional<bool> seated;
  float scale = 1.0F;
  std::optional<CharLook> look;
  std::optional<std::vector<std::string>> outfit;
  std::optional<bool> running;
};

using SyncQuery = SyncedEntities;
using SyncMoved = engine::TermSet<SyncQuery>;

// Packs both tile coordinates into one key, tx in the upper half. The casts to 32 bits come first
// so that a negative ty does not spread its sign bits over tx: (1, -1) gives 0x00000001FFFFFFFF.
std::uint64_t tile_key(std::int32_t tx, std::int32_t ty) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(tx)) << 32U) | static_cast<std::uint32_t>(ty);
}

// Builds the index again when the entities the query matches may differ from the ones it was built from: a
// storage of the ids, targets or placements moved (`moved`, since the last run), or an id was written since the
// last run. Returns whether it did.
bool refresh_index(SyncIndex& index, SyncQuery& entities, SyncMoved moved) {
  // Moving and Seated are left out because they are optional in the query: gaining or losing one
  // does not change which entities match. sync_entities deals with their moved rows itself.
  const bool same = !moved.has<EntityId>() && !moved.has<RenderTarget>() && !moved.has<YawTarget>() &&
                    !moved.has<engine::Transform>() && !entities.column<EntityId>().any_changed();
  if (same) {
    return false;
  }
  index.players.clear();
  index.npcs.clear();
  index.mobs.clear();
  index.corpses.clear();
  index.houses.clear();
  index.others.clear();
  // The first entity of an id wins; a second one with the same id is left alone.
  for (auto [e, id, target, yaw, transform, moving, seated] : entities) {
    // A new slot counts as not seen. sync_entities raises index.run before its full pass, so the
    // entity has to be found in the snapshot during that pass to be kept.
    const SyncIndex::Slot slot{e, 0};
    // The entity by an init-capture: clang cannot capture a structured binding.
    std::visit(
        [&, entity = e](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, EntityId::Player>) {
            index.players.try_emplace(v.key, slot);
          } else if constexpr (std::is_same_v<T, EntityId::Npc>) {
            index.npcs.try_emplace(v.key, slot);
          } else if constexpr (std::is_same_v<T, EntityId::Mob>) {
            index.mobs.try_emplace(v.id, slot);
          } else if constexpr (std::is_same_v<T, EntityId::Corpse>) {
            index.corpses.try_emplace(v.id, slot);
          } else if constexpr (std::is_same_v<T, EntityId::House>) {
            index.houses.try_emplace(tile_key(v.tx, v.ty), slot);
          } else {
            // Ids of any other kind have no counterpart in the snapshot lists; they are collected
            // here so that the full pass can despawn them.
            index.others.push_back(entity);
          }
        },
        id.value);
  }
  return true;
}

// The storages of the sync's query by rows, for one run.
struct SyncRows {
  // The columns marked true are the ones repeat() writes through; places is only read, to measure
  // how far an entity still is from its target.
  engine::Column<RenderTarget, true> targets;
  engine::Column<YawTarget, true> yaws;
  engine::Column<engine::Transform, false> places;
  engine::Column<Moving, true> movings;
  engine::Column<Seated, true> seats;

  explicit SyncRows(SyncQuery& q)
      : targets(q.column<RenderTarget>()), yaws(q.column<YawTarget>()), places(q.column<engine::Transform>()),
        movings(q.column<Moving>()), seats(q.column<Seated>()) {}
};

// The state one run of sync_entities shares between its steps.
struct SyncFrame {
  // Holds references to the locals and parameters of one sync_entities run, so it must not outlive
  // that run.
  engine::Commands& cmd;
  SyncQuery& entities;
  const SyncRows& rows;
  SyncIndex& index;
  const Session& session;
  float dt = 0.0F;
  std::size_t commands = 0; // spawns and despawns issued

  // Refreshes the entity of a listed character, mob or NPC; false when it has none yet.
  template <class Map, class Key>
  bool refresh(Map& map, const Key& key, const glm::vec3& target, float yaw, std::optional<bool> seated,
               std::optional<bool> running) {
    const auto it = map.find(key);
    if (it == map.end()) {
      return false;
    }
    // Stamped before the update and whatever its result, since being listed in the snapshot is
    // what saves the entity from the despawn at the end of the pass.
    it->second.seen = index.run;
    const engine::Entity e = it->second.entity;
    if (update(e, target, yaw, seated, running)) {
      // Saves the values together with the row numbers, so that frames without news can repeat the
      // refresh without a lookup by id. A missing Moving or Seated is recorded as kNone, which
      // repeat() checks.
      index.refreshes.push_back({e, target, yaw, seated, running, rows.targets.find_row(e), rows.yaws.find_row(e),
                                 rows.places.find_row(e), rows.movings.find_row(e), rows.seats.find_row(e)});
    }
    return true;
  }

  // The same as update() through the rows the refresh was made with: each write marks what the query's terms mark.
  void repeat(const SyncIndex::Refresh& r) {
    constexpr std::uint32_t kNone = engine::StorageBase::kNone;
    const RenderTarget& target = rows.targets[r.target_slot];
    if (r.moving_slot != kNone) {
      // The optional write term marks whatever it hands out.
      Moving& moving = rows.movings.write(r.moving_slot);
      // Has to run before the target is written below: target refers to the stored component, and
      // the step is measured from its old value. It runs on quiet frames too, because idle_time
      // grows by dt each time.
      update_moving(moving, target.value, r.target, rows.places[r.place_slot].translation, dt);
      if (r.running) {
        moving.running = *r.running;
      }
    }
    if (r.seated_slot != kNone) {
      Seated& seated = rows.seats.write(r.seated_slot);
      if (r.seated) {
        seated.value = *r.seated;
      }
    }
    // Written only when different, so that an unchanged target is not marked as changed on every
    // frame. The yaw below follows the same rule.
    if (target.value != r.target) {
      rows.targets.write(r.target_slot).value = r.target;
    }
    if (rows.yaws[r.yaw_slot].value != r.yaw) {
      rows.yaws.write(r.yaw_slot).value = r.yaw;
    }
  }

  // Returns whether the entity matched.
  bool update(engine::Entity e, const glm::vec3& new_target, float new_yaw, std::optional<bool> new_seated,
              std::optional<bool> running) {
    // Looks the entity up through the query, so it does not depend on saved row numbers; that
    // makes it usable when the rows of Moving or Seated have moved.
    auto row = entities.get(e);
    if (!row) {
      return false;
    }
    auto& [entity, id, target, yaw, transform, moving, seated] = *row;
    if (moving != nullptr) {
      // Comes before the new target is stored, as in repeat(), because the old one is needed to
      // tell whether the target jumped.
      update_moving(*moving, target.get().value, new_target, transform.translation, dt);
      if (running) {
        moving->running = *running;
      }
    }
    if (seated != nullptr && new_seated) {
      seated->value = *new_seated;
    }
    if (target.get().value != new_target) {
      target->value = new_target;
    }
    if (yaw.get().value != new_yaw) {
      yaw->value = new_yaw;
    }
    return true;
  }

  // Issues the spawn but does not enter the entity into the index. The raised command count keeps
  // the index unsettled, so the next run makes a full pass again and not the shortcut.
  void spawn(Upsert u) {
    ++commands;
    const bool gear =
        std::holds_alternative<EntityId::Player>(u.id.value) || std::holds_alternative<EntityId::Npc>(u.id.value);
    // Only the character whose key matches the session's is marked as LocalPlayer; NPCs fail the
    // first test, so the std::get is never reached for them.
    const bool own = std::holds_alternative<EntityId::Player>(u.id.value) &&
                     std::get<EntityId::Player>(u.id.value).key == session.char_key();
    auto ec = cmd.spawn(u.id, RenderTarget{u.target}, YawTarget{u.yaw}, GameEntity{}, engine::SceneRoot{u.scene},
                        placed(u.target, u.yaw, u.scale), engine::Visibility::Inherited);
    if (u.clips) {
      ec.insert(std::move(*u.clips), AnimCtl{}, Moving{});
    }
    if (u.seated) {
      ec.insert(Seated{*u.seated});
    }
    if (gear) {
      ec.insert(GearAttach{});
    }
    if (u.look) {
      ec.insert(Look{std::move(*u.look)});
    }
    if (u.outfit) {
      ec.insert(WearSet{std::move(*u.outfit)});
    }
    if (own) {
      ec.insert(LocalPlayer{});
    }
  }
};

} // namespace

// Derives one of four headings from the id, so a corpse keeps its heading without it being stored:
// id 6 leaves remainder 2 and gives a half turn, about 3.14.
float corpse_yaw(std::uint32_t id) {
  return static_cast<float>(id % 4U) * kHalfPi;
}

HousePlacement house_placement(const HouseSnapshot& house) {
  // The footprint comes with width and depth already swapped for a door facing East.
  const Footprint f = house_footprint_for(house);
  // The corner plus half the size, halved as a float so that odd sizes centre in the middle of a
  // tile: x = 10 with w = 3 gives 11.5.
  const float cx = static_cast<float>(f.x) + static_cast<float>(f.w) / 2.0F;
  const float cz = static_cast<float>(f.y) + static_cast<float>(f.h) / 2.0F;
  return {{cx, ground_height(cx, cz), cz}, house.facing == HouseFacing::East ? kHalfPi : 0.0F};
}

// Turns a table row into a look and a list of outfit files. "vendor_plate" gives
// outfits/male_ranger_ with body, arms, legs, feet, acc and head; "bregolt" gives only the first
// four parts, as male_peasant.
NpcDressing npc_dressing(std::string_view key) {
  const DressingRow* row = &kDressing.back();
  for (const DressingRow& r : kDressing) {
    // The empty key of the last row is skipped here; that row is reached only as the starting
    // value of row.
    if (!r.key.empty() && r.key == key) {
      row = &r;
      break;
    }
  }
  NpcDressing d;
  d.look.body = std::string(row->body);
  d.look.hair = std::string(row->hair);
  d.look.brows = std::string(row->brows);
  d.look.beard = std::string(row->beard);
  d.look.skin = row->skin;
  d.look.hair_color = row->hair_color;
  const std::string_view sex = row->body == "f" ? "female" : "male";
  for (const char* part : {"body", "arms", "legs", "feet"}) {
    d.outfit.push_back(fmt::format("outfits/{}_{}_{}", sex, row->outfit, part));
  }
  if (row->outfit == "ranger") {
    d.outfit.push_back(fmt::format("outfits/{}_{}_acc", sex, row->outfit));
    if (row->head) {
      d.outfit.push_back(fmt::format("outfits/{}_{}_head", sex, row->outfit));
    }
  }
  return d;
}

// Decides whether an entity counts as moving. A target step above the threshold sets the flag and
// restarts the idle clock; smaller steps let the clock run. The flag then holds for
// kMovingHoldSecs, which bridges frames without a new target, and after that lasts only while the
// entity is still away from its held target. Lengths are compared squared, which saves the roots.
void update_moving(Moving& moving, const glm::vec3& held_target, const glm::vec3& target, const glm::vec3& translation,
                   float dt) {
  const glm::vec3 step = target - held_target;
  if (glm::dot(step, step) > kTargetChangeSq) {
    moving.idle_time = 0.0F;
    moving.moving = true;
    return;
  }
  moving.idle_time += dt;
  if (moving.idle_time < kMovingHoldSecs) {
    moving.moving = true;
  } else {
    const glm::vec3 gap = held_target - translation;
    moving.moving = glm::dot(gap, gap) > kArrivedSq;
  }
}

void sync_entities(engine::Commands cmd, engine::Res<WorldState> world, engine::Res<Session> session,
                   std::optional<engine::Res<WorldAssets>> assets, SyncQuery entities, engine::Res<engine::Time> time,
                   engine::Local<SyncIndex> local) {
  // Nothing is spawned or despawned before the assets exist and a snapshot has arrived; without
  // the second test the pass would act on a world that was never received.
  if (!assets || !world->received) {
    return;
  }
  const WorldAssets& catalogue = **assets;
  const WorldSnapshot& snap = world->snapshot;
  SyncIndex& index = *local;
  // Taken once per run and used twice: by refresh_index for the required components and by the
  // shortcut below for Moving and Seated.
  const SyncMoved moved = index.layout.moved(entities);
  const bool rebuilt = refresh_index(index, entities, moved);
  const SyncRows rows(entities);
  SyncFrame frame{cmd, entities, rows, index, *session, time->delta_secs()};
  // The shortcut needs all three: the last full pass issued no spawn or despawn, the index still
  // fits the entities, and the snapshot is unchanged. A frame that spawns something is therefore
  // followed by at least one more full pass before the shortcut can apply.
  if (index.settled && !rebuilt && !world.is_changed()) {
    if (!moved.has<Moving>() && !moved.has<Seated>()) {
      // The saved rows of targets, yaws and transforms still hold here, because a move of any of
      // those storages would have caused a rebuild and thus a full pass.
      for (const SyncIndex::Refresh& r : index.refreshes) {
        frame.repeat(r);
      }
    } else {
      // Moving or Seated moved rows: their rows are found again for the next runs.
      for (SyncIndex::Refresh& r : index.refreshes) {
        frame.update(r.entity, r.target, r.yaw, r.seated, r.running);
        r.moving_slot = rows.movings.find_row(r.entity);
        r.seated_slot = rows.seats.find_row(r.entity);
      }
    }
    return;
  }
  // A new number makes every existing stamp out of date at once, so no slot has to be reset.
  ++index.run;
  index.refreshes.clear();

  // What a new entity is spawned with is made only for the objects that have none yet.
  for (const auto& [key, c] : snap.characters) {
    const glm::vec3 target = ground_point(c.position);
    if (frame.refresh(index.players, std::string_view(key), target, c.facing, c.seated, c.running)) {
      continue;
    }
    HeroModel hero = catalogue.hero_for(c.class_name, c.look.body);
    frame.spawn({.id = EntityId{EntityId::Player{key}},
                 .target = target,
                 .scene = std::move(hero.scene),
                 .yaw = c.facing,
                 .clips = std::move(hero.clips),
                 .seated = c.seated,
                 .scale = kCharacterScale,
                 .look = c.look,
                 .outfit = std::nullopt,
                 .running = c.running});
  }
  // Mobs have to be handled before the corpses, which read the stamps to learn which mobs have
  // vanished. The two nullopt arguments leave Seated and the running flag untouched.
  for (const auto& [id, m] : snap.mobs) {
    const glm::vec3 target = ground_point(m.position);
    if (frame.refresh(index.mobs, id, target, m.facing, std::nullopt, std::nullopt)) {
      continue;
    }
    frame.spawn({.id = EntityId{EntityId::Mob{id}},
                 .target = target,
                 .scene = catalogue.mob_scene_for(m.kind),
                 .yaw = m.facing,
                 .clips = catalogue.mob_clips_for(m.kind),
                 .scale = kMobScale});
  }
  for (const auto& [key, n] : snap.npcs) {
    const glm::vec3 target = ground_point(n.position);
    if (frame.refresh(index.npcs, std::string_view(key), target, n.facing, std::nullopt, std::nullopt)) {
      continue;
    }
    NpcDressing dressing = npc_dressing(key);
    // Every NPC takes its scene and clips from the "Priest" hero of the matching body; what sets
    // NPCs apart is the look and outfit from npc_dressing.
    HeroModel hero = catalogue.hero_for("Priest", dressing.look.body);
    frame.spawn({.id = EntityId{EntityId::Npc{key}},
                 .target = target,
                 .scene = std::move(hero.scene),
                 .yaw = n.facing,
                 .clips = std::move(hero.clips),
                 .scale = kCharacterScale,
                 .look = std::move(dressing.look),
                 .outfit = std::move(dressing.outfit)});
  }

  for (const auto& [id, corpse] : snap.corpses) {
    // A corpse that already has an entity is only stamped; its place, heading and pose stay as
    // they were at spawn.
    if (const auto it = index.corpses.find(id); it != index.corpses.end()) {
      it->second.seen = index.run;
      continue;
    }
    ++frame.commands;
    const glm::vec3 at = ground_point(corpse.position);
    const float yaw = corpse_yaw(id);
    // A mob that had an entity and is no longer listed fell here when it stood near.
    bool falls = false;
    for (const auto& [mob, slot] : index.mobs) {
      if (slot.seen == index.run) {
        continue;
      }
      // The vanished mob can still be read because its despawn is issued only after this loop.
      // Element 4 of the row is the Transform, so the distance is taken from where the mob is
      // drawn and not from its target.
      if (auto row = entities.get(slot.entity)) {
        const glm::vec3 d = std::get<4>(*row).translation - at;
        if (glm::dot(d, d) < kDeathFallRadius * kDeathFallRadius) {
          falls = true;
          break;
        }
      }
    }
    // Upright with its heading; a corpse that falls starts from this pose and gets CorpseTumble
    // below.
    engine::Transform t = placed(at, yaw, kCorpseScale);
    if (!falls) {
      // Lying on the ground from the start: tipped back a quarter turn, then turned to its heading.
      t.rotation = yaw_rotation(yaw) * glm::angleAxis(-kHalfPi, glm::vec3(1.0F, 0.0F, 0.0F));
    }
    auto ec =
        cmd.spawn(EntityId{EntityId::Corpse{id}}, RenderTarget{at}, YawTarget{yaw}, GameEntity{}, CorpseGround{at.y},
                  engine::SceneRoot{catalogue.mob_scene_for(corpse.kind)}, t, engine::Visibility::Inherited);
    if (falls) {
      ec.insert(CorpseTumble{0.0F});
    }
  }

  // Houses spawned in this pass are not in the index yet, so their tiles are kept here to catch a
  // second record of the same tile.
  index.new_houses.clear();
  for (const HouseSnapshot& h : snap.houses) {
    const std::uint64_t tile = tile_key(h.tx, h.ty);
    if (const auto it = index.houses.find(tile); it != index.houses.end()) {
      it->second.seen = index.run;
      continue;
    }
    // A tile listed twice is one house: the first record wins, as it does for every later frame.
    if (std::find(index.new_houses.begin(), index.new_houses.end(), tile) != index.new_houses.end()) {
      continue;
    }
    index.new_houses.push_back(tile);
    ++frame.commands;
    const HousePlacement p = house_placement(h);
    // Any kind other than Chapel and Tavern gets the plain house scene.
    const engine::Handle<engine::Scene>& scene = h.kind == HouseKind::Chapel   ? catalogue.chapel_scene
                                                 : h.kind == HouseKind::Tavern ? catalogue.tavern_scene
                                                                               : catalogue.house_scene;
    cmd.spawn(EntityId{EntityId::House{h.tx, h.ty}}, RenderTarget{p.centre}, YawTarget{p.yaw}, GameEntity{},
              engine::SceneRoot{scene}, placed(p.centre, p.yaw, kHouseScale), engine::Visibility::Inherited);
  }

  // Must run after all the loops above, since they set the stamps. Entities spawned in this pass
  // are not in these maps and so cannot be hit.
  const auto despawn_unseen = [&](const auto& map) {
    for (const auto& [key, slot] : map) {
      if (slot.seen != index.run) {
        cmd.entity(slot.entity).despawn();
        ++frame.commands;
      }
    }
  };
  despawn_unseen(index.players);
  despawn_unseen(index.npcs);
  despawn_unseen(index.mobs);
  despawn_unseen(index.corpses);
  despawn_unseen(index.houses);
  for (const engine::Entity e : index.others) {
    cmd.entity(e).despawn();
    ++frame.commands;
  }
  // Only a pass that changed nothing about the set of entities allows the shortcut on the next
  // run.
  index.settled = frame.commands == 0;
}

} // namespace velkrin::client
