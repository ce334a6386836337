// The HUD's life in the game state: built on entering at scale 1.3, its state reset on leaving, icons loaded by
// path once, and the hover and pressed colours of interactive nodes.
#include "theme.hpp"
#include "ui/hud/actionbar.hpp"
#include "ui/hud/hud_fixture.hpp"
#include "ui/hud/pause.hpp"

#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

namespace ui = engine::ui;
using engine::Color;
using testing::HudApp;

// Compares in sRGB whatever form the colour is held in. The colour channels get a small tolerance
// for the conversion, while alpha is held to float equality.
void expect_srgb(const Color& c, float r, float g, float b, float a, const char* what) {
  const Color s = c.to_srgb();
  EXPECT_NEAR(s.r, r, 1e-4F) << what;
  EXPECT_NEAR(s.g, g, 1e-4F) << what;
  EXPECT_NEAR(s.b, b, 1e-4F) << what;
  EXPECT_FLOAT_EQ(s.a, a) << what;
}

// Uses the bare client and never enters the game state, so these values come from setting up the
// app and not from building the overlay.
TEST(HudPlugin, CreatesTheSharedResourcesWithTheirDefaults) {
  testing::ClientApp app;
  EXPECT_EQ(app.res<HudFlags>(), HudFlags{});
  EXPECT_EQ(app.res<HeldItem>().source, HeldSource::Nothing);
  EXPECT_FALSE(app.res<HeldItem>().item);
  EXPECT_EQ(app.res<VendorUi>().built_tab, 2);
  EXPECT_TRUE(app.res<ChatPinned>().value);
  EXPECT_EQ(app.res<FpsMode>().value, 0);
  EXPECT_EQ(app.res<AdminState>().built_tab, kAdminNothingBuilt);
  EXPECT_FLOAT_EQ(app.res<PaperdollStage>().distance, 3.6F);
  EXPECT_TRUE(app.res<WorldLabels>().by_id.empty());
  EXPECT_FALSE(app.res<SelectedHouse>().tile);
}

TEST(HudPlugin, EnteringBuildsTheOverlayAndLeavingRestoresTheMenuScale) {
  // The constructor has already connected and entered the game state, so the overlay exists from
  // here on.
  HudApp hud;
  EXPECT_FLOAT_EQ(hud.res<ui::UiScale>().value, 1.3F);
  // Called for its built-in check that exactly one such entity exists; the result is not needed.
  hud.one<HudRoot>();
  hud.one<WorldLabelLayer>();
  // These nodes are present from the start and hidden through their display style. `shown` looks
  // up the single node first, so a missing one fails too instead of passing as hidden.
  EXPECT_FALSE(hud.shown<TargetPlate>());
  EXPECT_FALSE(hud.shown<ChatBar>());
  EXPECT_FALSE(hud.shown<GatherBar>());
  EXPECT_FALSE(hud.shown<BuffIconBread>());
  EXPECT_FALSE(hud.shown<CharViewTposeWrap>());
  EXPECT_FALSE(hud.shown<ChatScrollTrack>());
  EXPECT_FALSE(hud.shown<TooltipRoot>());
  EXPECT_FALSE(hud.shown<HeldItemVisual>());
  EXPECT_EQ(hud.text_of<ChatInputText>(), "Say something...");
  EXPECT_EQ(hud.text_of<CharViewTposeText>(), "T-Pose");
  EXPECT_EQ(hud.child_text(hud.one<TuningOpenButton>()), "Tune");
  EXPECT_EQ(hud.child_text(hud.one<AdminOpenButton>()), "Admin");
  // Plates, chat box and bar, two circle buttons, Tune, Admin, T-pose and the attack slot keep clicks from the world.
  EXPECT_EQ(hud.all_with<BlocksClicks>().size(), 10U);
  EXPECT_EQ(hud.all_with<CircleButton>().size(), 2U);
  const ui::Style& plate = *hud.world().get<ui::Style>(hud.one<TargetPlate>());
  EXPECT_FLOAT_EQ(plate.width.value, 242.0F / 1.3F) << "a size written N/1.3 covers N screen pixels";

  // Leaving must both restore the scale and remove the two root entities, not just hide them.
  hud.enter(AppState::Characters);
  EXPECT_FLOAT_EQ(hud.res<ui::UiScale>().value, 1.0F);
  EXPECT_TRUE(hud.all_with<HudRoot>().empty());
  EXPECT_TRUE(hud.all_with<WorldLabelLayer>().empty());

  // A second visit must build one overlay again. Roots left over from the first visit would make
  // the lookup below count two.
  hud.enter(AppState::Game);
  EXPECT_FLOAT_EQ(hud.res<ui::UiScale>().value, 1.3F);
  hud.one<HudRoot>();
  EXPECT_FALSE(hud.shown<ChatBar>());
}

// Dirties the state that the HUD keeps outside its nodes, leaves, and checks the values both right
// after leaving and after coming back.
TEST(HudPlugin, LeavingWithEverythingOpenStartsTheNextVisitClosed) {
  HudApp hud;
  auto& flags = hud.res<HudFlags>();
  flags.inventory = flags.player = flags.trade_chest = flags.admin = flags.tune = true;
  flags.vendor = "npc_1";
  flags.corpse = 4;
  flags.paused = true;
  flags.demolish_confirm = true;
  // The key is only queued as an event here; the following update lets the HUD read it.
  hud.enter_key(); // opens the chat
  hud.update();
  ASSERT_TRUE(hud.res<HudFlags>().chat_open);
  hud.res<ChatLog>().entries.push_back({"a", "b", 1});
  hud.res<ChatExtras>().entries.push_back({"[SERVER]", "c", 2});
  hud.res<CurrentTarget>() = CurrentTarget{TargetType::Mob, "7"};
  hud.res<AdminState>() = AdminState{3, 3};
  hud.res<HeldItem>() = HeldItem{ItemStack{"Log_01", 2, 20, "Material"}, HeldSource::Inventory, 0, 3};
  hud.res<CharView>().active = true;
  // This frame builds the pause menu from the flag. The check after it makes sure there is
  // something to remove, so the later emptiness check means something.
  hud.update();
  ASSERT_EQ(hud.all_with<PauseRoot>().size(), 1U);

  hud.enter(AppState::Characters);
  // The whole struct is compared with a fresh one, so flags not touched above are covered as well.
  EXPECT_EQ(hud.res<HudFlags>(), HudFlags{});
  EXPECT_TRUE(hud.res<ChatLog>().entries.empty());
  EXPECT_TRUE(hud.res<ChatExtras>().entries.empty());
  EXPECT_EQ(hud.res<CurrentTarget>().target_type, TargetType::None);
  EXPECT_TRUE(hud.res<CurrentTarget>().target_id.empty());
  EXPECT_EQ(hud.res<AdminState>().tab, 0);
  EXPECT_EQ(hud.res<AdminState>().built_tab, kAdminNothingBuilt);
  EXPECT_EQ(hud.res<HeldItem>().source, HeldSource::Nothing);
  EXPECT_FALSE(hud.res<CharView>().active);
  EXPECT_FALSE(hud.res<KeyboardCaptured>().value);
  EXPECT_FALSE(hud.res<TextFocus>().entity);
  EXPECT_TRUE(hud.all_with<PauseRoot>().empty());

  // Coming back shows that nothing is rebuilt from old values: a surviving pause flag would bring
  // back the menu, and surviving log entries would bring back chat lines.
  hud.enter(AppState::Game);
  hud.update();
  EXPECT_TRUE(hud.all_with<PauseRoot>().empty());
  EXPECT_FALSE(hud.shown<ChatBar>());
  EXPECT_TRUE(hud.all_with<ChatLine>().empty());
}

TEST(HudPlugin, IconPathsAreRequestedOnceEvenWhenTheFileIsMissing) {
  HudApp hud;
  const engine::Entity bread = hud.one<BuffIconBread>();
  // Spawned with an empty image and a path, so the handle found after the next frame was put there
  // by the HUD's icon loading.
  const engine::Entity missing = hud.world().spawn(ui::Style{}, ui::UiImage{}, IconPath{"textures/no_such_icon.png"});
  hud.update();
  const engine::AssetId bread_id = hud.world().get<ui::UiImage>(bread)->image.id();
  const engine::AssetId missing_id = hud.world().get<ui::UiImage>(missing)->image.id();
  // Handles are valid as soon as the load is requested, before it is known whether the file
  // exists.
  EXPECT_TRUE(bread_id.valid());
  EXPECT_TRUE(missing_id.valid());
  auto& assets = hud.res<engine::AssetServer>();
  // Loading runs apart from the frames, so the test waits for it to finish and then runs three
  // frames, which would give a repeated request the chance to show up as a changed id.
  assets.wait_idle(std::chrono::seconds(120));
  hud.update(3);
  EXPECT_EQ(assets.load_state(missing_id), engine::LoadState::Failed);
  EXPECT_EQ(hud.world().get<ui::UiImage>(missing)->image.id(), missing_id) << "a failed load is not requested again";
  EXPECT_EQ(assets.load_state(bread_id), engine::LoadState::Loaded);
}

TEST(ButtonFeedback, HoverLiftsTowardWhiteAndPressedDarkensKeepingAlpha) {
  // Hover moves each channel 22 percent of the way to 1: 0.25 + 0.75 * 0.22 = 0.415. Pressed
  // multiplies by 0.7: 0.25 * 0.7 = 0.175. Alpha stays 0.8 in both.
  const Color base = Color::srgb(0.25F, 0.28F, 0.30F, 0.8F);
  expect_srgb(hover_colour(base), 0.415F, 0.4384F, 0.454F, 0.8F, "hover");
  expect_srgb(pressed_colour(base), 0.175F, 0.196F, 0.21F, 0.8F, "pressed");
}

// A background equal to the base, or to its hover or pressed shade, counts as the feedback's own
// work and keeps the base. Any other colour was set from outside and becomes the new base, so
// `other` while hovered gives the hover shade of `other`.
TEST(ButtonFeedback, StepsTakeAnOutsideColourAsTheNewBase) {
  const Color base = theme::kHudButton;
  const Color other = theme::kHudSelected;
  struct Case {
    const char* what;
    ui::Interaction state;
    Color background;
    Color want_background;
    Color want_base;
  };
  const Case cases[] = {
      {"at rest", ui::Interaction::None, base, base, base},
      {"hover ends", ui::Interaction::None, hover_colour(base), base, base},
      {"press ends", ui::Interaction::None, pressed_colour(base), base, base},
      {"recoloured at rest", ui::Interaction::None, other, other, other},
      {"hovered", ui::Interaction::Hovered, base, hover_colour(base), base},
      {"pressed while hovered", ui::Interaction::Pressed, hover_colour(base), pressed_colour(base), base},
      {"recoloured while hovered", ui::Interaction::Hovered, other, hover_colour(other), other},
  };
  // Every case starts with `base` as the remembered colour; only the state and the current
  // background differ.
  for (const Case& c : cases) {
    const FxStep step = fx_step(c.state, c.background, base);
    EXPECT_EQ(step.background, c.want_background) << c.what;
    EXPECT_EQ(step.base, c.want_base) << c.what;
  }
}

// Follows one button through hover, press and recolouring in the running HUD, where the base has
// to survive from frame to frame.
TEST(ButtonFeedback, PlatesAndButtonsLightenOnHoverButWindowFramesDoNot) {
  HudApp hud;
  const engine::Entity tune = hud.one<TuningOpenButton>();
  const engine::Entity frame =
      hud.world().spawn(ui::Style{}, ui::Interaction::None, NoFx{}, ui::BackgroundColor{theme::kHudPanel});
  hud.update(); // the feedback takes each node's colour as its base
  const auto background = [&](engine::Entity e) { return hud.world().get<ui::BackgroundColor>(e)->color; };

  hud.hover(tune);
  hud.update();
  EXPECT_EQ(background(tune), hover_colour(theme::kHudButton));
  hud.set_interaction(tune, ui::Interaction::Pressed);
  hud.update();
  EXPECT_EQ(background(tune), pressed_colour(theme::kHudButton));
  // Back from pressed to hovered, so the recolouring below happens while a feedback shade is on
  // the button.
  hud.set_interaction(tune, ui::Interaction::Hovered);
  hud.update();

  // Another system recolours the hovered button: the new colour becomes its base and is lightened.
  hud.world().get_mut<ui::BackgroundColor>(tune)->color = theme::kHudSelected;
  hud.update();
  EXPECT_EQ(background(tune), hover_colour(theme::kHudSelected));
  // With the pointer gone the button must settle on the new colour. Returning to the old one would
  // undo the other system's change.
  hud.hover(std::nullopt);
  hud.update();
  EXPECT_EQ(background(tune), theme::kHudSelected);

  // The player plate is interactive too; a window frame keeps its colour.
  const engine::Entity plate = hud.world().get<engine::Parent>(hud.one<PlayerPlateText>())->get();
  // The plate is found as the parent of its text node and hovered through the real pointer path,
  // which works only if it is laid out and interactive.
  hud.hover(plate);
  hud.update();
  EXPECT_EQ(background(plate), hover_colour(theme::kHudPanel));
  // The frame has an interaction state like a button, but NoFx keeps the feedback off it, so its
  // colour must stay the same even after two frames pressed.
  hud.set_interaction(frame, ui::Interaction::Pressed);
  hud.update(2);
  EXPECT_EQ(background(frame), theme::kHudPanel);
}

} // namespace
} // namespace velkrin::client
