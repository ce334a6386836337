// Side pruning of rigid worn copies: the marker and keep rules, and what each mount's copy of a hand-built model
// keeps.
#include "gear_fixture.hpp"
#include "world/weapon/prune.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

using testing::LogCapture;
using testing::node;

TEST(Prune, SideMarkers) {
  struct Case {
    const char* name;
    char letter;
    bool want;
  };
  const Case cases[] = {
      {"pauldron_l", 'l', true}, {"glove_l.001", 'l', true}, {"strap_l2", 'l', true},    {"_l", 'l', true},
      {"arm_l_top", 'l', true},  {"belt_left", 'l', false},  {"pauldron_L", 'l', false}, {"pauldron_l", 'r', false},
      {"a_lb_l", 'l', true},     {"leg", 'l', false},        {"_", 'l', false},          {"", 'r', false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(marked(c.name, c.letter), c.want) << c.name << " " << c.letter;
  }
}

TEST(Prune, KeepRules) {
  for (const bool child : {false, true}) {
    EXPECT_FALSE(keeps(MountSide::Left, "sleeve_r", child));
    EXPECT_EQ(keeps(MountSide::Left, "torso", child), child);
    EXPECT_TRUE(keeps(MountSide::Left, "sleeve_l", child));
    EXPECT_TRUE(keeps(MountSide::Whole, "sleeve_r", child));
    EXPECT_TRUE(keeps(MountSide::Unmarked, "torso", child));
    EXPECT_FALSE(keeps(MountSide::Unmarked, "cuisse_l", child));
  }
}

// Copies of one model on `rows`, each with the same node tree; returns the surviving node names per copy.
class PruneRun {
public:
  PruneRun() { app_.add_systems(engine::Update, engine::sys<worn_prune_system>); }

  // tree: (name, parent index or -1) in order; "" makes an unnamed node.
  engine::Entity copy(std::uint32_t row, const std::vector<std::pair<std::string, int>>& tree) {
    engine::World& w = app_.world();
    const engine::Entity piece = w.spawn(WornPiece{"Plate_Test_04", row, false});
    std::vector<engine::Entity> made;
    made.reserve(tree.size());
    for (const auto& [name, parent] : tree) {
      made.push_back(node(w, parent < 0 ? piece : made[static_cast<std::size_t>(parent)], name));
    }
    return piece;
  }
  void update() { app_.update(); }
  std::vector<std::string> kept(engine::Entity piece) {
    std::vector<std::string> out;
    for (const engine::Entity e : collect_descendants(app_.world(), piece)) {
      if (const auto* n = app_.world().get<engine::Name>(e)) {
        out.push_back(n->value);
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  bool pruned(engine::Entity piece) { return app_.world().get<WornPiece>(piece)->pruned; }
  engine::World& world() { return app_.world(); }

private:
  engine::App app_;
};

using Names = std::vector<std::string>;

TEST(Prune, ChestCopies) {
  const std::vector<std::pair<std::string, int>> chest = {{"Armor", -1},     {"torso", 0},    {"pauldron_l", 0},
                                                          {"pauldron_r", 0}, {"sleeve_l", 0}, {"pauldron", 0},
                                                          {"strap", 4},      {"buckle_r", 4}};
  PruneRun run;
  const engine::Entity spine = run.copy(1, chest);
  const engine::Entity left = run.copy(2, chest);
  const engine::Entity right = run.copy(3, chest);
  run.update();
  EXPECT_EQ(run.kept(spine), (Names{"Armor", "torso"}));
  // Below a kept node marked for the copy's side, only the other side's markers are dropped.
  EXPECT_EQ(run.kept(left), (Names{"Armor", "pauldron_l", "sleeve_l", "strap"}));
  EXPECT_EQ(run.kept(right), (Names{"Armor", "pauldron_r"}));
  for (const engine::Entity e : {spine, left, right}) {
    EXPECT_TRUE(run.pruned(e));
  }
}

TEST(Prune, LegCopiesAndKeywords) {
  const std::vector<std::pair<std::string, int>> legs = {{"Armor", -1},   {"belt", 0},     {"cuisse_l", 0},
                                                         {"cuisse_r", 0}, {"greave_l", 0}, {"greave_r", 0}};
  PruneRun run;
  const engine::Entity thigh_l = run.copy(5, legs);
  const engine::Entity thigh_r = run.copy(6, legs);
  const engine::Entity shin_l = run.copy(7, legs);
  const engine::Entity hips = run.copy(9, legs);
  run.update();
  EXPECT_EQ(run.kept(thigh_l), (Names{"Armor", "cuisse_l"}));
  EXPECT_EQ(run.kept(thigh_r), (Names{"Armor", "cuisse_r"}));
  EXPECT_EQ(run.kept(shin_l), (Names{"Armor", "greave_l"}));
  EXPECT_EQ(run.kept(hips), (Names{"Armor", "belt"}));

  // An unmarked mesh at the scene root named with a thigh keyword is lost by every copy.
  PruneRun lone;
  std::vector<engine::Entity> copies;
  for (const std::uint32_t row : {5U, 6U, 7U, 8U, 9U}) {
    copies.push_back(lone.copy(row, {{"leggings", -1}}));
  }
  lone.update();
  for (const engine::Entity c : copies) {
    EXPECT_TRUE(lone.kept(c).empty());
  }
}

TEST(Prune, WaitsForTheSceneAndLogsEachDroppedNodeOnce) {
  LogCapture log;
  PruneRun run;
  const engine::Entity waiting = run.copy(2, {});
  const engine::Entity copy =
      run.copy(3, {{"Armor", -1}, {"pauldron_r", 0}, {"pauldron_l", 0}, {"", 1}, {"strap_l", 3}, {"inner", 3}});
  run.update();
  EXPECT_FALSE(run.pruned(waiting));
  EXPECT_TRUE(run.pruned(copy));
  // The unnamed node is kept and hands its marked parent's flag down: below it only left markers go.
  EXPECT_EQ(run.kept(copy), (Names{"Armor", "inner", "pauldron_r"}));
  EXPECT_EQ(log.starting("worn_prune:"), (Names{"worn_prune: drop 'pauldron_l' on Right mount (Plate_Test_04)",
                                                "worn_prune: drop 'strap_l' on Right mount (Plate_Test_04)"}));
  run.update();
  EXPECT_EQ(log.starting("worn_prune:").size(), 2U); // a pruned copy is never looked at again
}

} // namespace
} // namespace velkrin::client
