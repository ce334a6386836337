// Boxes of a fixed size keep it, whatever they hold and whatever their parents hold: the whole HUD with every window
// open, the plates with and without buffs, and what gives way instead on the player plate.
#include "ui/hud/plates.hpp"
#include "ui/hud/setup.hpp"
#include "ui/hud/windows/vendor.hpp"
#include "windows_fixture.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace velkrin::client::testing {
namespace {

namespace ui = engine::ui;
using engine::Entity;

// The own character on the plate: a level, experience, and the two buffs when `buffs`.
void plate_character(WindowsApp& app, bool buffs) {
  auto& ws = app.res<WorldState>();
  CharacterSnapshot& me = ws.snapshot.characters.at(app.res<Session>().char_key());
  me.level = 12;
  me.xp = 3000;
  me.near_campfire = buffs;
  me.food_buff_end = buffs ? std::optional(1e12) : std::nullopt;
  ++ws.revision;
}

// Every shown node whose style fixes its width or height in pixels, laid out at another size.
std::vector<std::string> resized_boxes(WindowsApp& app) {
  std::vector<std::string> out;
  for (auto [e, style, node] : app.world().query<Entity, const ui::Style&, const ui::Node&>()) {
    if (!node.displayed) {
      continue;
    }
    for (int axis = 0; axis < 2; ++axis) {
      const ui::Val set = axis == 0 ? style.width : style.height;
      if (set.unit == ui::Unit::Px && std::abs(node.size[axis] - set.value) > 0.01F) {
        const auto* text = app.world().get<ui::Text>(e);
        out.push_back(engine::to_string(e) + (axis == 0 ? " width " : " height ") + std::to_string(set.value) +
                      " laid out at " + std::to_string(node.size[axis]) + (text ? " \"" + text->text + "\"" : ""));
      }
    }
  }
  return out;
}

TEST(FixedBoxes, KeepTheirSizesAllOverTheHud) {
  struct Case {
    const char* what;
    bool buffs;
    std::uint8_t vendor_tab;
  };
  const Case cases[] = {
      {"buffs shown, the vendor's Buy tab", true, 0},
      {"no buffs, the vendor's Sell tab", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowsApp app;
    app.open_containers();
    plate_character(app, c.buffs);
    app.res<CurrentTarget>() = CurrentTarget{TargetType::Npc, "smith"};
    app.res<GatherProgress>().active = GatherAction{engine::now() - std::chrono::seconds(1), 10, 10, 400.0F};
    app.res<VendorUi>().tab = c.vendor_tab;
    app.res<Session>().is_admin = true;
    auto& flags = app.res<HudFlags>();
    flags.tune = true;
    flags.admin = true;
    app.update(4);
    ASSERT_EQ(app.all_with<GameWindow>().size(), 8U) << "every window open";
    EXPECT_EQ(resized_boxes(app), std::vector<std::string>{});
  }
}

// The name line, the bars and the buff row keep their sizes; together they are taller than the plate's content box,
// so they run into its bottom padding, and still end inside the plate.
TEST(FixedBoxes, ThePlayerPlateKeepsItsBarsAndItsSize) {
  for (const bool buffs : {true, false}) {
    SCOPED_TRACE(buffs ? "with buffs" : "without buffs");
    WindowsApp app;
    plate_character(app, buffs);
    app.update(2);
    const Entity hp = *app.find<PlayerHpBar>([](const PlayerHpBar&) { return true; });
    const Entity xp = *app.find<PlayerXpBar>([](const PlayerXpBar&) { return true; });
    const Entity plate = app.world().parent_of(app.world().parent_of(hp));
    const ui::Node& box = *app.world().get<ui::Node>(plate);
    const float scale = app.res<ui::UiScale>().value;
    EXPECT_NEAR(box.size.y * scale, 77.0F, 0.01F);
    EXPECT_NEAR(box.size.x * scale, 242.0F, 0.01F);
    EXPECT_NEAR(app.world().get<ui::Node>(app.world().parent_of(hp))->size.y * scale, 11.0F, 0.01F);
    EXPECT_NEAR(app.world().get<ui::Node>(app.world().parent_of(xp))->size.y * scale, 6.6F, 0.01F);
    const float top = box.global.y + box.padding.top;
    for (const Entity row : app.world().children_of(plate)) {
      const ui::Node& n = *app.world().get<ui::Node>(row);
      EXPECT_GE(n.global.y, top - 0.01F);
      EXPECT_LE(n.global.y + n.size.y, box.global.y + box.size.y + 0.01F) << "inside the plate";
    }
    EXPECT_EQ(app.world().get<ui::Text>(*app.find<PlayerPlateText>([](const PlayerPlateText&) { return true; }))->text,
              "Ann [12]");
  }
}

} // namespace
} // namespace velkrin::client::testing
