// The developer switch VELKRIN_TUNE in the whole client: it opens the tuning window on the named slot's
// armour-fit tab when that tab exists, else on the window's first tab.
#include "client_fixture.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/tuning/tuning.hpp"
#include "ui/hud/windows/windows.hpp"

#include <gtest/gtest.h>

namespace velkrin::client::testing {
namespace {

#ifdef VELKRIN_STANDIN_ASSETS
constexpr const char* kAssets = VELKRIN_STANDIN_ASSETS;
#else
constexpr const char* kAssets = "assets";
#endif

TEST(TuneSwitch, SelectsTheArmourFitTabOfTheNamedSlotOrTheFirstTab) {
  struct Case {
    std::string value;
    std::optional<TuneTab> want;
  };
  const Case cases[] = {
      {"chest", TuneTab::armor(EquipSlot::Chest)},
      {"Feet", TuneTab::armor(EquipSlot::Feet)},
      {"head", TuneTab::held(0)},     // a cloth hood: a worn-grip tab, no armour-fit tab
      {"mainhand", TuneTab::held(0)}, // no slot: the window's own first tab
  };
  for (const Case& c : cases) {
    ClientApp app(MapEnv{{"VELKRIN_TUNE", c.value}}, kAssets);
    app.res<PlayerData>().equipment = {
        {"MainHand", "Axe_01"}, {"Head", "Cloth_Head_04"}, {"Chest", "Leather_Chest_04"}, {"Feet", "Leather_Feet_04"}};
    app.enter(AppState::Game);
    app.update(3);
    EXPECT_TRUE(app.res<HudFlags>().tune) << c.value;
    EXPECT_EQ(app.res<TuneState>().selected, c.want) << c.value;
    bool open = false;
    for (auto [e, w] : app.world().query<engine::Entity, const GameWindow&>()) {
      open = open || w.kind == WindowKind::Tune;
    }
    EXPECT_TRUE(open) << c.value;
  }
}

} // namespace
} // namespace velkrin::client::testing
