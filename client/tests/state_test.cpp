// The client resources' helpers and the defaults every later subsystem relies on, as start-up creates them.
#include "client_fixture.hpp"
#include "effects.hpp"
#include "net.hpp"
#include "ui/hud/chat.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/tuning/tuning.hpp"
#include "ui/widgets.hpp"
#include "world/camera.hpp"
#include "world/entities.hpp"
#include "world/input.hpp"
#include "world/weapon/armor_tweak.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

namespace velkrin::client {
namespace {

// The parts must be lower-cased before they are joined. Under Unicode's final sigma rule a colon
// is skipped when looking for a following letter, so lowering the joined "ΟΔΟΣ:x" would see the x
// and give a medial sigma instead of the final one expected here. Empty parts still leave the
// separator, and a colon inside a name passes through unchanged.
TEST(State, CharKeyLowerCasesEachPart) {
  struct Case {
    const char* account;
    const char* character;
    const char* key;
  };
  const Case cases[] = {
      {"Alice", "Bob", "alice:bob"},
      {"", "", ":"},
      {"\xC3\x84rger", "B\xC3\x96SE", "\xC3\xA4rger:b\xC3\xB6se"},                     // umlauts
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "x", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82:x"}, // a final capital sigma
      {"\xCE\xA3\xCE\x91", "x", "\xCF\x83\xCE\xB1:x"},                                 // a sigma inside a word
      {"A:B", "C", "a:b:c"},
  };
  for (const auto& c : cases) {
    Session s;
    s.account = c.account;
    s.character = c.character;
    EXPECT_EQ(s.char_key(), c.key) << c.account << " " << c.character;
  }
}

// The item name goes into the path as it is, with its capitals and spaces, so the icon files must
// be named exactly like the items.
TEST(State, ItemIconPathKeepsTheName) {
  EXPECT_EQ(item_icon_path("Bread"), "textures/items/Bread.png");
  EXPECT_EQ(item_icon_path("Iron Sword"), "textures/items/Iron Sword.png");
}

// Two ids are equal when both the variant and its payload match. Player and Npc with the same text
// differ, as do Node and House with the same tile. Text is compared by case, so a key has to be
// lower-cased before it becomes an id.
TEST(State, EntityIdsCompareAndHashByVariantAndPayload) {
  const EntityId a{EntityId::Player{"alice:bob"}};
  EXPECT_EQ(a, (EntityId{EntityId::Player{"alice:bob"}}));
  EXPECT_NE(a, (EntityId{EntityId::Npc{"alice:bob"}}));
  EXPECT_NE(a, (EntityId{EntityId::Player{"Alice:bob"}}));
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the commas
  // inside the braces.
  EXPECT_NE((EntityId{EntityId::Node{1, 2}}), (EntityId{EntityId::House{1, 2}}));
  // Chest carries no payload, so a second one made for the lookup must hash and compare equal to
  // the stored one. Corpse{3} shares its number with the stored Mob{3} and must still be missed.
  std::unordered_set<EntityId> set = {a, EntityId{EntityId::Chest{}}, EntityId{EntityId::Mob{3}}};
  EXPECT_TRUE(set.contains(EntityId{EntityId::Chest{}}));
  EXPECT_FALSE(set.contains(EntityId{EntityId::Corpse{3}}));
}

// Resources are looked up by type straight after start-up, before any test input, so a subsystem
// that is not registered shows up here as well as one with a changed default. The float checks are
// exact because these values are set and not computed.
TEST(State, StartUpCreatesEveryResourceWithItsDefault) {
  testing::ClientApp app;
  engine::World& w = app.world();
  EXPECT_EQ(app.state(), AppState::Intro);
  EXPECT_FALSE(w.resource<NetClient>().connected());
  const auto& s = w.resource<Session>();
  EXPECT_EQ(s.selected, 0U);
  EXPECT_EQ(s.new_look.skin, (std::array<float, 3>{1.0F, 1.0F, 1.0F}));
  EXPECT_FALSE(w.resource<WorldState>().received);
  EXPECT_EQ(w.resource<WorldState>().snapshot.move_run_speed, 0.0F);
  EXPECT_FALSE(w.resource<PlayerData>().inventory.has_value());
  EXPECT_EQ(w.resource<CurrentTarget>().target_type, TargetType::None);
  EXPECT_FALSE(w.resource<GatherProgress>().active.has_value());
  EXPECT_TRUE(w.resource<DepletedNodes>().tiles.empty());
  // Leaving the settings before any other screen has recorded itself leads back to the intro.
  EXPECT_EQ(w.resource<SettingsReturn>().state, AppState::Intro);
  EXPECT_FALSE(w.resource<TextFocus>().entity.has_value());
  EXPECT_EQ(w.resource<Options>(), testing::fast_options());
  // The screens' resources.
  EXPECT_EQ(w.resource<AdminAccounts>().revision, 0U);
  // The world's.
  EXPECT_EQ(w.resource<CameraZoom>().value, 1.0F);
  const auto& cv = w.resource<CharView>();
  EXPECT_EQ(cv.yaw, 0.0F);
  EXPECT_EQ(cv.pitch, 0.0F);
  EXPECT_EQ(cv.dist, 6.0F);
  EXPECT_FALSE(cv.active);
  EXPECT_FALSE(cv.tpose);
  EXPECT_FALSE(w.resource<KeyboardCaptured>().value);
  EXPECT_FALSE(w.resource<PickResult>().target.has_value());
  EXPECT_TRUE(w.resource<ArmorTweaks>().by_stem.empty());
  // The HUD's.
  EXPECT_EQ(w.resource<HudFlags>(), HudFlags{});
  EXPECT_FALSE(w.resource<UiHovered>().value);
  EXPECT_TRUE(w.resource<ChatLog>().entries.empty());
  EXPECT_TRUE(w.resource<ChatExtras>().entries.empty());
  EXPECT_FALSE(w.resource<CorpseLootState>().corpse_id.has_value());
  EXPECT_FALSE(w.resource<HouseChestState>().tile.has_value());
  EXPECT_EQ(w.resource<VendorShop>().revision, 0U);
  EXPECT_FALSE(w.resource<SelectedHouse>().tile.has_value());
  EXPECT_FALSE(w.resource<TuneState>().selected.has_value());
  EXPECT_FALSE(w.resource<TuneState>().built.has_value());
  // The effects' message channel.
  EXPECT_TRUE(w.has_resource<engine::Messages<FxEvent>>());
}

// Resources put in before the plugins must survive them, so the plugins may add a resource just
// where none exists yet. Each value differs from its default, for example 9 against a distance of
// 6, since an overwritten one would otherwise go unnoticed.
TEST(State, PluginsKeepResourcesThatExistAlready) {
  engine::App app;
  HudFlags flags;
  flags.inventory = true;
  app.insert_resource(flags);
  CharView view;
  view.dist = 9.0F;
  app.insert_resource(view);
  // Even a default entity makes the optional non-empty, which is enough to tell this resource from
  // the default one.
  app.insert_resource(TextFocus{engine::Entity{}});
  const MapEnv env;
  add_engine(app, EngineSetup{std::nullopt, "assets", nullptr});
  add_client(app, testing::fast_options(), env);
  EXPECT_TRUE(app.world().resource<HudFlags>().inventory);
  EXPECT_EQ(app.world().resource<CharView>().dist, 9.0F);
  EXPECT_TRUE(app.world().resource<TextFocus>().entity.has_value());
}

// The description is built from the options at the time of the call, so it has to be made again
// after they change. Full screen means the borderless mode, and the scale factor is left without
// an override by default.
TEST(StartUp, PrimaryWindowFollowsTheOptions) {
  Options options;
  engine::WindowDesc desc = primary_window(options, "C155S62");
  EXPECT_EQ(desc.title, "VelkrinGame (C155S62)");
  EXPECT_EQ(desc.width, 1920U);
  EXPECT_EQ(desc.height, 1080U);
  EXPECT_EQ(desc.mode, engine::WindowMode::Windowed);
  EXPECT_FALSE(desc.vsync);
  EXPECT_FALSE(desc.scale_factor_override.has_value());
  options.fullscreen = true;
  options.vsync = true;
  desc = primary_window(options, "C155S62");
  EXPECT_EQ(desc.mode, engine::WindowMode::BorderlessFullscreen);
  EXPECT_TRUE(desc.vsync);
}

TEST(StartUp, AHeadlessEngineCountsAsNotStarted) {
  testing::ClientApp app;
  EXPECT_FALSE(engine_started(app.app())); // no window, no renderer: the program would exit non-zero
}

} // namespace
} // namespace velkrin::client
