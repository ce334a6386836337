// What one snapshot may make the client build: at most a fixed number of objects of each kind, the nearest to the
// player, with one log line per snapshot that left anything out; the rule as a table, then a server's flood.
#include "log_capture.hpp"
#include "net.hpp"
#include "snapshot_bounds.hpp"
#include "test_server/server.hpp"
#include "world_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velkrin::client {
namespace {

using testing::kOwnKey;

HouseSnapshot house_at(std::int32_t tx, std::int32_t ty) {
  HouseSnapshot h;
  h.tx = tx;
  h.ty = ty;
  return h;
}

std::set<std::uint32_t> mob_ids(const WorldSnapshot& s) {
  std::set<std::uint32_t> out;
  for (const auto& [id, m] : s.mobs) {
    out.insert(id);
  }
  return out;
}

TEST(SnapshotBounds, KeepsTheNearestOfEachKindUpToItsLimit) {
  const SnapshotLimits two{.characters = 2, .mobs = 2, .npcs = 2, .corpses = 2, .houses = 2};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint32_t, Vec2>> mobs;
    std::optional<Vec2> near;
    std::set<std::uint32_t> kept;
  };
  const Case cases[] = {
      {"as many as the limit stay", {{1, {50, 0}}, {2, {90, 0}}}, Vec2{0, 0}, {1, 2}},
      {"the nearest two", {{1, {50, 0}}, {2, {3, 4}}, {3, {90, 0}}, {4, {0, 6}}}, Vec2{0, 0}, {2, 4}},
      {"around the player, wherever it is", {{1, {50, 0}}, {2, {3, 4}}, {3, {90, 0}}}, Vec2{80, 0}, {1, 3}},
      {"equal distances go by id", {{7, {1, 0}}, {3, {0, 1}}, {5, {-1, 0}}}, Vec2{0, 0}, {3, 5}},
      {"no player: the first ids", {{9, {1, 0}}, {4, {500, 0}}, {6, {2, 0}}}, std::nullopt, {4, 6}},
      {"a position that is no number is the farthest",
       {{1, {nan, 0}}, {2, {300, 0}}, {3, {400, 0}}},
       Vec2{0, 0},
       {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorldSnapshot s;
    for (const auto& [id, at] : c.mobs) {
      s.mobs[id] = testing::mob(id, at);
    }
    const LeftOut left = bound_snapshot(s, c.near, two);
    EXPECT_EQ(mob_ids(s), c.kept);
    EXPECT_EQ(left.mobs.listed, c.mobs.size());
    EXPECT_EQ(left.mobs.dropped, c.mobs.size() - c.kept.size());
    EXPECT_EQ(left.any(), left.mobs.dropped > 0);
  }

  // Every kind has its own limit; houses keep their order (the first of a tile listed twice still wins).
  WorldSnapshot s;
  for (int i = 0; i < 4; ++i) {
    const auto x = static_cast<float>(10 * i);
    s.characters[fmt::format("a{}:c", i)] = testing::character(fmt::format("a{}:c", i), {x, 0});
    s.npcs[fmt::format("npc{}", i)].position = {x, 0};
    s.corpses[static_cast<std::uint32_t>(i)] = testing::corpse(static_cast<std::uint32_t>(i), {x, 0});
  }
  s.houses = {house_at(90, 0), house_at(0, 0), house_at(40, 0), house_at(10, 0), house_at(0, 0)};
  const LeftOut left = bound_snapshot(s, Vec2{0, 0}, two);
  EXPECT_EQ(s.characters.size(), 2U);
  EXPECT_TRUE(s.characters.contains("a0:c") && s.characters.contains("a1:c"));
  EXPECT_TRUE(s.npcs.contains("npc0") && s.npcs.contains("npc1"));
  EXPECT_EQ(s.npcs.size(), 2U);
  EXPECT_EQ(s.corpses.size(), 2U);
  EXPECT_TRUE(s.corpses.contains(0) && s.corpses.contains(1));
  ASSERT_EQ(s.houses.size(), 2U);
  EXPECT_EQ(s.houses[0].tx, 0); // both records of tile (0, 0), in their order
  EXPECT_EQ(s.houses[1].tx, 0);
  EXPECT_EQ(left.houses.listed, 5U);
  EXPECT_EQ(left.houses.dropped, 3U);
  EXPECT_EQ(left.characters.dropped, 2U);
}

// A server floods one full snapshot with more mobs and houses than the client builds: the client builds the limit of
// each, the nearest to its character, and says once per snapshot what it left out.
TEST(SnapshotBounds, AServersFloodIsBuiltUpToTheLimitsNearestFirst) {
  testing::LogCapture log;
  const Vec2 own{160.0F, 288.0F};
  WorldSnapshot s;
  s.full = true;
  s.characters[kOwnKey] = testing::character(kOwnKey, own);
  const std::size_t mobs = kSnapshotLimits.mobs + 500;
  for (std::size_t i = 0; i < mobs; ++i) {
    const auto id = static_cast<std::uint32_t>(i + 1);
    // A spiral out from the player: the farther, the later.
    const float r = 0.05F * static_cast<float>(i);
    s.mobs[id] = testing::mob(
        id, {own.x + r * std::cos(0.1F * static_cast<float>(i)), own.y + r * std::sin(0.1F * static_cast<float>(i))});
  }
  for (std::size_t i = 0; i < kSnapshotLimits.houses + 300; ++i) {
    s.houses.push_back(house_at(static_cast<std::int32_t>(i % 300), static_cast<std::int32_t>(i / 300) * 3));
  }
  test_server::TestServer server(test_server::Script{});
  testing::WorldApp app;
  app.res<NetClient>().connect(server.address());
  ASSERT_TRUE(app.settle([&] { return app.res<NetClient>().connected(); }));
  app.enter(AppState::Game);
  server.push({test_server::send(ServerMessage{server_msg::WorldState{s}})});
  ASSERT_TRUE(app.settle([&] { return app.res<WorldState>().received; }));

  EXPECT_EQ(app.count<EntityId>(), 1 + kSnapshotLimits.mobs + kSnapshotLimits.houses + 1); // the chest too
  float farthest_built = 0.0F;
  std::set<std::uint32_t> built;
  for (auto [id, target] : app.world().query<const EntityId&, const RenderTarget&>()) {
    if (const auto* m = std::get_if<EntityId::Mob>(&id.value)) {
      built.insert(m->id);
      farthest_built = std::max(farthest_built, std::hypot(target.value.x - own.x, target.value.z - own.y));
    }
  }
  float nearest_left = std::numeric_limits<float>::max();
  for (const auto& [id, m] : s.mobs) {
    if (!built.contains(id)) {
      nearest_left = std::min(nearest_left, std::hypot(m.position.x - own.x, m.position.y - own.y));
    }
  }
  EXPECT_EQ(built.size(), kSnapshotLimits.mobs);
  EXPECT_LE(farthest_built, nearest_left);
  EXPECT_TRUE(app.find(testing::player_id(kOwnKey)));
  EXPECT_EQ(log.starting("world: a snapshot lists more").size(), 1U);

  // The next snapshot is cut down again, and says so again.
  server.push({test_server::send(ServerMessage{server_msg::WorldState{s}})});
  const std::uint64_t revision = app.res<WorldState>().revision;
  ASSERT_TRUE(app.settle([&] { return app.res<WorldState>().revision != revision; }));
  EXPECT_EQ(app.res<WorldState>().snapshot.mobs.size(), kSnapshotLimits.mobs);
  EXPECT_EQ(log.starting("world: a snapshot lists more").size(), 2U);
}

} // namespace
} // namespace velkrin::client
