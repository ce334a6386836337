// World picking: the choice among projected candidates, what each kind of pick does to the target, the selected
// house and PickResult, the clicks that never reach the world, and resource nodes around the player.
#include "input_fixture.hpp"
#include "map/island.hpp"

#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

using engine::MouseButton;
using testing::InputApp;

EntityId mob(std::uint32_t id) {
  return EntityId{EntityId::Mob{id}};
}

// A tree or boulder tile of the island, the first found scanning rows from (tx, ty).
Tile prop_tile_from(std::int32_t tx, std::int32_t ty) {
  // Each row starts again at tx, not at column 0, so a prop west of tx is missed even in the lower
  // rows. Both callers start at (150, 480).
  for (std::int32_t y = ty; y < kMapHeight; ++y) {
    for (std::int32_t x = tx; x < kMapWidth; ++x) {
      if (prop_at(x, y)) {
        return {x, y};
      }
    }
  }
  // ADD_FAILURE marks the test as failed but does not leave it, so a tile still has to be returned
  // for the caller to go on with.
  ADD_FAILURE() << "the island has no prop";
  return {0, 0};
}

glm::vec3 ground(float x, float z) {
  // World y is the height; the second map coordinate is world z.
  return {x, ground_height(x, z), z};
}

TEST(PickChoice, NearestWithinTheRadiusFirstOnTies) {
  const EntityId a = mob(1);
  const EntityId b = mob(2);
  const EntityId node{EntityId::Node{3, 4}};
  struct Offer {
    EntityId id;
    glm::vec2 screen;
  };
  struct Case {
    const char* name;
    std::vector<Offer> offers;
    std::optional<EntityId> want;
  };
  const glm::vec2 c(100.0F, 100.0F);
  // The radius is 48 pixels and exclusive, measured as a straight line. The diagonal case shows
  // this: 29.4 and 39.2 are each below 48, but the squares add up to 864.36 + 1536.64 = 2401,
  // which is 49 squared, so a check of each axis by itself would wrongly hit.
  const Case cases[] = {
      {"nearer wins", {{a, c + glm::vec2(20, 0)}, {b, c + glm::vec2(0, 10)}}, b},
      {"nearer first stays", {{b, c + glm::vec2(0, 10)}, {a, c + glm::vec2(20, 0)}}, b},
      {"tie keeps the first", {{a, c + glm::vec2(0, 30)}, {b, c + glm::vec2(30, 0)}}, a},
      {"entity before node on a tie", {{a, c + glm::vec2(5, 0)}, {node, c - glm::vec2(5, 0)}}, a},
      {"exactly 48 misses", {{a, c + glm::vec2(48, 0)}}, std::nullopt},
      {"47.9 hits", {{a, c + glm::vec2(47.9F, 0)}}, a},
      {"diagonal 49 misses", {{a, c + glm::vec2(29.4F, 39.2F)}}, std::nullopt},
      {"nothing offered", {}, std::nullopt},
  };
  for (const Case& k : cases) {
    PickChooser chooser(c);
    for (const Offer& o : k.offers) {
      chooser.offer(o.id, {1.0F, 2.0F}, o.screen);
    }
    // Offered last in every case. In "nothing offered" it is the only candidate, so a chooser that
    // accepted it would have a best where none is wanted.
    chooser.offer(mob(9), {0.0F, 0.0F}, std::nullopt); // a point that did not project
    // ASSERT rather than EXPECT, because the check below dereferences best(), which must not
    // happen on an empty optional.
    ASSERT_EQ(chooser.best().has_value(), k.want.has_value()) << k.name;
    if (k.want) {
      EXPECT_EQ(chooser.best()->id, *k.want) << k.name;
    }
  }
}

TEST(PickChoice, WhatEachKindAsksTheServer) {
  struct Case {
    EntityId id;
    bool right;
    std::optional<client_msg::SetTarget> want;
  };
  // The last field of SetTarget asks for an attack and is true just for a right click on a mob. A
  // node's id is its two tile numbers with a comma and no space, sign included. 4294967295 is the
  // largest unsigned 32-bit value, so an id formatted as a signed number would come out as -1.
  // Houses and the chest give no message with either button tried here.
  const Case cases[] = {
      {EntityId{EntityId::Player{"bob:hero"}}, true, client_msg::SetTarget{TargetType::Player, "bob:hero", false}},
      {mob(42), false, client_msg::SetTarget{TargetType::Mob, "42", false}},
      {mob(42), true, client_msg::SetTarget{TargetType::Mob, "42", true}},
      {EntityId{EntityId::Npc{"vendor_cloth"}}, true, client_msg::SetTarget{TargetType::Npc, "vendor_cloth", false}},
      {EntityId{EntityId::Node{-3, 17}}, true, client_msg::SetTarget{TargetType::Node, "-3,17", false}},
      {EntityId{EntityId::Corpse{4294967295U}}, true, client_msg::SetTarget{TargetType::Corpse, "4294967295", false}},
      {EntityId{EntityId::House{5, 6}}, false, std::nullopt},
      {EntityId{EntityId::Chest{}}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(target_for_pick(c.id, c.right), c.want);
  }
}

TEST(PickNodes, DepletedHousedAndDistantTilesAreLeftOut) {
  const Tile tree = prop_tile_from(150, 480);
  const auto [tx, ty] = tree;
  // The player's tile is the whole part of the position: (tx + 3, ty - 3) here, well inside the
  // search range.
  const glm::vec2 near(static_cast<float>(tx) + 3.2F, static_cast<float>(ty) - 2.7F);
  const auto has = [&](const std::vector<Tile>& tiles) {
    return std::find(tiles.begin(), tiles.end(), tree) != tiles.end();
  };
  const auto nodes = pickable_nodes(near, {}, {});
  EXPECT_TRUE(has(nodes));
  // Rows first, then columns, since second is y. PickChooser keeps the first of two equal
  // candidates, so candidates offered in a fixed order give the same winner each time.
  EXPECT_TRUE(std::is_sorted(nodes.begin(), nodes.end(), [](const Tile& a, const Tile& b) {
    return std::tie(a.second, a.first) < std::tie(b.second, b.first);
  }));
  for (const auto& [x, y] : nodes) {
    EXPECT_TRUE(prop_at(x, y).has_value());
  }

  EXPECT_FALSE(has(pickable_nodes(near, DepletedNodes{{tree}}, {})));
  // A house whose one-tile ring reaches the tree: the house ends just before it.
  const HouseSnapshot beside{tx - 2, ty - 2, HouseKind::House, HouseFacing::South, "x", "x"}; // tiles tx-2..tx-1
  EXPECT_FALSE(has(pickable_nodes(near, {}, {beside})));
  // The rows still reach the tree: a house covers 2 by 3 tiles, so this one takes rows ty-3..ty-1
  // and its ring ends at ty. It is the column alone that leaves the tree pickable.
  const HouseSnapshot apart{tx - 3, ty - 3, HouseKind::House, HouseFacing::South, "x", "x"}; // ring ends at tx-1
  EXPECT_TRUE(has(pickable_nodes(near, {}, {apart})));
  // 26 tiles from the player's tile still counts, 27 does not.
  EXPECT_TRUE(has(pickable_nodes({static_cast<float>(tx) + 26.9F, static_cast<float>(ty)}, {}, {})));
  EXPECT_FALSE(has(pickable_nodes({static_cast<float>(tx) + 27.0F, static_cast<float>(ty)}, {}, {})));
  // Distance is counted between whole tiles, not between points. ty - 26.01 lies in tile ty - 27
  // and misses, while tx + 26.9 above still lies in tile tx + 26 and hits.
  EXPECT_FALSE(has(pickable_nodes({static_cast<float>(tx), static_cast<float>(ty) - 26.01F}, {}, {})));
  // Positions off any map are searched harmlessly.
  EXPECT_TRUE(pickable_nodes({std::nanf(""), 3.0e9F}, {}, {}).empty());
  // These values do not fit a 32-bit tile number, and converting such a float, or a NaN, straight
  // to an integer is undefined behaviour. They have to be dealt with before the conversion.
  EXPECT_TRUE(pickable_nodes({-3.0e9F, 1.0e30F}, {}, {}).empty());
}

// Each test gets its own app with one game camera looking at focus. Targets are placed close to
// that point so that they project onto the screen.
class Picking : public ::testing::Test {
protected:
  void SetUp() override {
    app.spawn_camera(focus);
    app.update();
  }
  // Clicks at a screen point and returns what the server was sent.
  std::vector<ClientMessage> click_at(glm::vec2 at, MouseButton b = MouseButton::Left) {
    // The cursor has to be in place before the click, as the click runs the frame that picks.
    // sent() hands over only what has been sent since it was last called, so the result belongs to
    // this click.
    app.cursor_at(at);
    app.click(b);
    return app.sent();
  }
  // Fills the target and the house with values that no click in the test would set. Without them,
  // a click that wrongly cleared both would look the same as one that was ignored.
  void preset() {
    app.res<CurrentTarget>() = CurrentTarget{TargetType::Npc, "keep"};
    app.res<SelectedHouse>().tile = Tile{1, 2};
  }
  void expect_untouched() {
    EXPECT_EQ(app.res<CurrentTarget>().target_id, "keep");
    EXPECT_EQ(app.res<SelectedHouse>().tile, (Tile{1, 2}));
    EXPECT_FALSE(app.res<PickResult>().target.has_value());
  }

  const glm::vec3 focus = ground(100.0F, 200.0F);
  InputApp app;
};

TEST_F(Picking, TheNearestTargetIsChosenAnnouncedAndPublishedForOneFrame) {
  const glm::vec3 a = ground(100.0F, 200.0F);
  const glm::vec3 b = ground(101.0F, 200.0F);
  app.spawn_target(mob(7), a);
  app.spawn_target(mob(8), b);
  app.res<SelectedHouse>().tile = Tile{1, 2};
  // The pick point lies at the fixed world height kEntityPickHeight above the entity's x and z. It
  // is not added to the ground height a.y, so a test that projects a itself would aim at another
  // point.
  const glm::vec2 pa = app.screen_of({a.x, kEntityPickHeight, a.z});
  const glm::vec2 pb = app.screen_of({b.x, kEntityPickHeight, b.z});
  // Keeps the two clicks below unambiguous. At 0.3 of the way the first mob is nearer by 0.4 of
  // the distance, more than 12 pixels, and a click 6 pixels from the second mob is more than 24
  // from the first.
  ASSERT_GT(glm::distance(pa, pb), 30.0F);

  auto sent = click_at(pa + (pb - pa) * 0.3F);
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(std::get<client_msg::SetTarget>(sent[0]), (client_msg::SetTarget{TargetType::Mob, "7", false}));
  EXPECT_EQ(app.res<CurrentTarget>().target_type, TargetType::Mob);
  EXPECT_EQ(app.res<CurrentTarget>().target_id, "7");
  EXPECT_FALSE(app.res<SelectedHouse>().tile.has_value());
  ASSERT_EQ(app.res<PickResult>().target, mob(7));
  // The position holds the target's x and z; the height is left out.
  EXPECT_EQ(app.res<PickResult>().position, (std::array<float, 2>{a.x, a.z}));

  app.update();
  EXPECT_FALSE(app.res<PickResult>().target.has_value()); // only in the frame of the click

  // A right click on the other mob asks for an attack; clicking it again sends again.
  sent = click_at(pb + glm::vec2(0.0F, 6.0F), MouseButton::Right);
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(std::get<client_msg::SetTarget>(sent[0]), (client_msg::SetTarget{TargetType::Mob, "8", true}));
  sent = click_at(pb, MouseButton::Left);
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(std::get<client_msg::SetTarget>(sent[0]), (client_msg::SetTarget{TargetType::Mob, "8", false}));
}

TEST_F(Picking, RadiusInLogicalPixelsAlsoOnAScaledWindow) {
  const glm::vec3 a = ground(100.0F, 200.0F);
  app.spawn_target(mob(7), a);
  const glm::vec2 pa = app.screen_of({a.x, kEntityPickHeight, a.z});
  EXPECT_EQ(click_at(pa + glm::vec2(47.0F, 0.0F)).size(), 1U);
  EXPECT_TRUE(click_at(pa + glm::vec2(0.0F, 49.0F)).empty());
  EXPECT_FALSE(app.res<PickResult>().target.has_value());

  // Twice the pixels per logical pixel: the same logical cursor picks the same way.
  auto& window = app.res<engine::PrimaryWindow>();
  // 3840 by 2160 at a scale of 2 is 1920 by 1080 logical pixels, so pa is used again without
  // projecting anew. Were the radius taken in physical pixels, an offset of 47 would count as 94
  // and miss.
  window.physical_size = {3840, 2160};
  window.scale_factor = 2.0F;
  EXPECT_EQ(click_at(pa + glm::vec2(-47.0F, 0.0F)).size(), 1U);
  EXPECT_TRUE(click_at(pa + glm::vec2(-49.0F, 0.0F)).empty());
}

TEST_F(Picking, HousesAndTheChestAreSelectedNotTargeted) {
  // The middle of a 2 by 3 house whose corner tile is (100, 200): 100 + 1 and 200 + 1.5. The pick
  // publishes this point, while SelectedHouse gets the corner tile from the id.
  const glm::vec3 house = ground(101.0F, 201.5F);
  app.spawn_target(EntityId{EntityId::House{100, 200}}, house);
  app.res<CurrentTarget>() = CurrentTarget{TargetType::Mob, "3"};

  EXPECT_TRUE(click_at(app.screen_of({house.x, kEntityPickHeight, house.z})).empty());
  EXPECT_EQ(app.res<SelectedHouse>().tile, (Tile{100, 200}));
  EXPECT_EQ(app.res<PickResult>().target, (EntityId{EntityId::House{100, 200}}));
  EXPECT_EQ(app.res<PickResult>().position, (std::array<float, 2>{101.0F, 201.5F}));
  EXPECT_EQ(app.res<CurrentTarget>().target_id, "3");

  const glm::vec3 chest = ground(96.0F, 196.0F);
  app.spawn_target(EntityId{EntityId::Chest{}}, chest);
  EXPECT_TRUE(click_at(app.screen_of({chest.x, kEntityPickHeight, chest.z})).empty());
  // Picking anything that is not a house drops the house selected before, even when, as with the
  // chest, no message goes out.
  EXPECT_FALSE(app.res<SelectedHouse>().tile.has_value());
  EXPECT_EQ(app.res<PickResult>().target, (EntityId{EntityId::Chest{}}));
  EXPECT_EQ(app.res<CurrentTarget>().target_id, "3");
}

TEST_F(Picking, EmptyGroundClearsTheHouseAndKeepsTheTarget) {
  preset();
  // The fixture has spawned a camera and nothing else. With no own character there is no search
  // for resource nodes either, so no candidate can be near the cursor.
  EXPECT_TRUE(click_at({960.0F, 540.0F}).empty());
  EXPECT_EQ(app.res<CurrentTarget>().target_id, "keep");
  EXPECT_FALSE(app.res<SelectedHouse>().tile.has_value());
  EXPECT_FALSE(app.res<PickResult>().target.has_value());
}

// Each block sets up one obstacle, clicks on the same mob and undoes the obstacle, so that the
// next click is stopped by its own reason alone. preset() is called once, since no block may
// change its values. The window is removed last because it is not put back.
TEST_F(Picking, ClicksThatNeverReachTheWorld) {
  const glm::vec3 a = ground(100.0F, 200.0F);
  app.spawn_target(mob(7), a);
  const glm::vec2 pa = app.screen_of({a.x, kEntityPickHeight, a.z});
  preset();

  app.res<UiHovered>().value = true;
  EXPECT_TRUE(click_at(pa).empty());
  expect_untouched();
  app.res<UiHovered>().value = false;

  app.res<PlacingDeed>().active = true;
  app.world().remove_resource<WorldAssets>(); // keep placement itself out of this frame
  // The placement system does nothing without WorldAssets, so the deed stays active and picking
  // itself has to leave the click alone.
  EXPECT_TRUE(click_at(pa).empty());
  expect_untouched();
  app.res<PlacingDeed>().active = false;

  app.res<CharView>().active = true;
  EXPECT_TRUE(click_at(pa, MouseButton::Right).empty());
  expect_untouched();
  app.res<CharView>().active = false;

  app.cursor_outside();
  // click() is called directly, because click_at() would first bring the cursor back into the
  // window.
  app.click(MouseButton::Left);
  EXPECT_TRUE(app.sent().empty());
  expect_untouched();

  // Not exactly one game camera.
  const engine::Entity second = app.spawn_camera(focus, {0.0F, 15.0F, 5.0F});
  EXPECT_TRUE(click_at(pa).empty());
  expect_untouched();
  app.world().despawn(second);

  // And the window itself gone.
  app.world().remove_resource<engine::PrimaryWindow>();
  app.click(MouseButton::Left);
  EXPECT_TRUE(app.sent().empty());
  expect_untouched();
}

TEST_F(Picking, ResourceNodesAroundThePlayer) {
  const Tile tree = prop_tile_from(150, 480);
  const auto [tx, ty] = tree;
  const glm::vec3 node_point(static_cast<float>(tx) + 0.5F, kNodePickHeight, static_cast<float>(ty) + 0.5F);
  // Watch the tree from the follow camera's place over it, with the player a few tiles off.
  app.world().despawn(app.world().query<engine::Entity, engine::With<GameCamera>>().single().value());
  // The fixture's camera had to go first: with two game cameras, no click is picked.
  app.spawn_camera(ground(node_point.x, node_point.z));
  // Four and five tiles off is within the search range, yet away from the tree, so that the tree
  // and not the character is nearest to the click.
  const engine::Entity player = app.spawn_player(ground(node_point.x + 4.0F, node_point.z + 5.0F));
  const glm::vec2 at = app.screen_of(node_point);

  auto sent = click_at(at, MouseButton::Right);
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(std::get<client_msg::SetTarget>(sent[0]),
            (client_msg::SetTarget{TargetType::Node, node_target_id(tx, ty), false}));
  EXPECT_EQ(app.res<PickResult>().target, (EntityId{EntityId::Node{tx, ty}}));
  EXPECT_EQ(app.res<PickResult>().position, (std::array<float, 2>{node_point.x, node_point.z}));

  // Gathered out: the click finds nothing there.
  app.res<DepletedNodes>().tiles.insert(tree);
  app.res<CurrentTarget>() = {};
  // Another prop may stand within the radius and be picked instead, so a message is allowed as
  // long as it does not name this tree. If nothing is sent, the loop has nothing to check and
  // passes.
  for (const auto& m : click_at(at)) {
    EXPECT_NE(std::get<client_msg::SetTarget>(m).target_id, node_target_id(tx, ty));
  }
  app.res<DepletedNodes>().tiles.clear();

  // The player 27 tiles away: too far to search.
  app.world().get_mut<RenderTarget>(player)->value = ground(node_point.x + 27.0F, node_point.z);
  // The player's x is now tx + 27.5, which is in tile tx + 27, one column too far.
  for (const auto& m : click_at(at)) {
    EXPECT_NE(std::get<client_msg::SetTarget>(m).target_id, node_target_id(tx, ty));
  }

  // Without the own character there is no node search at all; another player's character does not count.
  app.world().despawn(player);
  // One tile from the tree, so a search around this character would find it, and the click is
  // right on the tree's point. The id begins with the whole of the own character's id, so a
  // comparison by prefix would be caught as well.
  app.spawn_target(EntityId{EntityId::Player{"alice:heroine"}}, ground(node_point.x + 1.0F, node_point.z));
  for (const auto& m : click_at(at)) {
    EXPECT_NE(std::get<client_msg::SetTarget>(m).target_id, node_target_id(tx, ty));
  }
}

TEST_F(Picking, TheOwnCharacterIsATargetLikeAnyOther) {
  const glm::vec3 p = ground(100.0F, 200.0F);
  app.spawn_player(p);
  // With an own character present, nodes are searched too, but the click is exactly on the
  // character's pick point, so no node can be nearer.
  const auto sent = click_at(app.screen_of({p.x, kEntityPickHeight, p.z}));
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(std::get<client_msg::SetTarget>(sent[0]), (client_msg::SetTarget{TargetType::Player, "alice:hero", false}));
}

} // namespace
} // namespace velkrin::client
