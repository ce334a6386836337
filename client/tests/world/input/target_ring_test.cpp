// The target ring: its meshes, colours by target type, target ids as it reads them, and the ring following,
// hiding and dropping targets in the app.
#include "input_fixture.hpp"
#include "map/island.hpp"

#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

using testing::InputApp;

// Every triangle's winding normal points up (+y).
void expect_faces_up(const engine::Mesh& m) {
  // The loop below reads i + 1 and i + 2 unchecked, so the count must be whole triangles. A failed
  // ASSERT leaves only this helper, and the calling test goes on.
  ASSERT_EQ(m.indices.size() % 3, 0U);
  for (std::size_t i = 0; i < m.indices.size(); i += 3) {
    const glm::vec3 a = m.positions[m.indices[i]];
    const glm::vec3 b = m.positions[m.indices[i + 1]];
    const glm::vec3 c = m.positions[m.indices[i + 2]];
    // With a = (0,0,0), b = (0,0,1), c = (1,0,0) the cross product is (0,1,0), which passes;
    // swapping b and c gives y = -1. The comparison is strict, so a triangle without area fails
    // too.
    EXPECT_GT(glm::cross(b - a, c - a).y, 0.0F) << "triangle " << i / 3;
  }
  for (const glm::vec3& n : m.normals) {
    EXPECT_EQ(n, glm::vec3(0.0F, 1.0F, 0.0F));
  }
}

TEST(RingMeshes, DiscAndRimShapes) {
  const engine::Mesh disc = ring_disc_mesh();
  // One centre vertex plus 49 on the edge: 48 segments, with the first edge point repeated at the
  // end. It is an ASSERT because index 49 is read below.
  ASSERT_EQ(disc.positions.size(), 50U);
  EXPECT_EQ(disc.indices.size(), 48U * 3U);
  EXPECT_EQ(disc.normals.size(), 50U);
  EXPECT_TRUE(disc.uvs.empty());
  EXPECT_EQ(disc.positions[0], glm::vec3(0.0F));
  // The repeated edge point closes the circle. It is compared with a tolerance, since the sine of
  // a full turn in floats is not exactly 0.
  EXPECT_NEAR(glm::distance(disc.positions[49], disc.positions[1]), 0.0F, 1e-6F);
  EXPECT_NEAR(disc.positions[1].x, 0.91F, 1e-6F);
  EXPECT_NEAR(glm::length(disc.positions[13]), 0.91F, 1e-6F);
  expect_faces_up(disc);

  const engine::Mesh rim = ring_rim_mesh();
  // 49 pairs of an inner and an outer vertex, again with the first pair repeated at the end, and
  // two triangles for each of the 48 segments.
  ASSERT_EQ(rim.positions.size(), 98U);
  EXPECT_EQ(rim.indices.size(), 96U * 3U);
  EXPECT_TRUE(rim.uvs.empty());
  for (std::size_t k = 0; k < 49; ++k) {
    // Even indices lie on the inner edge and odd ones on the outer. The inner radius equals the
    // disc's 0.91, so the two meshes meet without a gap or an overlap. The last pair, k = 48, is
    // vertices 96 and 97.
    EXPECT_NEAR(glm::length(rim.positions[2 * k]), 0.91F, 1e-5F);
    EXPECT_NEAR(glm::length(rim.positions[2 * k + 1]), 1.05F, 1e-5F);
  }
  expect_faces_up(rim);
}

TEST(RingColours, ByTargetType) {
  const engine::Color red = engine::Color::srgb(1.0F, 0.22F, 0.12F);
  const engine::Color blue = engine::Color::srgb(0.3F, 0.55F, 1.0F);
  EXPECT_EQ(ring_color(TargetType::Mob), red);
  EXPECT_EQ(ring_color(TargetType::Node), engine::Color::srgb(0.3F, 0.9F, 0.3F));
  EXPECT_EQ(ring_color(TargetType::Corpse), engine::Color::srgb(1.0F, 0.78F, 0.2F));
  EXPECT_EQ(ring_color(TargetType::Player), blue);
  EXPECT_EQ(ring_color(TargetType::Npc), blue);
}

TEST(RingIds, StrictNumbers) {
  // Each text goes through both parsers, and nullopt means that parser must refuse it.
  // "2147483648" shows why both columns are needed: it is one past the signed maximum but fits the
  // unsigned type.
  struct Case {
    const char* text;
    std::optional<std::int32_t> i32;
    std::optional<std::uint32_t> u32;
  };
  // One leading plus is accepted by both parsers, a minus only by the signed one. The limits are
  // tried on both sides, and the whole text has to be a decimal number: spaces, a hex prefix, a
  // fraction or a sign without digits refuse it.
  const Case cases[] = {
      {"17", 17, 17U},
      {"+17", 17, 17U},
      {"-17", -17, std::nullopt},
      {"0", 0, 0U},
      {"2147483647", 2147483647, 2147483647U},
      {"2147483648", std::nullopt, 2147483648U},
      {"-2147483648", std::numeric_limits<std::int32_t>::min(), std::nullopt},
      {"4294967295", std::nullopt, 4294967295U},
      {"4294967296", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_i32(c.text), c.i32) << '"' << c.text << '"';
    EXPECT_EQ(parse_u32(c.text), c.u32) << '"' << c.text << '"';
  }
  // A node id is two signed numbers around exactly one comma. Each half may carry its own sign,
  // and a space after the comma is refused just as in a plain number.
  EXPECT_EQ(parse_node_id("12,-3"), (Tile{12, -3}));
  EXPECT_EQ(parse_node_id("+12,+3"), (Tile{12, 3}));
  EXPECT_EQ(parse_node_id("1,2,3"), std::nullopt); // a second comma
  EXPECT_EQ(parse_node_id("12"), std::nullopt);
  EXPECT_EQ(parse_node_id(",3"), std::nullopt);
  EXPECT_EQ(parse_node_id("12, 3"), std::nullopt);
}

TEST(RingLogic, CentreByTargetType) {
  // Every entity has its own x and z, so a returned centre tells which one was looked up. The
  // player's y of 5 must not turn up in the result, which is made of x and z alone.
  const std::map<std::string, glm::vec3> at = {{"player", {1.0F, 5.0F, 2.0F}},
                                               {"npc", {3.0F, 0.0F, 4.0F}},
                                               {"mob", {5.0F, 0.0F, 6.0F}},
                                               {"corpse", {7.0F, 0.0F, 8.0F}}};
  // Plays the scene for ring_centre. Player and Npc share the key "a:b", and Mob and Corpse share
  // 5, so only the target type can lead to the right entity. It captures the map by reference and
  // must not outlive it.
  const FindTarget find = [&](const EntityId& id) -> std::optional<glm::vec3> {
    if (id == EntityId{EntityId::Player{"a:b"}}) {
      return at.at("player");
    }
    if (id == EntityId{EntityId::Npc{"a:b"}}) {
      return at.at("npc");
    }
    if (id == EntityId{EntityId::Mob{5}}) {
      return at.at("mob");
    }
    if (id == EntityId{EntityId::Corpse{5}}) {
      return at.at("corpse");
    }
    return std::nullopt;
  };
  struct Case {
    TargetType type;
    const char* id;
    std::optional<glm::vec2> want;
  };
  // The node row gives the middle of its tile: 10,20 becomes 10.5, 20.5. The lookup above knows no
  // nodes, so that centre can only come from the id itself.
  const Case cases[] = {
      {TargetType::None, "", std::nullopt},
      {TargetType::Player, "a:b", glm::vec2(1.0F, 2.0F)},
      {TargetType::Player, "A:b", std::nullopt}, // keys compare byte for byte
      {TargetType::Npc, "a:b", glm::vec2(3.0F, 4.0F)},
      {TargetType::Mob, "5", glm::vec2(5.0F, 6.0F)},
      {TargetType::Mob, "+5", glm::vec2(5.0F, 6.0F)},
      {TargetType::Mob, "-5", std::nullopt},
      {TargetType::Mob, "6", std::nullopt}, // not in the scene
      {TargetType::Corpse, "5", glm::vec2(7.0F, 8.0F)},
      {TargetType::Node, "10,20", glm::vec2(10.5F, 20.5F)},
      {TargetType::Node, "10,20,1", std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh target for each row, because ring_centre may change the one it is given, as the
    // gathered node below shows.
    CurrentTarget target{c.type, c.id};
    EXPECT_EQ(ring_centre(target, {}, find), c.want) << c.id;
    EXPECT_EQ(target.target_type, c.type); // only a gathered-out node is dropped
  }
  // A depleted tile gives no centre and also resets the caller's target, both type and id.
  CurrentTarget gathered{TargetType::Node, "10,20"};
  EXPECT_EQ(ring_centre(gathered, DepletedNodes{{Tile{10, 20}}}, find), std::nullopt);
  EXPECT_EQ(gathered.target_type, TargetType::None);
  EXPECT_EQ(gathered.target_id, "");
  // The neighbouring tile is depleted, not this one, so the whole tile has to match and not just
  // its x.
  CurrentTarget other{TargetType::Node, "10,21"};
  EXPECT_TRUE(ring_centre(other, DepletedNodes{{Tile{10, 20}}}, find).has_value());
}

class Ring : public ::testing::Test {
protected:
  // Looks the ring up on each call instead of keeping the entity, because RebuiltOnEveryVisit
  // replaces it during the test.
  engine::Entity ring() { return app.world().query<engine::Entity, engine::With<TargetRing>>().single().value(); }
  engine::Visibility visibility() { return *app.world().get<engine::Visibility>(ring()); }
  glm::vec3 where() { return app.world().get<engine::Transform>(ring())->translation; }
  // Reads the colour through the handle in RingMats, so that resource must exist. The test that
  // removes it therefore calls neither this nor fill().
  engine::Color rim() { return mats().get(app.res<RingMats>().rim)->base_color; }
  engine::Color fill() { return mats().get(app.res<RingMats>().fill)->base_color; }
  engine::Assets<engine::StandardMaterial>& mats() { return app.res<engine::Assets<engine::StandardMaterial>>(); }
  // Replaces the whole target resource. The ring shows the change only after the next
  // app.update().
  void target(TargetType type, std::string id) { app.res<CurrentTarget>() = CurrentTarget{type, std::move(id)}; }

  InputApp app;
};

TEST_F(Ring, BuiltOnEnteringTheGameHiddenWithoutATarget) {
  engine::World& w = app.world();
  const engine::Entity root = ring();
  EXPECT_NE(w.get<GameEntity>(root), nullptr);
  EXPECT_EQ(visibility(), engine::Visibility::Hidden);
  const auto* children = w.get<engine::Children>(root);
  // Both children are indexed below, so the count is asserted first. The order is fixed: disc,
  // then rim.
  ASSERT_TRUE(children != nullptr && children->size() == 2);
  const engine::Entity disc = (*children)[0];
  const engine::Entity band = (*children)[1];
  // The children must hold the very handles kept in RingMats; otherwise recolouring those
  // materials would not change what is drawn.
  EXPECT_EQ(w.get<engine::MeshMaterial3d>(disc)->material, app.res<RingMats>().fill);
  EXPECT_EQ(w.get<engine::MeshMaterial3d>(band)->material, app.res<RingMats>().rim);
  EXPECT_NE(w.get<engine::NotShadowCaster>(disc), nullptr);
  EXPECT_NE(w.get<engine::NotShadowCaster>(band), nullptr);
  const engine::StandardMaterial* m = mats().get(app.res<RingMats>().fill);
  EXPECT_TRUE(m->unlit);
  EXPECT_EQ(m->alpha_mode, engine::AlphaMode::Blend);
  EXPECT_EQ(m->cull, engine::CullMode::None);
  // Before any target is set the materials already have the mob's red. Fill and rim differ only in
  // alpha, 0.4 against 1.
  EXPECT_EQ(fill(), engine::Color::srgb(1.0F, 0.22F, 0.12F, 0.4F));
  EXPECT_EQ(rim(), engine::Color::srgb(1.0F, 0.22F, 0.12F, 1.0F));
  // Further frames without a target must not reveal the ring.
  app.update(3);
  EXPECT_EQ(visibility(), engine::Visibility::Hidden);
}

TEST_F(Ring, FollowsTheTargetsServerPositionAndTakesItsColour) {
  // Neither coordinate is a whole or half number, so a ring snapped to a tile would fail the
  // checks below.
  const glm::vec3 mob_at(140.3F, 0.0F, 470.6F);
  const engine::Entity mob = app.spawn_target(EntityId{EntityId::Mob{7}}, mob_at);
  app.spawn_target(EntityId{EntityId::Npc{"vendor_cloth"}}, {150.0F, 0.0F, 480.0F});
  target(TargetType::Mob, "7");
  app.update();
  EXPECT_EQ(visibility(), engine::Visibility::Inherited);
  EXPECT_NEAR(where().x, mob_at.x, 1e-5F);
  EXPECT_NEAR(where().y, ground_height(mob_at.x, mob_at.z) + 0.12F, 1e-5F); // over the ground, not the target's y
  EXPECT_NEAR(where().z, mob_at.z, 1e-5F);
  EXPECT_EQ(rim(), engine::Color::srgb(1.0F, 0.22F, 0.12F, 1.0F));

  // One update after the server position changes, the ring is already there to within 1e-5, so it
  // does not ease toward it.
  app.world().get_mut<RenderTarget>(mob)->value = {141.0F, 0.0F, 471.0F};
  app.update();
  EXPECT_NEAR(where().x, 141.0F, 1e-5F);

  // Switching to the NPC: the ring moves and turns blue in the first frame that sees it.
  target(TargetType::Npc, "vendor_cloth");
  app.update();
  EXPECT_NEAR(where().x, 150.0F, 1e-5F);
  EXPECT_EQ(rim(), engine::Color::srgb(0.3F, 0.55F, 1.0F, 1.0F));
  EXPECT_EQ(fill(), engine::Color::srgb(0.3F, 0.55F, 1.0F, 0.4F));

  // The mob dies and leaves the scene: the ring hides, the target stays.
  target(TargetType::Mob, "7");
  app.world().despawn(mob);
  app.update();
  EXPECT_EQ(visibility(), engine::Visibility::Hidden);
  // An entity missing from the scene hides the ring without touching the selection, unlike a
  // gathered node, which clears it.
  EXPECT_EQ(app.res<CurrentTarget>().target_id, "7");

  // Ids that do not parse hide it too and are kept.
  target(TargetType::Mob, "-7");
  app.update();
  EXPECT_EQ(visibility(), engine::Visibility::Hidden);
  EXPECT_EQ(app.res<CurrentTarget>().target_id, "-7");
}

TEST_F(Ring, AGatheredOutNodeDropsTheTarget) {
  // No entity is spawned for the node: the position comes from the tile in the id, so 150,481 puts
  // the ring at 150.5, 481.5.
  target(TargetType::Node, "150,481");
  app.update();
  EXPECT_EQ(visibility(), engine::Visibility::Inherited);
  EXPECT_NEAR(where().x, 150.5F, 1e-5F);
  EXPECT_NEAR(where().z, 481.5F, 1e-5F);
  EXPECT_EQ(fill(), engine::Color::srgb(0.3F, 0.9F, 0.3F, 0.4F));

  // From the next update the node counts as gathered, which hides the ring and clears the
  // selection in the same frame.
  app.res<DepletedNodes>().tiles.insert(Tile{150, 481});
  app.update();
  EXPECT_EQ(visibility(), engine::Visibility::Hidden);
  EXPECT_EQ(app.res<CurrentTarget>().target_type, TargetType::None);
  EXPECT_EQ(app.res<CurrentTarget>().target_id, "");
  EXPECT_TRUE(app.sent().empty()); // nothing goes to the server for it
}

TEST_F(Ring, WithoutItsMaterialsTheRingStillMoves) {
  // Takes away what recolouring needs. Placing and showing the ring must not depend on it, so tile
  // 3,4 still puts the ring at x = 3.5.
  app.world().remove_resource<RingMats>();
  target(TargetType::Node, "3,4");
  app.update();
  EXPECT_EQ(visibility(), engine::Visibility::Inherited);
  EXPECT_NEAR(where().x, 3.5F, 1e-5F);
}

TEST_F(Ring, RebuiltOnEveryVisit) {
  const engine::Entity first = ring();
  // Copied before the state changes, because re-entering the game puts new handles into RingMats.
  const auto first_rim = app.res<RingMats>().rim;
  // Setting the next state only requests the change; the following update carries it out. Without
  // an update between the two requests the game would never be left.
  app.res<engine::NextState<AppState>>().set(AppState::Characters);
  app.update();
  app.world().despawn(first); // what leaving the game does to every GameEntity
  app.res<engine::NextState<AppState>>().set(AppState::Game);
  app.update();
  EXPECT_NE(ring(), first);
  EXPECT_NE(app.res<RingMats>().rim, first_rim);
}

} // namespace
} // namespace velkrin::client
