// House placement: the footprint under the cursor, the ground ray, validity, the ghost and hint entities, rotation,
// cancelling and the PlaceHouse message.
#include "engine/ui/components.hpp"
#include "input_fixture.hpp"
#include "map/island.hpp"
#include "map/placement.hpp"

#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

using engine::KeyCode;
using engine::MouseButton;
using testing::InputApp;

// The first spot of the island where the shared rules let a house facing south stand.
GhostSpot first_valid_house_spot() {
  // Scans row by row with no other houses on the map. Validity here covers the shared rules alone;
  // the player's reach is tested separately by ghost_valid.
  for (std::int32_t ty = 0; ty < kMapHeight; ++ty) {
    for (std::int32_t tx = 0; tx < kMapWidth; ++tx) {
      if (house_spot_valid(Footprint{tx, ty, 2, 3}, {})) {
        // ghost_spot takes the point under the cursor, not a tile. Half the 2 by 3 footprint is
        // added so that the point is the middle of the house and the corner comes back as exactly
        // (tx, ty).
        return ghost_spot(HouseKind::House, false, {static_cast<float>(tx) + 1.0F, static_cast<float>(ty) + 1.5F});
      }
    }
  }
  ADD_FAILURE() << "no valid house spot on the island";
  return {};
}

TEST(PlacementMaths, RayMeetsTheGroundPlane) {
  struct Case {
    glm::vec3 origin;
    glm::vec3 dir;
    std::optional<glm::vec2> want;
  };
  const glm::vec3 down_45 = glm::normalize(glm::vec3(1.0F, -1.0F, 0.0F));
  // The second case puts the plane at 0.5: from 2.5, a ray at 45 degrees drops 2 and so moves 2
  // along x. What decides is that the ray points down, not that the plane lies ahead: the third
  // case meets it at distance -2 and still counts. A slope of -0.0 is level, where dividing by it
  // would give no usable point.
  const Case cases[] = {
      {{3.0F, 10.5F, 4.0F}, {0.0F, -1.0F, 0.0F}, glm::vec2(3.0F, 4.0F)},
      {{0.0F, 2.5F, 0.0F}, down_45, glm::vec2(2.0F, 0.0F)},
      {{0.0F, -1.5F, 0.0F}, {0.0F, -1.0F, 0.0F}, glm::vec2(0.0F, 0.0F)}, // below the plane: meets it behind
      {{0.0F, 5.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, std::nullopt},            // level: never
      {{0.0F, 5.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, std::nullopt},            // upward
      {{0.0F, 5.0F, 0.0F}, {0.0F, -0.0F, 1.0F}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto hit = ray_hit_plane(c.origin, c.dir, kPlacementPlaneHeight);
    // Stops before the dereference below when a hit is missing, or when there is one that is not
    // wanted.
    ASSERT_EQ(hit.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_NEAR(hit->x, c.want->x, 1e-5F);
      EXPECT_NEAR(hit->y, c.want->y, 1e-5F);
    }
  }
}

TEST(PlacementMaths, FootprintUnderTheCursor) {
  struct Case {
    HouseKind kind;
    bool rotated;
    glm::vec2 hit;
    GhostSpot want;
  };
  // The corner is the hit minus half the footprint, rounded to a whole tile, and the centre is
  // that corner plus half the footprint. For the first case, 10.4 - 1 = 9.4 gives 9 and 20.6 - 1.5
  // = 19.1 gives 19, so the centre is (10, 20.5). Rotating swaps width and depth before this: 10.4
  // - 1.5 = 8.9 gives 9 and 20.6 - 1 = 19.6 gives 20.
  const Case cases[] = {
      {HouseKind::House, false, {10.4F, 20.6F}, {9, 19, {10.0F, 20.5F}, 2, 3}},
      {HouseKind::House, true, {10.4F, 20.6F}, {9, 20, {10.5F, 21.0F}, 3, 2}},
      {HouseKind::Chapel, false, {10.0F, 10.0F}, {8, 7, {10.0F, 10.0F}, 4, 6}},
      {HouseKind::Tavern, false, {10.0F, 10.0F}, {7, 8, {10.5F, 10.0F}, 7, 4}}, // 6.5 rounds up
      {HouseKind::Tavern, true, {10.0F, 10.0F}, {8, 7, {10.0F, 10.5F}, 4, 7}},
      {HouseKind::House, false, {0.5F, 0.0F}, {-1, -2, {0.0F, -0.5F}, 2, 3}}, // -0.5 rounds away from zero
      {HouseKind::House, false, {1.5F, 3.0F}, {1, 2, {2.0F, 3.5F}, 2, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ghost_spot(c.kind, c.rotated, c.hit), c.want) << static_cast<int>(c.kind) << " " << c.rotated;
  }
  // A hit far beyond any tile number saturates instead of overflowing.
  EXPECT_EQ(ghost_spot(HouseKind::House, false, {1.0e20F, -1.0e20F}).tx, std::numeric_limits<std::int32_t>::max());
  // Each axis is limited on its own, here at opposite ends of the range.
  EXPECT_EQ(ghost_spot(HouseKind::House, false, {1.0e20F, -1.0e20F}).ty, std::numeric_limits<std::int32_t>::min());
}

TEST(PlacementMaths, ValidityReachAndRules) {
  const GhostSpot spot = first_valid_house_spot();
  const glm::vec2 c = spot.centre;
  EXPECT_TRUE(ghost_valid(spot, c + glm::vec2(10.0F, 0.0F), {}));   // exactly 10 away
  EXPECT_FALSE(ghost_valid(spot, c + glm::vec2(10.01F, 0.0F), {})); // just beyond
  // 6 and 8 make a straight-line distance of exactly 10, so the reach is a circle around the
  // centre of the footprint and not a sum of both axes, which would be 14.
  EXPECT_TRUE(ghost_valid(spot, c + glm::vec2(6.0F, -8.0F), {}));
  EXPECT_FALSE(ghost_valid(spot, std::nullopt, {})); // the own character not known yet
  const HouseSnapshot on_it{spot.tx, spot.ty, HouseKind::House, HouseFacing::East, "bob", "bob"};
  // The player stands on the centre, so reach cannot be the cause; the house already there makes
  // the spot invalid.
  EXPECT_FALSE(ghost_valid(spot, c, {on_it}));
  // 1 - 1 and 1.5 - 1.5 put the corner at tile (0, 0).
  const GhostSpot water = ghost_spot(HouseKind::House, false, {1.0F, 1.5F}); // the island's corner is sea
  EXPECT_FALSE(ghost_valid(water, water.centre, {}));
}

TEST(PlacementMaths, MessageAndDoorMarker) {
  // The centre deliberately does not belong to tile (12, -4): the message must carry the corner
  // tile, and a mix-up with the centre would show.
  const GhostSpot spot{12, -4, {0.0F, 0.0F}, 2, 3};
  EXPECT_EQ(place_message(spot, HouseKind::Chapel, false),
            (client_msg::PlaceHouse{12, -4, HouseKind::Chapel, HouseFacing::South}));
  EXPECT_EQ(place_message(spot, HouseKind::Tavern, true),
            (client_msg::PlaceHouse{12, -4, HouseKind::Tavern, HouseFacing::East}));
  // The marker sits 0.35 inside the front edge, at half the depth minus 0.35: 1.5 - 0.35 = 1.15
  // for a depth of 3, 3 - 0.35 = 2.65 for 6 and 2 - 0.35 = 1.65 for 4. The tavern's door is also
  // 1.5 to the side. The offsets are for the unrotated house, as the ghost's own rotation turns
  // them.
  EXPECT_EQ(door_marker_offset(HouseKind::House), glm::vec3(0.0F, 0.11F, 1.15F));
  EXPECT_EQ(door_marker_offset(HouseKind::Chapel), glm::vec3(0.0F, 0.11F, 2.65F));
  EXPECT_EQ(door_marker_offset(HouseKind::Tavern), glm::vec3(1.5F, 0.11F, 1.65F));
}

class Placement : public ::testing::Test {
protected:
  void SetUp() override {
    spot = first_valid_house_spot();
    centre = {spot.centre.x, ground_height(spot.centre.x, spot.centre.y), spot.centre.y};
    app.spawn_camera(centre);
    // Six tiles from the centre, inside the reach of 10, so the ghost starts out valid.
    app.spawn_player(centre + glm::vec3(6.0F, 0.0F, 0.0F));
    // Aimed at the exact centre, the turned 3 by 2 footprint would have its corner at tx - 0.5 and
    // ty + 0.5, where the smallest projection error picks the tile. With 0.2 added these become tx
    // - 0.3 and ty + 0.7, which round to tx and ty + 1, and the unturned corner still rounds to
    // (tx, ty).
    aim = spot.centre + glm::vec2(0.2F, 0.2F); // clear of rounding halves either way round
    aim_at(aim);
    app.update();
  }
  // Puts the cursor where the camera's ray meets the placement plane at ground point `p`.
  void aim_at(glm::vec2 p) { app.cursor_at(app.screen_of({p.x, kPlacementPlaneHeight, p.y})); }
  // Begins a placement by setting the resource directly. fresh marks the first frame, in which the
  // right click that started the placement may still be seen and must not cancel it.
  void start(HouseKind kind) {
    auto& deed = app.res<PlacingDeed>();
    deed.kind = kind;
    deed.active = true;
    deed.rotated = false;
    deed.fresh = true;
  }
  PlacingDeed& deed() { return app.res<PlacingDeed>(); }
  // Fetch this again after each update instead of keeping the reference: turning the house
  // replaces the ghost entity. value() throws when there is no ghost, so a test fails there and
  // does not read a missing one.
  const engine::Transform& ghost_tf() { return *app.world().get<engine::Transform>(deed().ghost.value()); }
  const engine::Handle<engine::StandardMaterial>& ghost_material() {
    return app.world().get<engine::MeshMaterial3d>(deed().ghost.value())->material;
  }
  WorldAssets& assets() { return app.res<WorldAssets>(); }
  // Takes copies of the handles made while the placement was running, since the deed has already
  // dropped its own by the time this is called.
  void expect_ended(engine::Entity ghost, engine::Entity hint) {
    EXPECT_FALSE(deed().active);
    EXPECT_FALSE(deed().ghost.has_value());
    EXPECT_FALSE(deed().hint.has_value());
    EXPECT_FALSE(app.world().is_alive(ghost));
    EXPECT_FALSE(app.world().is_alive(hint));
  }

  InputApp app;
  GhostSpot spot;
  glm::vec3 centre{0.0F};
  glm::vec2 aim{0.0F};
};

TEST_F(Placement, TheStartingRightClickDoesNotCancelTheNextOneDoes) {
  start(HouseKind::House);
  app.click(MouseButton::Right);
  ASSERT_TRUE(deed().active);
  EXPECT_FALSE(deed().fresh);
  // Both handles are read right below, so the test cannot go on without them.
  ASSERT_TRUE(deed().ghost && deed().hint);
  const engine::Entity ghost = *deed().ghost;
  const engine::Entity hint = *deed().hint;

  // The ghost: a flat box of the footprint over the spot's centre, lifted, valid, with its door marker.
  engine::World& w = app.world();
  EXPECT_NE(w.get<HouseGhost>(ghost), nullptr);
  EXPECT_NE(w.get<GameEntity>(ghost), nullptr);
  const engine::Transform& tf = ghost_tf();
  EXPECT_NEAR(tf.translation.x, spot.centre.x, 1e-4F);
  EXPECT_NEAR(tf.translation.y, centre.y + kGhostLift, 1e-4F);
  EXPECT_NEAR(tf.translation.z, spot.centre.y, 1e-4F);
  EXPECT_EQ(tf.rotation, glm::quat(1.0F, 0.0F, 0.0F, 0.0F));
  EXPECT_EQ(ghost_material(), assets().ghost_valid);
  const auto& meshes = app.res<engine::Assets<engine::Mesh>>();
  const engine::Aabb box = meshes.get(w.get<engine::Mesh3d>(ghost)->mesh)->compute_aabb();
  // The mesh has the size of the unrotated footprint, 2 wide and 3 deep; a rotated house is turned
  // by its transform.
  EXPECT_EQ(box.max - box.min, glm::vec3(2.0F, kGhostThickness, 3.0F));
  const auto* children = w.get<engine::Children>(ghost);
  ASSERT_TRUE(children != nullptr && children->size() == 1);
  const engine::Entity door = (*children)[0];
  // The marker is a child of the ghost, so this is a local offset, and the marker moves and turns
  // along without being placed again.
  EXPECT_EQ(w.get<engine::Transform>(door)->translation, door_marker_offset(HouseKind::House));
  EXPECT_EQ(w.get<engine::MeshMaterial3d>(door)->material, assets().ghost_valid);
  const engine::Aabb door_box = meshes.get(w.get<engine::Mesh3d>(door)->mesh)->compute_aabb();
  EXPECT_EQ(door_box.max - door_box.min, glm::vec3(0.55F, 0.14F, 0.55F));

  // The hint line.
  const auto* text = w.get<engine::ui::Text>(hint);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, "Left-click: place   R: rotate door   Right-click/Esc: cancel");
  EXPECT_EQ(text->font_size, 15.0F);
  EXPECT_EQ(text->color, engine::Color::srgb(1.0F, 1.0F, 1.0F, 0.85F));
  const auto* style = w.get<engine::ui::Style>(hint);
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->position, engine::ui::PositionType::Absolute);
  EXPECT_EQ(style->left, engine::ui::Val::px(14.0F));
  EXPECT_EQ(style->bottom, engine::ui::Val::px(14.0F));
  EXPECT_NE(w.get<GameEntity>(hint), nullptr);

  app.update(2); // holding still: the same ghost
  EXPECT_EQ(deed().ghost, ghost);

  app.click(MouseButton::Right); // also over the HUD
  expect_ended(ghost, hint);
  EXPECT_TRUE(app.sent().empty());
}

TEST_F(Placement, EscapeCancelsEvenWithTheKeyboardCaptured) {
  start(HouseKind::Chapel);
  // Runs the fresh frame and spawns the ghost and the hint, whose handles are needed to check
  // later that both are gone.
  app.update();
  const engine::Entity ghost = deed().ghost.value();
  const engine::Entity hint = deed().hint.value();
  app.res<KeyboardCaptured>().value = true;
  app.press(KeyCode::Escape);
  app.update();
  expect_ended(ghost, hint);
}

TEST_F(Placement, RTurnsTheDoorAndRebuildsTheGhost) {
  start(HouseKind::House);
  app.update();
  const engine::Entity first = deed().ghost.value();

  app.press(KeyCode::KeyR);
  app.update();
  // Let go so that the next press of R counts as a new one and not as a key still held.
  app.release(KeyCode::KeyR);
  EXPECT_TRUE(deed().rotated);
  const engine::Entity second = deed().ghost.value();
  // The ghost is replaced, not turned in place, so a handle kept from before R is dead afterwards.
  EXPECT_NE(second, first);
  EXPECT_FALSE(app.world().is_alive(first));
  // A quarter turn: the door side (local +z) faces world +x; the footprint is 3 by 2 now.
  const glm::vec3 door_dir = ghost_tf().rotation * glm::vec3(0.0F, 0.0F, 1.0F);
  EXPECT_NEAR(door_dir.x, 1.0F, 1e-6F);
  EXPECT_NEAR(door_dir.z, 0.0F, 1e-6F);
  // The turned footprint is fitted to the cursor anew. With the aim at (tx + 1.2, ty + 1.7) its
  // corner is (tx, ty + 1) and its centre (tx + 1.5, ty + 2), half a tile along both axes from
  // where the unturned ghost stood.
  const GhostSpot turned = ghost_spot(HouseKind::House, true, aim);
  EXPECT_NEAR(ghost_tf().translation.x, turned.centre.x, 1e-4F);
  EXPECT_NEAR(ghost_tf().translation.z, turned.centre.y, 1e-4F);

  app.press(KeyCode::KeyR);
  app.update();
  app.release(KeyCode::KeyR);
  EXPECT_FALSE(deed().rotated);
  EXPECT_NE(deed().ghost.value(), second);
  EXPECT_EQ(ghost_tf().rotation, glm::quat(1.0F, 0.0F, 0.0F, 0.0F));
}

TEST_F(Placement, LeftClickPlacesUnlessOverTheHud) {
  start(HouseKind::House);
  app.update();
  const engine::Entity ghost = deed().ghost.value();
  const engine::Entity hint = deed().hint.value();

  app.res<UiHovered>().value = true;
  app.click(MouseButton::Left);
  // The click belongs to the HUD, but the placement goes on, so the next click can still place the
  // house.
  EXPECT_TRUE(deed().active);
  EXPECT_TRUE(app.sent().empty());

  app.res<UiHovered>().value = false;
  app.click(MouseButton::Left);
  const auto sent = app.sent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(std::get<client_msg::PlaceHouse>(sent[0]),
            (client_msg::PlaceHouse{spot.tx, spot.ty, HouseKind::House, HouseFacing::South}));
  // The placement ends as soon as the message is sent, without waiting for an answer from the
  // server.
  expect_ended(ghost, hint);
}

TEST_F(Placement, TheGhostFollowsTheCursorAndAnInvalidSpotStillSends) {
  start(HouseKind::House);
  app.update();
  const engine::Entity ghost = deed().ghost.value();
  EXPECT_EQ(ghost_material(), assets().ghost_valid);

  // 14 tiles on, away from the camera: out of the player's reach. The same ghost moves and turns invalid, its door
  // too.
  aim_at(aim - glm::vec2(0.0F, 14.0F));
  app.update();
  EXPECT_EQ(deed().ghost, ghost);
  EXPECT_NEAR(ghost_tf().translation.z, spot.centre.y - 14.0F, 1e-3F);
  // The player is 6 tiles to the side of the first spot, so the new one is the root of 36 + 196,
  // about 15.2 tiles away, beyond the reach of 10.
  EXPECT_EQ(ghost_material(), assets().ghost_invalid);
  const engine::Entity door = (*app.world().get<engine::Children>(ghost))[0];
  EXPECT_EQ(app.world().get<engine::MeshMaterial3d>(door)->material, assets().ghost_invalid);

  // Turned east and placed there all the same; the server judges.
  app.press(KeyCode::KeyR);
  app.update();
  app.release(KeyCode::KeyR);
  app.click(MouseButton::Left);
  // Worked out from the aim and not from the old corner, since turning shifts it: ty + 1.7 - 14 -
  // 1 = ty - 13.3 gives row ty - 13, not ty - 14.
  const GhostSpot far = ghost_spot(HouseKind::House, true, aim - glm::vec2(0.0F, 14.0F));
  const auto sent = app.sent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(std::get<client_msg::PlaceHouse>(sent[0]),
            (client_msg::PlaceHouse{far.tx, far.ty, HouseKind::House, HouseFacing::East}));
  EXPECT_FALSE(deed().active);
}

TEST_F(Placement, WithoutTheOwnCharacterTheSpotShowsInvalid) {
  for (auto [e, id] : app.world().query<engine::Entity, const EntityId&>()) {
    app.world().despawn(e);
    // Leaves at once, because despawning changes what the query is walking over. One pass is
    // enough: the fixture spawns a single character.
    break;
  }
  start(HouseKind::House);
  app.update();
  // The ghost is still shown; without a known position for the player, the reach cannot be
  // confirmed.
  EXPECT_EQ(ghost_material(), assets().ghost_invalid);
}

TEST_F(Placement, NoRayNoGhostAndNoPlacement) {
  start(HouseKind::House);
  app.cursor_outside();
  app.click(MouseButton::Left);
  EXPECT_TRUE(deed().active);
  EXPECT_FALSE(deed().ghost.has_value());
  // The hint waits for the first ghost; an active deed alone does not show it.
  EXPECT_FALSE(deed().hint.has_value());
  EXPECT_TRUE(app.sent().empty());

  // Shown once, then the cursor leaves: the ghost stays where it was and a click places nothing.
  aim_at(aim);
  app.update();
  // A copy, not a reference: ghost_tf() refers to the live component, and comparing that with
  // itself would pass even if the ghost had moved.
  const glm::vec3 was = ghost_tf().translation;
  app.cursor_outside();
  app.click(MouseButton::Left);
  EXPECT_TRUE(deed().active);
  EXPECT_EQ(ghost_tf().translation, was);
  EXPECT_TRUE(app.sent().empty());
}

TEST_F(Placement, WithoutWorldAssetsNothingHappensNotEvenCancelling) {
  app.world().remove_resource<WorldAssets>();
  start(HouseKind::House);
  app.update();
  app.press(KeyCode::Escape);
  app.update();
  EXPECT_TRUE(deed().active);
  // Still set after two frames: the system stops before its first step, so not even the mark of
  // the first frame is cleared.
  EXPECT_TRUE(deed().fresh);
  EXPECT_FALSE(deed().ghost.has_value());
}

} // namespace
} // namespace velkrin::client
