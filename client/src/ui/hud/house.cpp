/*
 * Lets the player demolish an own house in two stages: a button for the selected house, then a
 * confirmation dialog. The ensure functions compare the wanted state with the entities that exist
 * and spawn or despawn the difference, while the two click systems change only flags and selection
 * or send the request. HudFlags::demolish_confirm links them: the button sets it, the dialog
 * appears while it is set, and either answer clears it. SelectedHouse names a tile, not a house,
 * so each use looks the house up again in the current snapshot.
 */
#include "ui/hud/house.hpp"

#include "theme.hpp"
#include "ui/hud/setup.hpp"
#include "world/world.hpp"

#include <fmt/format.h>

namespace velkrin::client {

namespace ui = engine::ui;
using ui::Val;

namespace {

constexpr std::string_view kDemolishBody = "You get back 40% of the materials\n(20x Log + 8x Stone). The deed is lost.";

// Maps only A to Z and leaves other bytes as they are, independent of the locale, so UTF-8 text is
// not damaged.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool pressed_now(ui::Interaction interaction) {
  return interaction == ui::Interaction::Pressed;
}

} // namespace

std::string_view house_kind_name(HouseKind kind) {
  switch (kind) {
  case HouseKind::House:
    return "House";
  case HouseKind::Chapel:
    return "Chapel";
  case HouseKind::Tavern:
    return "Tavern";
  }
  // Reached only by a value that is none of the enumerators, which the type does not rule out.
  return "House";
}

// Account names match regardless of ASCII case: "Bob" equals "bOB". Letters beyond ASCII must
// match byte for byte.
bool same_account(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) {
      return false;
    }
  }
  return true;
}

// The result points into the snapshot's list and is valid only while that list is unchanged, so
// callers use it at once and do not store it. Null means that no house stands on the tile.
const HouseSnapshot* house_at(const WorldSnapshot& snapshot, Tile tile) {
  for (const HouseSnapshot& house : snapshot.houses) {
    if (house.tx == tile.first && house.ty == tile.second) {
      return &house;
    }
  }
  return nullptr;
}

// Null covers three cases alike: nothing selected, no house on the tile, or a house of another
// account. The callers show or allow demolishing only for a non-null result.
const HouseSnapshot* owned_selected_house(const SelectedHouse& selected, const WorldSnapshot& snapshot,
                                          const Session& session) {
  if (!selected.tile) {
    return nullptr;
  }
  const HouseSnapshot* house = house_at(snapshot, *selected.tile);
  return house != nullptr && same_account(house->owner, session.account) ? house : nullptr;
}

std::string demolish_title(const SelectedHouse& selected, const WorldSnapshot& snapshot) {
  // Stays in place when nothing is selected or the house is gone, so the title still reads as a
  // sentence. A chapel gives "Demolish this chapel?".
  std::string kind = "house";
  if (selected.tile) {
    if (const HouseSnapshot* house = house_at(snapshot, *selected.tile)) {
      kind = house_kind_name(house->kind);
      for (char& c : kind) {
        c = ascii_lower(c);
      }
    }
  }
  return fmt::format("Demolish this {}?", kind);
}

void ensure_house_panel(engine::Commands cmd, engine::Res<WorldState> world, engine::Res<Session> session,
                        engine::ResMut<SelectedHouse> selected,
                        engine::Query<engine::Entity, engine::With<HousePanel>> panels) {
  // Comes before the ownership lookup, so a tile whose house has vanished is dropped from the
  // selection and a house built there later is not selected by itself.
  if (selected.get().tile && house_at(world->snapshot, *selected.get().tile) == nullptr) {
    selected->tile.reset(); // demolished, or never there
  }
  const HouseSnapshot* owned = owned_selected_house(selected.get(), world->snapshot, *session);
  // The panel entity itself is the record of whether the panel is shown, so the function can run
  // every frame without spawning a second one.
  const bool exists = !panels.is_empty();
  if (owned != nullptr && !exists) {
    // Left at 50% puts the panel's edge on the centre line; the margin of -85, half the button's
    // 170 px, then centres it. Both numbers must change together.
    ui::Style root{
        .position = ui::PositionType::Absolute,
        .left = Val::percent(50),
        .bottom = Val::px(96),
        .margin = ui::UiRect{Val::px(-85), Val::px(0), Val::px(0), Val::px(0)},
    };
    const std::string label = fmt::format("Demolish {}", house_kind_name(owned->kind));
    cmd.spawn(HousePanel{}, GameEntity{}, root).with_children([&](engine::ChildBuilder& b) {
      ui::Style button{
          .width = Val::px(170),
          .height = Val::px(38),
          .justify_content = ui::JustifyContent::Center,
          .align_items = ui::AlignItems::Center,
          .border = ui::UiRect::all(Val::px(1)),
      };
      b.spawn(DemolishButton{}, BlocksClicks{}, ui::Interaction::None, button, ui::BackgroundColor{theme::kHudButton},
              ui::BorderColor::all(theme::kHudBorder), ui::BorderRadius::all(theme::kModalCornerRadius))
          .with_children(
              [&](engine::ChildBuilder& bb) { spawn_text(bb, label, 15, theme::hud_text(theme::kTextValue)); });
    });
  } else if (owned == nullptr && exists) {
    for (const engine::Entity panel : panels) {
      cmd.entity(panel).despawn();
    }
  }
}

void house_panel_system(
    engine::Query<const ui::Interaction&, engine::With<DemolishButton>, engine::Changed<ui::Interaction>> buttons,
    engine::Res<SelectedHouse> selected, engine::Res<WorldState> world, engine::Res<Session> session,
    engine::ResMut<HudFlags> flags) {
  for (const ui::Interaction interaction : buttons) {
    // Ownership is checked again at the press, since the snapshot may have changed after the
    // button was spawned. A press only opens the dialog; nothing is sent yet.
    if (pressed_now(interaction) && owned_selected_house(*selected, world->snapshot, *session) != nullptr) {
      flags->demolish_confirm = true;
    }
  }
}

void ensure_demolish_confirm(engine::Commands cmd, engine::Res<HudFlags> flags, engine::Res<SelectedHouse> selected,
                             engine::Res<WorldState> world,
                             engine::Query<engine::Entity, engine::With<DemolishConfirmRoot>> roots) {
  const bool exists = !roots.is_empty();
  if (flags->demolish_confirm && !exists) {
    // Built once, when the dialog opens. The root also stores the selected tile of that moment,
    // which demolish_confirm_system later compares with the selection.
    const std::string title = demolish_title(*selected, world->snapshot);
    // The dimmed area is a click blocker too, so a click beside the buttons cannot select another house.
    cmd.spawn(DemolishConfirmRoot{selected.get().tile}, GameEntity{}, BlocksClicks{}, NoFx{}, ui::Interaction::None,
              modal_root_style(), ui::BackgroundColor{engine::Color::srgb(0, 0, 0, 0.6F)})
        .with_children([&](engine::ChildBuilder& b) {
          spawn_text(b, title, 24, theme::hud_text(theme::kTextValue));
          spawn_text(b, kDemolishBody, 14, theme::hud_text(0.75F));
          spawn_modal_button(b, "Demolish", {220, 40}, 16).insert(DemolishAction::Confirm, BlocksClicks{});
          spawn_modal_button(b, "Cancel", {220, 40}, 16).insert(DemolishAction::Cancel, BlocksClicks{});
        });
  } else if (!flags->demolish_confirm && exists) {
    for (const engine::Entity root : roots) {
      cmd.entity(root).despawn();
    }
  }
}

void demolish_confirm_system(
    engine::Query<const ui::Interaction&, const DemolishAction&, engine::Changed<ui::Interaction>> buttons,
    engine::Query<const DemolishConfirmRoot&> roots, engine::Res<WorldState> world, engine::ResMut<HudFlags> flags,
    engine::ResMut<SelectedHouse> selected, engine::ResMut<NetClient> net) {
  // Stays null when there is no dialog or it was opened without a selected tile, and then no
  // request can be sent.
  const Tile* opened_for = nullptr;
  for (const DemolishConfirmRoot& root : roots) {
    opened_for = root.tile ? &*root.tile : nullptr;
  }
  for (auto [interaction, action] : buttons) {
    if (!pressed_now(interaction)) {
      continue;
    }
    // Cancelling keeps the selection, so the house panel stays and the dialog can be opened again.
    if (action == DemolishAction::Cancel) {
      flags->demolish_confirm = false;
      continue;
    }
    // Only the house the dialog was opened for, while it still stands and is still the selection.
    if (opened_for != nullptr && selected.get().tile == *opened_for &&
        house_at(world->snapshot, *opened_for) != nullptr) {
      net->send(client_msg::DemolishHouse{opened_for->first, opened_for->second});
    }
    // Confirming ends the dialog and drops the selection whether or not a request went out.
    // Without a selection, ensure_house_panel removes the button too.
    flags->demolish_confirm = false;
    selected->tile.reset();
  }
}

} // namespace velkrin::client
