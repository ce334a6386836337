/*
 * Fills a world snapshot with a repeatable population around a spawn point: characters, then mobs,
 * then corpses, then houses. One generator with a constant seed runs through the first three
 * loops, so adding, removing or reordering a draw moves whatever is placed after it. Names,
 * levels, kinds and gear come from the loop index instead. Houses draw no random numbers: they are
 * tried ring by ring outward until enough spots are accepted or the search distance ends.
 */
#include "test_server/crowd.hpp"

#include "items/catalogue.hpp"
#include "map/island.hpp"
#include "map/placement.hpp"

#include <cmath>
#include <numbers>
#include <string>

namespace velkrin::test_server {
namespace {

// A fixed sequence, so every run shows the same crowd.
struct Lcg {
  std::uint64_t state;
  float next() {
    // Unsigned overflow wraps at 64 bits, and that wrap is the generator's modulus.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps the top 24 bits, which a float holds exactly, so the result lies in [0, 1) and cannot
    // round up to 1.
    return static_cast<float>(state >> 40U) / static_cast<float>(1U << 24U);
  }
};

bool on_land(Vec2 p) {
  // Floor before the cast, because a cast alone cuts toward zero and would put -0.5 in tile 0
  // instead of tile -1.
  const TileKind k = tile_kind(static_cast<std::int32_t>(std::floor(p.x)), static_cast<std::int32_t>(std::floor(p.y)));
  return k != TileKind::Water;
}

// A land point within `radius` of `centre`; the centre itself when none is found in a few tries.
Vec2 land_near(Lcg& rng, Vec2 centre, float radius) {
  for (int tries = 0; tries < 32; ++tries) {
    // The square root spreads points evenly over the disc's area: a draw of 0.25 gives half the
    // radius, which encloses a quarter of the area. Without it points would crowd the centre.
    const float r = radius * std::sqrt(rng.next());
    const float a = 2.0F * std::numbers::pi_v<float> * rng.next();
    const Vec2 p{centre.x + r * std::cos(a), centre.y + r * std::sin(a)};
    if (on_land(p)) {
      return p;
    }
  }
  return centre;
}

// The catalogue's items for one slot, in catalogue order.
std::vector<std::string> items_for(std::string_view slot) {
  std::vector<std::string> out;
  for (const ItemDef& d : all_items()) {
    if (d.slot_key && *d.slot_key == slot) {
      out.push_back(d.name);
    }
  }
  return out;
}

} // namespace

Crowd crowd_at_scale(std::uint32_t scale) {
  // Scale 2 gives 200 characters, 600 mobs, 12 houses and 60 corpses. The radius stays at 30, so a
  // larger scale makes a denser crowd, not a wider one.
  return Crowd{100 * scale, 300 * scale, 6 * scale, 30 * scale, 30.0F};
}

void add_crowd(WorldSnapshot& snap, const Crowd& crowd, Vec2 spawn) {
  Lcg rng{0x5eed5eedULL};
  static const char* const kClasses[] = {"Warrior", "Rogue", "Priest"};
  static const char* const kHair[] = {"", "hair_long", "hair_buns"};
  const std::vector<std::string> main_hand = items_for("MainHand");
  const std::vector<std::string> chest = items_for("Chest");
  const std::vector<std::string> head = items_for("Head");
  for (std::uint32_t i = 0; i < crowd.characters; ++i) {
    CharacterSnapshot c;
    c.name = "Crowd" + std::to_string(i);
    c.account = "crowd" + std::to_string(i);
    c.key = c.account + ":" + "crowd" + std::to_string(i);
    c.class_name = kClasses[i % 3];
    c.level = 1 + i % 20;
    c.position = land_near(rng, spawn, crowd.radius);
    c.facing = 2.0F * std::numbers::pi_v<float> * rng.next();
    c.health = 100;
    c.max_health = 100;
    c.look.body = i % 2 == 0 ? "m" : "f";
    c.look.hair = kHair[i % 3];
    // The empty check also guards the modulo below, which would otherwise divide by zero.
    if (!main_hand.empty()) {
      c.equipment["MainHand"] = main_hand[i % main_hand.size()];
    }
    // Different divisors mix the outfits: character 0 may get chest and head, 1 neither, 2 chest
    // alone, 3 head alone.
    if (!chest.empty() && i % 2 == 0) {
      c.equipment["Chest"] = chest[i % chest.size()];
    }
    if (!head.empty() && i % 3 == 0) {
      c.equipment["Head"] = head[i % head.size()];
    }
    snap.characters.emplace(c.key, std::move(c));
  }
  for (std::uint32_t i = 0; i < crowd.mobs; ++i) {
    MobSnapshot m;
    // Mob ids start at 10000 and corpse ids at 50000, so they stay apart below 40,000 mobs; scale
    // 64 makes 19,200.
    m.id = 10000 + i;
    m.kind = static_cast<MobKind>(i % 12);
    m.name = "Mob " + std::to_string(i);
    m.position = land_near(rng, spawn, crowd.radius);
    m.facing = 2.0F * std::numbers::pi_v<float> * rng.next();
    m.health = 50;
    m.max_health = 50;
    m.level = 1 + static_cast<std::int32_t>(i % 30);
    snap.mobs.emplace(m.id, std::move(m));
  }
  for (std::uint32_t i = 0; i < crowd.corpses; ++i) {
    CorpseSnapshot c;
    c.id = 50000 + i;
    c.kind = static_cast<MobKind>(i % 12);
    c.name = "Corpse " + std::to_string(i);
    c.position = land_near(rng, spawn, crowd.radius);
    c.coins = 10;
    snap.corpses.emplace(c.id, std::move(c));
  }
  // Houses on the first valid spots of a square spiral around the spawn.
  std::vector<Footprint> placed;
  const auto sx = static_cast<std::int32_t>(spawn.x);
  const auto sy = static_cast<std::int32_t>(spawn.y);
  // Houses may lie up to twice the crowd radius from the spawn on each axis: radius 30 searches 60
  // tiles.
  const auto reach = static_cast<std::int32_t>(crowd.radius * 2.0F);
  for (std::int32_t ring = 0; ring <= reach && placed.size() < crowd.houses; ++ring) {
    for (std::int32_t dx = -ring; dx <= ring && placed.size() < crowd.houses; ++dx) {
      for (std::int32_t dy = -ring; dy <= ring && placed.size() < crowd.houses; ++dy) {
        // Visits just the border of the square, since inner tiles were tried by smaller rings:
        // ring 1 tries 8 of its 9 tiles.
        if (std::max(std::abs(dx), std::abs(dy)) != ring) {
          continue;
        }
        HouseSnapshot h;
        h.tx = sx + dx;
        h.ty = sy + dy;
        // Kind and facing follow the number of houses placed so far, so a rejected spot does not
        // skip a kind. Both are set before the footprint is computed from the house.
        h.kind = static_cast<HouseKind>(placed.size() % kHouseKindCount);
        h.facing = placed.size() % 2 == 0 ? HouseFacing::South : HouseFacing::East;
        const Footprint f = house_footprint_for(h);
        if (!house_spot_valid(f, placed)) {
          continue;
        }
        // The number is taken before the push below, so it starts at 0 and matches the account and
        // name of the character with that index.
        h.owner = "crowd" + std::to_string(placed.size());
        h.placed_by = "Crowd" + std::to_string(placed.size());
        placed.push_back(f);
        snap.houses.push_back(std::move(h));
      }
    }
  }
}

} // namespace velkrin::test_server
