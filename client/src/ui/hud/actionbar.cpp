/*
 * Spawns a row of slots and then keeps its first slot current through two systems. The marker
 * components set at spawn are the link: the icon system finds the image node by ActionbarIcon and
 * swaps in the equipped weapon's picture, and the click system finds the button by ActionbarAttack
 * and turns a press into a network message. Neither system keeps state of its own between frames.
 */
#include "ui/hud/actionbar.hpp"

#include "equipment/combat.hpp"
#include "theme.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/setup.hpp"

namespace velkrin::client {

namespace ui = engine::ui;
using ui::Val;

namespace {

constexpr std::string_view kFist = "Fist01";

} // namespace

void spawn_actionbar(engine::ChildBuilder& parent, const engine::AssetServer& assets) {
  // Zero left and right stretch the row over the parent's width, so centring places the slots:
  // five of 40 px and four gaps of 6 px take 224 px in the middle.
  ui::Style row{
      .position = ui::PositionType::Absolute,
      .left = Val::px(0),
      .right = Val::px(0),
      .bottom = Val::px(6),
      .justify_content = ui::JustifyContent::Center,
      .align_items = ui::AlignItems::Center,
      .column_gap = Val::px(6),
  };
  ui::Style slot{
      .width = Val::px(40),
      .height = Val::px(40),
      .justify_content = ui::JustifyContent::Center,
      .align_items = ui::AlignItems::Center,
      .border = ui::UiRect::all(Val::px(1)),
  };
  parent.spawn(row).with_children([&](engine::ChildBuilder& b) {
    for (std::size_t i = 0; i < kActionbarSlots; ++i) {
      engine::EntityCommands cell =
          b.spawn(slot, ui::BackgroundColor{theme::kHudSlot}, ui::BorderColor::all(theme::kHudBorder));
      if (i != 0) {
        continue; // the other slots are empty frames that clicks pass through
      }
      cell.insert(ActionbarAttack{}, BlocksClicks{}, ui::Interaction::None, TooltipText{"Auto Attack  [1]"});
      cell.with_children([&](engine::ChildBuilder& c) {
        c.spawn(ActionbarIcon{}, ui::Style{.width = Val::px(30), .height = Val::px(30)},
                ui::UiImage{.image = assets.load<engine::Image>(item_icon_path(kFist))});
      });
    }
  });
}

void actionbar_icon_system(engine::Res<PlayerData> player, engine::Res<engine::AssetServer> assets,
                           engine::Query<engine::Mut<ui::UiImage>, engine::With<ActionbarIcon>> icons) {
  // Filled by the first icon that needs it, so idle frames build no path and request no asset, and
  // several icons share one handle.
  std::optional<engine::Handle<engine::Image>> image;
  for (engine::Mut<ui::UiImage> icon : icons) {
    // A bar built afresh on re-entering the game follows the equipment even when no new PlayerData came since.
    if (!player.is_changed() && !icon.is_added()) {
      continue;
    }
    if (!image) {
      image = assets->load<engine::Image>(item_icon_path(main_hand_weapon_image(player->equipment)));
    }
    // The write is skipped when the handle is already right, so equipment that arrives again
    // unchanged leaves the component alone.
    if (icon.get().image != *image) {
      icon->image = *image;
    }
  }
}

void actionbar_click_system(
    engine::Query<const ui::Interaction&, engine::With<ActionbarAttack>, engine::Changed<ui::Interaction>> slots,
    engine::ResMut<NetClient> net) {
  for (const ui::Interaction interaction : slots) {
    if (interaction == ui::Interaction::Pressed) {
      net->send(client_msg::AutoAttack{});
    }
  }
}

} // namespace velkrin::client
