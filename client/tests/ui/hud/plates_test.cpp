// The plates, the gathering bar, the world labels and the FPS overlay: the rules as tables, and what the HUD shows
// from stored snapshots in the game.
#include "engine/render/camera.hpp"
#include "engine/ui/plugin.hpp"
#include "map/island.hpp"
#include "ui/hud/hud_fixture.hpp"
#include "world/camera.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

namespace ui = engine::ui;
using testing::HudApp;

// The first tile of the island with this prop (or without any).
Tile tile_with(std::optional<PropKind> prop) {
  // Rows are the outer loop, so "first" means the lowest ty and then the lowest tx. Both sides
  // compare as optionals: std::nullopt matches a tile where prop_at finds nothing, which is how
  // the tests get a bare tile.
  for (std::int32_t ty = 0; ty < kMapHeight; ++ty) {
    for (std::int32_t tx = 0; tx < kMapWidth; ++tx) {
      if (prop_at(tx, ty) == prop) {
        return {tx, ty};
      }
    }
  }
  // ADD_FAILURE marks the test failed but lets it run on. The ASSERT macros cannot be used here,
  // because they return nothing and this function must return a tile.
  ADD_FAILURE() << "no such tile";
  return {0, 0};
}

// A node target's id is its tile written as "tx,ty". Text without the comma, such as "12", must
// not resolve to a node.
std::string tile_id(Tile t) {
  return std::to_string(t.first) + "," + std::to_string(t.second);
}

TEST(PlateRules, HealthExperienceAndBuffCountdown) {
  // The fill is a percentage held between 0 and 100. A maximum of zero gives an empty bar instead
  // of a division by zero.
  EXPECT_FLOAT_EQ(health_fill(50, 100), 50.0F);
  EXPECT_FLOAT_EQ(health_fill(150, 100), 100.0F);
  EXPECT_FLOAT_EQ(health_fill(-5, 100), 0.0F);
  EXPECT_FLOAT_EQ(health_fill(10, 0), 0.0F);

  // The arguments are level and experience. 50 fills half of level 1, so that level needs 100; 150
  // fills half of level 2, so that one needs 300. The rows after these cover a need of zero or
  // less, which counts as full, and negative experience, which counts as empty.
  EXPECT_FLOAT_EQ(xp_fill(1, 50), 50.0F);
  EXPECT_FLOAT_EQ(xp_fill(2, 150), 50.0F);
  EXPECT_FLOAT_EQ(xp_fill(3, 600), 100.0F);
  EXPECT_FLOAT_EQ(xp_fill(0, 0), 100.0F) << "nothing needed: full";
  EXPECT_FLOAT_EQ(xp_fill(6000, 1), 100.0F) << "the wrapped need is negative: full";
  EXPECT_FLOAT_EQ(xp_fill(2, -10), 0.0F);

  // Seconds round up, so 12.2 reads as 13 and a running buff never shows "0s". At zero or below
  // the text is empty, and a huge time stops at the largest 32-bit signed integer.
  EXPECT_EQ(buff_countdown(12.2), "13s");
  EXPECT_EQ(buff_countdown(0.0), "");
  EXPECT_EQ(buff_countdown(-3.0), "");
  EXPECT_EQ(buff_countdown(1e12), "2147483647s");
}

TEST(PlateRules, TargetsResolveByType) {
  const Tile tree = tile_with(PropKind::Tree);
  const Tile boulder = tile_with(PropKind::Boulder);
  const Tile bare = tile_with(std::nullopt);
  WorldSnapshot s;
  // The fixture's character has half of its health, which is why the Player row below expects a
  // fill of 50.
  s.characters["bob:rex"] = testing::character("bob:rex", "Rex", 4, 0, 0);
  s.mobs[7] = MobSnapshot{.id = 7, .name = "Goblin", .health = 30, .max_health = 60};
  s.npcs["smith"] = NpcSnapshot{.id = "smith", .name = "Smith"};
  s.corpses[3] = CorpseSnapshot{.id = 3, .name = "Orc corpse"};
  // One row of the table. An empty label means the target must not resolve, and then bar and fill
  // are not looked at; fill is also ignored when bar is false.
  struct Case {
    TargetType type;
    std::string id;
    std::optional<std::string> label;
    bool bar = true;
    float fill = 100.0F;
  };
  // A mob id must be a whole number: one leading plus is accepted, while "7x" and "++7" are
  // refused. "8" parses but no such mob is in the snapshot, so it fails at the lookup instead.
  // Nodes and corpses resolve to a name without a health bar.
  const Case cases[] = {
      {TargetType::Player, "bob:rex", "Rex [4]", true, 50},
      {TargetType::Player, "bob:nobody", std::nullopt},
      {TargetType::Mob, "7", "Goblin", true, 50},
      {TargetType::Mob, "+7", "Goblin", true, 50},
      {TargetType::Mob, "7x", std::nullopt},
      {TargetType::Mob, "++7", std::nullopt},
      {TargetType::Mob, "8", std::nullopt},
      {TargetType::Npc, "smith", "Smith", true, 100},
      {TargetType::Node, tile_id(tree), "Tree", false},
      {TargetType::Node, tile_id(boulder), "Boulder", false},
      {TargetType::Node, tile_id(bare), std::nullopt},
      {TargetType::Node, "12", std::nullopt},
      {TargetType::Corpse, "3", "Orc corpse", false},
      {TargetType::None, "", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto view = resolve_target(CurrentTarget{c.type, c.id}, s);
    // This has to be an ASSERT: if a view came back for a row without a label, the next lines
    // would dereference an empty optional. The id is printed to tell which row failed.
    ASSERT_EQ(view.has_value(), c.label.has_value()) << c.id;
    if (view) {
      EXPECT_EQ(view->label, *c.label) << c.id;
      EXPECT_EQ(view->has_bar, c.bar) << c.id;
      if (c.bar) {
        // The view carries raw health and maximum, and the percentage comes from health_fill. For
        // the goblin that is 30 of 60, so 50.
        EXPECT_FLOAT_EQ(health_fill(view->health, view->max_health), c.fill) << c.id;
      }
    }
  }
}

TEST(Plates, PlayerPlateFollowsTheOwnCharacter) {
  HudApp hud;
  // The plate finds its character by the session's own key, so the snapshot entry must be stored
  // under exactly that key.
  CharacterSnapshot me = testing::character(hud.own_key(), "Hero", 2, 150, 150);
  // Level 2 needs 300, so 150 puts the experience bar at 50 percent.
  me.xp = 150;
  // The extra 0.2 seconds is slack: the countdown rounds up, so it still reads "13s" as long as
  // less than that passes before the HUD updates.
  me.food_buff_end = now_secs_f64() + 12.2;
  me.near_campfire = true;
  WorldSnapshot s;
  s.characters[me.key] = me;
  hud.store(s);
  hud.update();
  EXPECT_EQ(hud.text_of<PlayerPlateText>(), "Hero [2]");
  EXPECT_EQ(hud.text_of<PlayerBuffText>(), "13s");
  EXPECT_EQ(hud.style_of<PlayerHpBar>().width, ui::Val::percent(50));
  EXPECT_EQ(hud.style_of<PlayerXpBar>().width, ui::Val::percent(50));
  EXPECT_TRUE(hud.shown<BuffIconBread>());
  EXPECT_TRUE(hud.shown<BuffIconCampfire>());

  // The snapshot holds a copy of this character, so the edits reach the HUD only after being
  // written back into the map and stored again.
  me.food_buff_end.reset();
  me.near_campfire = false;
  s.characters[me.key] = me;
  hud.store(s);
  hud.update();
  EXPECT_EQ(hud.text_of<PlayerBuffText>(), "");
  EXPECT_FALSE(hud.shown<BuffIconBread>());
  EXPECT_FALSE(hud.shown<BuffIconCampfire>());

  hud.store(WorldSnapshot{}); // the own character missing: the plate keeps what it showed
  hud.update();
  EXPECT_EQ(hud.text_of<PlayerPlateText>(), "Hero [2]");
}

TEST(Plates, TargetPlateShowsTheTargetAndHidesForNodesBar) {
  HudApp hud;
  WorldSnapshot s;
  s.mobs[7] = MobSnapshot{.id = 7, .name = "Goblin", .health = 15, .max_health = 60};
  hud.store(s);
  hud.update();
  // Nothing is targeted yet, so the plate stays hidden although the snapshot has a mob.
  EXPECT_FALSE(hud.shown<TargetPlate>());
  hud.res<CurrentTarget>() = CurrentTarget{TargetType::Mob, "7"};
  hud.update();
  EXPECT_TRUE(hud.shown<TargetPlate>());
  EXPECT_EQ(hud.text_of<TargetPlateText>(), "Goblin");
  EXPECT_TRUE(hud.shown<TargetHpBarBg>());
  // 15 of 60 health is 25 percent.
  EXPECT_EQ(hud.style_of<TargetHpBar>().width, ui::Val::percent(25));

  // Going from a mob to a node checks that the bar background is hidden again and not left over
  // from the previous target.
  hud.res<CurrentTarget>() = CurrentTarget{TargetType::Node, tile_id(tile_with(PropKind::Tree))};
  hud.update();
  EXPECT_EQ(hud.text_of<TargetPlateText>(), "Tree");
  EXPECT_FALSE(hud.shown<TargetHpBarBg>());

  hud.res<CurrentTarget>() = CurrentTarget{TargetType::Mob, "9"}; // gone from the snapshot
  hud.update();
  EXPECT_FALSE(hud.shown<TargetPlate>());
  EXPECT_EQ(hud.res<CurrentTarget>().target_id, "9") << "the plate does not change the target";
}

TEST(GatherBar, FillsAndLabelsWhileGathering) {
  // Elapsed seconds over duration, held between 0 and 1. A duration of zero gives 0, so nothing is
  // divided by it.
  EXPECT_FLOAT_EQ(gather_fraction(2.0, 4.0F), 0.5F);
  EXPECT_FLOAT_EQ(gather_fraction(9.0, 4.0F), 1.0F);
  EXPECT_FLOAT_EQ(gather_fraction(-1.0, 4.0F), 0.0F);
  EXPECT_FLOAT_EQ(gather_fraction(0.0, 0.0F), 0.0F);
  const Tile tree = tile_with(PropKind::Tree);
  const Tile boulder = tile_with(PropKind::Boulder);
  const Tile bare = tile_with(std::nullopt);
  // The verb depends on the prop standing on the tile. A bare tile and coordinates off the map
  // both fall back to "Gathering".
  EXPECT_EQ(gather_verb(tree.first, tree.second), "Chopping");
  EXPECT_EQ(gather_verb(boulder.first, boulder.second), "Mining");
  EXPECT_EQ(gather_verb(bare.first, bare.second), "Gathering");
  EXPECT_EQ(gather_verb(-5, 9999), "Gathering");
  EXPECT_EQ(gather_label("Chopping", 50.0F), "Chopping\u2026 50%");

  HudApp hud;
  EXPECT_FALSE(hud.shown<GatherBar>());
  // A long gathering, so the time the frame itself takes cannot move the shown percentage.
  hud.res<GatherProgress>().active =
      GatherAction{engine::now() - std::chrono::seconds(200), tree.first, tree.second, 400.0F};
  // The action began 200 seconds ago and lasts 400, which is 50 percent. A delay of a tenth of a
  // second would add only 0.025 of a point.
  hud.update();
  EXPECT_TRUE(hud.shown<GatherBar>());
  EXPECT_EQ(hud.text_of<GatherBarLabel>(), "Chopping\u2026 50%");
  // The width is not rounded like the label, so it gets a tolerance: half a point is two seconds
  // of this 400 second action.
  EXPECT_NEAR(hud.style_of<GatherBarFill>().width.value, 50.0F, 0.5F);

  // 500 of 400 seconds is past the end. The fraction stops at 1, so the width can be compared
  // exactly here.
  hud.res<GatherProgress>().active->started = engine::now() - std::chrono::seconds(500);
  hud.update();
  EXPECT_EQ(hud.text_of<GatherBarLabel>(), "Chopping\u2026 100%");
  EXPECT_EQ(hud.style_of<GatherBarFill>().width, ui::Val::percent(100));

  hud.res<GatherProgress>().active.reset();
  hud.update();
  EXPECT_FALSE(hud.shown<GatherBar>());
}

TEST(WorldLabelRules, TextsAndAnchors) {
  WorldSnapshot s;
  s.characters["bob:rex"] = testing::character("bob:rex", "Rex", 4, 0, 0);
  s.mobs[7] = MobSnapshot{.id = 7, .name = "Goblin"};
  s.npcs["smith"] = NpcSnapshot{.id = "smith", .name = "Smith"};
  s.corpses[3] = CorpseSnapshot{.id = 3, .name = "Orc corpse"};
  // Two houses share one tile on purpose. A house is identified by its tile alone, so the lookup
  // meets both and must settle on the earlier one. The label names placed_by and not owner, hence
  // "Rex's" and not "bob's".
  s.houses = {HouseSnapshot{.tx = 5, .ty = 6, .kind = HouseKind::Chapel, .owner = "bob", .placed_by = "Rex"},
              HouseSnapshot{.tx = 5, .ty = 6, .kind = HouseKind::Tavern, .owner = "x", .placed_by = "Later"}};
  EXPECT_EQ(world_label_text({EntityId::Player{"bob:rex"}}, s), "Rex [4]");
  EXPECT_EQ(world_label_text({EntityId::Mob{7}}, s), "Goblin");
  EXPECT_EQ(world_label_text({EntityId::Npc{"smith"}}, s), "Smith");
  EXPECT_EQ(world_label_text({EntityId::House{5, 6}}, s), "Rex's Chapel") << "the first house on the tile";
  // A chest has a fixed text and needs nothing from the snapshot.
  EXPECT_EQ(world_label_text({EntityId::Chest{}}, s), "Trade Chest");
  EXPECT_EQ(world_label_text({EntityId::Corpse{3}}, s), "Orc corpse");
  // Both a node and a mob absent from the snapshot give an empty text, so the lookup must cope
  // with a missing entry.
  EXPECT_EQ(world_label_text({EntityId::Node{1, 2}}, s), "");
  EXPECT_EQ(world_label_text({EntityId::Mob{8}}, s), "");
  // How far above its target's position a label is anchored, in world units. A house label sits
  // higher than a mob's.
  EXPECT_FLOAT_EQ(label_rise({EntityId::House{5, 6}}), 3.4F);
  EXPECT_FLOAT_EQ(label_rise({EntityId::Mob{7}}), 2.5F);
  // A projected point is divided by 1.3 to get UI pixels and then moved 40 to the left: 130 / 1.3
  // - 40 = 60 across, and 260 / 1.3 = 200 down.
  EXPECT_EQ(label_offset({130.0F, 260.0F}), glm::vec2(100.0F - 40.0F, 200.0F));
}

TEST(WorldLabels, OneLabelPerObjectProjectedThroughTheGameCamera) {
  HudApp hud;
  WorldSnapshot s;
  s.characters[hud.own_key()] = testing::character(hud.own_key(), "Hero", 3, 160, 500);
  s.characters["bob:rex"] = testing::character("bob:rex", "Rex", 4, 162, 498);
  s.mobs[7] = MobSnapshot{.id = 7, .name = "Goblin", .position = {158, 502}, .health = 5, .max_health = 5};
  // Far behind the camera, which stands at the player plus (9.9, 20, 9.9).
  s.mobs[8] = MobSnapshot{.id = 8, .name = "Lurker", .position = {200, 540}, .health = 5, .max_health = 5};
  hud.store(s);
  hud.update(4); // entities synced, the camera moved and its transform propagated

  // This is a reference to the live map, so it shows what later updates do to it.
  auto& labels = hud.res<WorldLabels>().by_id;
  EXPECT_FALSE(labels.contains({EntityId::Player{hud.own_key()}})) << "the own character has no label";
  ASSERT_TRUE(labels.contains({EntityId::Player{"bob:rex"}}));
  ASSERT_TRUE(labels.contains({EntityId::Mob{7}}));
  ASSERT_TRUE(labels.contains({EntityId::Mob{8}}));
  EXPECT_EQ(hud.world().get<ui::Text>(labels.at({EntityId::Player{"bob:rex"}}))->text, "Rex [4]");
  EXPECT_EQ(hud.world().get<ui::Text>(labels.at({EntityId::Mob{7}}))->text, "Goblin");
  EXPECT_TRUE(hud.world().has<WorldLabel>(labels.at({EntityId::Mob{7}})));

  // The goblin's label sits where its anchor projects, in UI pixels, 40 to the left.
  engine::Entity camera{};
  for (auto [e, c] : hud.world().query<engine::Entity, const GameCamera&>()) {
    camera = e;
  }
  // The expected place is worked out here from the camera and the mob's position: ground height
  // plus the mob's rise of 2.5. The label's style is then compared with that.
  const auto* mob = hud.world().get<engine::ui::Style>(labels.at({EntityId::Mob{7}}));
  const auto projected = engine::world_to_viewport(hud.world().get<engine::GlobalTransform>(camera)->to_matrix(),
                                                   hud.world().get<engine::Camera>(camera)->projection,
                                                   hud.res<ui::UiViewport>().logical_size(),
                                                   glm::vec3(158.0F, ground_height(158.0F, 502.0F) + 2.5F, 502.0F));
  // The point must be in view before it is dereferenced below; the projection yields nothing for a
  // point behind the camera.
  ASSERT_TRUE(projected.has_value());
  EXPECT_EQ(mob->display, ui::Display::Flex);
  EXPECT_NEAR(mob->left.value, projected->x / 1.3F - 40.0F, 0.01F);
  EXPECT_NEAR(mob->top.value, projected->y / 1.3F, 0.01F);
  // A label behind the camera is hidden but stays in the map, so it can come back when the camera
  // turns or moves.
  EXPECT_EQ(hud.world().get<ui::Style>(labels.at({EntityId::Mob{8}}))->display, ui::Display::None)
      << "behind the camera";

  s.mobs.erase(7);
  hud.store(s);
  // The label's entity has to be copied before the update, because its map entry is gone
  // afterwards and the test must still ask whether the entity itself was despawned.
  const engine::Entity gone = labels.at({EntityId::Mob{7}});
  hud.update(2);
  EXPECT_FALSE(hud.res<WorldLabels>().by_id.contains({EntityId::Mob{7}}));
  EXPECT_FALSE(hud.exists(gone));
}

TEST(WorldLabels, StayOnOneLineNearTheWindowsRightEdge) {
  HudApp hud;
  WorldSnapshot s;
  s.characters[hud.own_key()] = testing::character(hud.own_key(), "Hero", 3, 160, 500);
  // A row of objects running off the right of the screen (the camera looks along -x, -z: screen right is +x, -z).
  for (std::uint32_t k = 4; k <= 24; ++k) {
    // Each step adds 1 to x and takes 1 from z, a straight move to the right on the screen. The
    // first mob stands at (164, 496) and the last at (184, 476).
    const auto d = static_cast<float>(k);
    s.mobs[k] =
        MobSnapshot{.id = k, .name = "Hero's Chapel", .position = {160 + d, 500 - d}, .health = 5, .max_health = 5};
  }
  hud.store(s);
  hud.update(4);

  // The window's width in UI pixels, the unit in which the nodes are laid out once multiplied by
  // the 1.3 scale.
  const float room = hud.res<ui::UiViewport>().logical_size().x / 1.3F;
  int near_edge = 0;
  for (const auto& [id, label] : hud.res<WorldLabels>().by_id) {
    const ui::Node& node = *hud.world().get<ui::Node>(label);
    const std::string& text = hud.world().get<ui::Text>(label)->text;
    // Labels that are hidden or start beyond the right edge say nothing about wrapping next to it.
    if (!node.displayed || node.global.x >= room) {
      continue;
    }
    // The size of the text set on a single line at the label's font size. A wrapped label would be
    // taller than this, and a squeezed one narrower.
    const glm::vec2 line = hud.res<ui::UiContext>().text().measure(text, {.font_size = 14.0F, .font = {}});
    // Counts the labels that begin inside the window but whose text runs past the edge. These are
    // the ones a layout limited to the remaining room would wrap.
    near_edge += node.global.x + line.x > room ? 1 : 0;
    EXPECT_NEAR(node.size.y, line.y, 0.01F) << text << ": one line at x " << node.global.x;
    EXPECT_NEAR(node.size.x, line.x, 0.01F) << text << ": the whole name at x " << node.global.x;
  }
  // Without this the test could pass with no label near the edge at all.
  EXPECT_GT(near_edge, 0) << "some label had less room than its name";
}

TEST(WorldLabels, FollowTheCameraInTheSameFrame) {
  HudApp hud;
  WorldSnapshot s;
  s.characters[hud.own_key()] = testing::character(hud.own_key(), "Hero", 3, 160, 500);
  s.mobs[7] = MobSnapshot{.id = 7, .name = "Goblin", .position = {158, 502}, .health = 5, .max_health = 5};
  hud.store(s);
  hud.update(4);
  engine::Entity camera{};
  for (auto [e, c] : hud.world().query<engine::Entity, const GameCamera&>()) {
    camera = e;
  }
  const glm::vec3 anchor(158.0F, ground_height(158.0F, 502.0F) + 2.5F, 502.0F);
  for (const float zoom : {1.5F, 0.6F, 1.0F}) {
    hud.res<CameraZoom>().value = zoom; // the camera moves in the next frame
    // Exactly one frame per zoom. The labels must be placed after the camera's transform is
    // propagated, or they would show where the anchor was one frame earlier.
    hud.update();
    const auto projected = engine::world_to_viewport(hud.world().get<engine::GlobalTransform>(camera)->to_matrix(),
                                                     hud.world().get<engine::Camera>(camera)->projection,
                                                     hud.res<ui::UiViewport>().logical_size(), anchor);
    ASSERT_TRUE(projected.has_value());
    const auto* style = hud.world().get<ui::Style>(hud.res<WorldLabels>().by_id.at({EntityId::Mob{7}}));
    EXPECT_NEAR(style->left.value, projected->x / 1.3F - 40.0F, 0.01F) << "zoom " << zoom;
    EXPECT_NEAR(style->top.value, projected->y / 1.3F, 0.01F) << "zoom " << zoom;
  }
}

// Every object but the own character has exactly one label, with the text of the current snapshot, placed where its
// target projects through the camera as it stands now.
void expect_labels_follow(HudApp& hud, const std::string& what) {
  // Adds the name of the case to each failure below. A failed ASSERT in this helper leaves only
  // the helper, and the calling test goes on.
  SCOPED_TRACE(what);
  engine::World& w = hud.world();
  engine::Entity camera{};
  for (auto [e, c] : w.query<engine::Entity, const GameCamera&>()) {
    camera = e;
  }
  // Read without marking anything changed, so the check itself gives the labels no reason to look again.
  const glm::vec2 view = w.resource<ui::UiViewport>().logical_size();
  const auto& by_id = w.resource<WorldLabels>().by_id;
  const WorldSnapshot& snapshot = w.resource<WorldState>().snapshot;
  const std::string own_key = w.resource<Session>().char_key();
  std::size_t objects = 0;
  // What needs a label is decided by the components: an entity with both an id and a RenderTarget
  // counts, even when the snapshot does not know it. Its expected text is then empty.
  for (auto [e, id, target] : w.query<engine::Entity, const EntityId&, const RenderTarget&>()) {
    const auto* player = std::get_if<EntityId::Player>(&id.value);
    if (player != nullptr && player->key == own_key) {
      EXPECT_FALSE(by_id.contains(id)) << "the own character has no label";
      continue;
    }
    ++objects;
    const auto label = by_id.find(id);
    ASSERT_NE(label, by_id.end()) << world_label_text(id, snapshot);
    ASSERT_NE(w.get<ui::Text>(label->second), nullptr);
    EXPECT_EQ(w.get<ui::Text>(label->second)->text, world_label_text(id, snapshot));
    const ui::Style& style = *w.get<ui::Style>(label->second);
    // The anchor is the RenderTarget's value plus the rise for this kind of object, so a label
    // follows that component and not the snapshot's position.
    const auto projected = engine::world_to_viewport(w.get<engine::GlobalTransform>(camera)->to_matrix(),
                                                     w.get<engine::Camera>(camera)->projection, view,
                                                     target.value + glm::vec3(0.0F, label_rise(id), 0.0F));
    EXPECT_EQ(style.display, projected ? ui::Display::Flex : ui::Display::None) << world_label_text(id, snapshot);
    if (projected) {
      EXPECT_NEAR(style.left.value, projected->x / 1.3F - 40.0F, 0.01F) << world_label_text(id, snapshot);
      EXPECT_NEAR(style.top.value, projected->y / 1.3F, 0.01F) << world_label_text(id, snapshot);
    }
  }
  // Each object was found in the map above, so equal sizes mean the map holds no extra entries.
  // The count after it looks at the label entities themselves and catches one dropped from the map
  // but left in the world.
  EXPECT_EQ(by_id.size(), objects);
  const std::size_t labels = w.query<engine::Entity, engine::With<WorldLabel>>().count();
  EXPECT_EQ(labels, objects) << "no stale label is left";
}

// A label is made again only when what it shows may have changed; each case changes one input behind the labels'
// back, and the labels must follow it.
TEST(WorldLabels, KeptLabelsFollowEveryChange) {
  // Reads through the world, so looking a label up does not mark the map as changed. at() throws
  // when the id has no label.
  const auto label_of = [](HudApp& hud, const EntityId& id) {
    return hud.world().resource<WorldLabels>().by_id.at(id);
  };
  // Searches all entities with an id and returns a default entity when none matches.
  const auto entity_of = [](HudApp& hud, const EntityId& id) {
    engine::Entity found{};
    for (auto [e, eid] : hud.world().query<engine::Entity, const EntityId&>()) {
      if (eid == id) {
        found = e;
      }
    }
    return found;
  };
  // The change gets the running HUD and the test's own snapshot. Editing that snapshot has no
  // effect on the HUD until the case stores it or writes it into WorldState.
  struct Case {
    const char* what;
    std::function<void(HudApp&, WorldSnapshot&)> change;
  };
  const Case cases[] = {
      {"nothing changes", [](HudApp&, WorldSnapshot&) {}},
      {"a new snapshot changes a name and a level",
       [](HudApp& hud, WorldSnapshot& s) {
         s.characters["bob:rex"].name = "Rexa";
         s.characters["bob:rex"].level = 5;
         hud.store(s);
       }},
      {"the snapshot is edited in place",
       [](HudApp& hud, WorldSnapshot&) { hud.res<WorldState>().snapshot.mobs[7].name = "Hobgoblin"; }},
      {"the camera moves", [](HudApp& hud, WorldSnapshot&) { hud.res<CameraZoom>().value = 1.5F; }},
      {"the window is resized",
       [](HudApp& hud, WorldSnapshot&) {
         auto& v = hud.res<ui::UiViewport>();
         v.physical_size *= 0.75F;
       }},
      {"an object moves",
       [](HudApp& hud, WorldSnapshot& s) {
         s.mobs[7].position = {157, 503};
         hud.store(s);
       }},
      {"a target is written elsewhere",
       [&](HudApp& hud, WorldSnapshot&) {
         hud.world().get_mut<RenderTarget>(entity_of(hud, {EntityId::Mob{7}}))->value += glm::vec3(1.0F, 0.0F, 0.0F);
       }},
      {"an object leaves and its entity index is reused by another",
       [&](HudApp& hud, WorldSnapshot& s) {
         // The mob is despawned and entities are spawned until one gets its index back. That one
         // goes to other and the rest are kept in spare, since freeing them at once could hand out
         // the same index again and again. A label remembered by index alone would now belong to
         // the wrong object.
         const engine::Entity mob = entity_of(hud, {EntityId::Mob{7}});
         hud.world().despawn(mob);
         std::vector<engine::Entity> spare;
         engine::Entity other{};
         // The limit ends the loop if the index is never handed out again; the assertion after it
         // then reports that.
         while (other.is_null() && spare.size() < 1'000'000U) {
           const engine::Entity e = hud.world().spawn();
           (e.index == mob.index ? other : spare.emplace_back()) = e;
         }
         ASSERT_FALSE(other.is_null());
         for (const engine::Entity e : spare) {
           hud.world().despawn(e);
         }
         // Not a synced entity (no heading, no transform): only the labels see it.
         hud.world().insert(other, EntityId{EntityId::Mob{9}});
         hud.world().insert(other, RenderTarget{glm::vec3(159.0F, 10.0F, 501.0F)});
         // Mob 7 leaves the snapshot too, so that it is not created anew. Mob 9 is not in the
         // snapshot, so its label must exist with an empty text.
         s.mobs.erase(7);
         hud.res<WorldState>().snapshot = s;
       }},
      {"an object's id is rewritten in place",
       [&](HudApp& hud, WorldSnapshot&) {
         hud.world().insert(entity_of(hud, {EntityId::Mob{7}}), EntityId{EntityId::Mob{8}});
       }},
      {"a label's text and place are written elsewhere",
       [&](HudApp& hud, WorldSnapshot&) {
         const engine::Entity label = label_of(hud, {EntityId::Mob{7}});
         hud.world().get_mut<ui::Text>(label)->text = "x";
         hud.world().get_mut<ui::Style>(label)->left = ui::Val::px(-5.0F);
       }},
      {"a label's text alone is written elsewhere",
       [&](HudApp& hud, WorldSnapshot&) {
         // Text and place are also changed one at a time, because a change noticed in one could
         // hide that the other is not watched.
         hud.world().get_mut<ui::Text>(label_of(hud, {EntityId::Mob{7}}))->text = "x";
       }},
      {"a label's place alone is written elsewhere",
       [&](HudApp& hud, WorldSnapshot&) {
         hud.world().get_mut<ui::Style>(label_of(hud, {EntityId::Mob{7}}))->top = ui::Val::px(-5.0F);
       }},
      {"a label is written while the labels do not run",
       [&](HudApp& hud, WorldSnapshot&) {
         const engine::Entity camera = hud.world().query<engine::Entity, engine::With<GameCamera>>().single().value();
         // The camera component is copied before it is removed, as the pointer from get would no
         // longer be valid afterwards.
         engine::Camera saved = *hud.world().get<engine::Camera>(camera);
         hud.world().remove<engine::Camera>(camera);
         // One frame passes without a camera, then the text is overwritten and another such frame
         // passes. When the camera returns, the write is no longer from the latest frame and must
         // still be noticed.
         hud.update();
         hud.world().get_mut<ui::Text>(label_of(hud, {EntityId::Mob{7}}))->text = "x";
         hud.update();
         hud.world().insert(camera, std::move(saved));
       }},
      {"a label is despawned elsewhere",
       [&](HudApp& hud, WorldSnapshot&) { hud.world().despawn(label_of(hud, {EntityId::Mob{7}})); }},
      {"the own character changes",
       [](HudApp& hud, WorldSnapshot& s) {
         s.characters["alice:rex"] = testing::character("alice:rex", "Rex", 2, 161, 501);
         hud.store(s);
         // The new character first gets a label as somebody else. After the session switches to
         // it, that label must go and the former own character must gain one.
         hud.update();
         hud.res<Session>().character = "Rex";
       }},
  };
  // A new HUD for each case, so that no change carries over into the next.
  for (const Case& c : cases) {
    HudApp hud;
    WorldSnapshot s;
    s.characters[hud.own_key()] = testing::character(hud.own_key(), "Hero", 3, 160, 500);
    s.characters["bob:rex"] = testing::character("bob:rex", "Rex", 4, 162, 498);
    s.mobs[7] = MobSnapshot{.id = 7, .name = "Goblin", .position = {158, 502}, .health = 5, .max_health = 5};
    hud.store(s);
    hud.update(4);
    // Checking before the change shows that a later failure comes from the change and not from the
    // setup.
    expect_labels_follow(hud, std::string(c.what) + ", before");
    c.change(hud, s);
    hud.update(3);
    expect_labels_follow(hud, c.what);
  }
}

TEST(FpsOverlay, AveragesOverTwoSecondWindows) {
  FpsAccum a;
  // A frame time of zero is treated as a millionth of a second, which gives the 1000000 below.
  fps_accumulate(a, 0.0F);
  EXPECT_EQ(fps_text(1, a), "1000000 fps") << "a first frame of no time does not divide by zero";
  FpsAccum b;
  // 120 frames of 1/60 second make up one full two-second window. The text is checked after the
  // first frame, when a value must already be there, and again once the window has filled. 1000 /
  // 60 gives the 16.67 ms.
  for (int i = 0; i < 120; ++i) {
    fps_accumulate(b, 1.0F / 60.0F);
    if (i == 0) {
      EXPECT_EQ(fps_text(2, b), "60 fps | 16.67 ms");
    }
  }
  EXPECT_EQ(fps_text(2, b), "60 fps | 16.67 ms");
  // Mode 0 is off and gives no text, whatever has been measured.
  EXPECT_EQ(fps_text(0, b), "");
}

TEST(FpsOverlay, F1CyclesTheModeWhichOutlivesTheVisit) {
  HudApp hud;
  EXPECT_EQ(hud.text_of<FpsText>(), "");
  hud.press(engine::KeyCode::F1);
  EXPECT_EQ(hud.res<FpsMode>().value, 1);
  EXPECT_EQ(hud.text_of<FpsText>(), "60 fps");
  hud.press(engine::KeyCode::F1);
  EXPECT_EQ(hud.text_of<FpsText>(), "60 fps | 16.67 ms");

  // Leaving the game and coming back builds a new overlay, while the mode is a resource that must
  // survive the round trip.
  hud.enter(AppState::Characters);
  hud.enter(AppState::Game);
  hud.update();
  EXPECT_EQ(hud.res<FpsMode>().value, 2);
  EXPECT_EQ(hud.text_of<FpsText>(), "60 fps | 16.67 ms") << "the new overlay shows the text at once";

  hud.enter_key(); // F1 works while typing
  hud.update();
  hud.press(engine::KeyCode::F1);
  // The third press goes from 2 back to 0, so the modes run 0, 1, 2 and around again.
  EXPECT_EQ(hud.res<FpsMode>().value, 0);
  EXPECT_EQ(hud.text_of<FpsText>(), "");
}

} // namespace
} // namespace velkrin::client
