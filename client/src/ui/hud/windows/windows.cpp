/*
 * Spawns the movable window frames, works out where the pointer is, and decides when a window
 * closes or moves. Open windows are tied to HudFlags: the close button and the distance check only
 * clear a flag, and no entity is despawned here. A drag lives across frames in the Dragging
 * resource, begun by a press on a title bar and carried on while the left button is down. Each
 * move also writes the position to WindowPositions under the window's kind, so a later spawn can
 * be given the same spot.
 */
#include "ui/hud/windows/windows.hpp"

#include "theme.hpp"
#include "ui/hud/slots/contents.hpp"
#include "ui/hud/windows/corpse.hpp"
#include "ui/hud/windows/vendor.hpp"
#include "world/world.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace velkrin::client {

namespace ui = engine::ui;

namespace {

// The limits are in the units of the snapshot's positions and are compared with a straight-line
// distance, so each one describes a circle and not a square of tiles.
constexpr float kVendorCloseReach = 10.0F;
constexpr float kTradeChestCloseReach = 6.0F;
constexpr float kCorpseCloseReach = 6.0F;
constexpr float kHouseChestCloseReach = 10.0F;
// The trade chest has a fixed place, while the vendor, corpse and house chest are looked up in the
// snapshot; it therefore needs no test for a missing object.
constexpr glm::vec2 kTradeChestSpot{162.5F, 502.5F};

// Strictly farther than the limit on the ground plane; exactly the limit is still in reach.
bool beyond(glm::vec2 a, glm::vec2 b, float limit) {
  const glm::vec2 d = a - b;
  // A player at (162.5, 508.5) is exactly 6 from the trade chest spot and still in reach; at
  // (162.5, 509) the distance is 6.5 and the chest closes.
  return std::sqrt(d.x * d.x + d.y * d.y) > limit;
}

// Lengths in other units have no pixel value at hand and count as 0. Frames from spawn_window have
// left and top in pixels, so a drag starts from their true corner.
float pixels_or_zero(const ui::Val& v) {
  return v.unit == ui::Unit::Px ? v.value : 0.0F;
}

} // namespace

WindowSpec window_spec(WindowKind kind) {
  switch (kind) {
  case WindowKind::Inventory:
    return {"Inventory", 260.0F, 60.0F, 60.0F};
  case WindowKind::Player:
    return {"Player", 340.0F, 320.0F, 60.0F};
  case WindowKind::Vendor:
    return {"Vendor", 300.0F, 620.0F, 60.0F};
  case WindowKind::Admin:
    return {"Admin", 320.0F, 320.0F, 160.0F};
  case WindowKind::TradeChest:
    return {"Trade Chest", 300.0F, 620.0F, 330.0F};
  case WindowKind::Corpse:
    return {"Corpse", 300.0F, 900.0F, 330.0F};
  case WindowKind::HouseChest:
    return {"House Chest", 300.0F, 900.0F, 60.0F};
  case WindowKind::Tune:
    return {"Tune", 300.0F, 960.0F, 160.0F};
  }
  // Reached only with a value outside the listed kinds; it gives an untitled window at the top
  // left corner.
  return {"", 300.0F, 0.0F, 0.0F};
}

engine::Entity spawn_window(engine::Commands& cmd, WindowKind kind, std::string_view title, float width, float left,
                            float top) {
  ui::Style content_style;
  content_style.padding = ui::UiRect::all(ui::Val::px(10.0F));
  content_style.flex_direction = ui::FlexDirection::Column;
  content_style.row_gap = ui::Val::px(6.0F);
  // The content node is spawned before the frame because the frame's GameWindow stores its entity.
  const engine::Entity content = cmd.spawn(content_style).id();

  ui::Style frame_style;
  frame_style.position = ui::PositionType::Absolute;
  frame_style.left = ui::Val::px(left);
  frame_style.top = ui::Val::px(top);
  frame_style.width = ui::Val::px(width);
  frame_style.border = ui::UiRect::all(ui::Val::px(2.0F));
  frame_style.flex_direction = ui::FlexDirection::Column;
  engine::EntityCommands frame =
      cmd.spawn(frame_style, ui::BackgroundColor{theme::kHudPanel}, ui::BorderColor::all(theme::kHudBorder),
                GameWindow{kind, content}, GameEntity{}, BlocksClicks{}, NoFx{}, ui::Interaction::None);

  ui::Style bar;
  bar.width = ui::Val::percent(100.0F);
  bar.height = ui::Val::px(28.0F);
  bar.padding = ui::UiRect::px(8.0F, 8.0F, 0.0F, 0.0F);
  bar.flex_direction = ui::FlexDirection::Row;
  bar.align_items = ui::AlignItems::Center;
  bar.justify_content = ui::JustifyContent::SpaceBetween;
  // The bar comes after the frame since its DragHandle needs the frame's id.
  engine::EntityCommands title_bar =
      cmd.spawn(bar, ui::BackgroundColor{theme::kHudButton}, ui::Interaction::None, DragHandle{frame.id()});
  title_bar.with_children([&](engine::ChildBuilder& b) {
    b.spawn(ui::Style{}, ui::Text{std::string(title), 14.0F, theme::hud_text(1.0F), std::nullopt});
    ui::Style close;
    close.width = ui::Val::px(18.0F);
    close.height = ui::Val::px(18.0F);
    close.justify_content = ui::JustifyContent::Center;
    close.align_items = ui::AlignItems::Center;
    b.spawn(close, ui::Interaction::None, WindowCloseButton{kind}).with_children([](engine::ChildBuilder& x) {
      x.spawn(ui::Style{}, ui::Text{"x", 14.0F, theme::hud_text(0.6F), std::nullopt});
    });
  });
  // Child order is layout order in the frame's column, so the bar must be added before the content
  // to sit on top.
  frame.add_child(title_bar.id());
  frame.add_child(content);
  return frame.id();
}

std::optional<glm::vec2> logical_pointer(const engine::PrimaryWindow& window, const engine::CursorPosition& cursor) {
  if (!cursor.position) {
    return std::nullopt;
  }
  const glm::vec2 p = *cursor.position;
  const glm::vec2 size(window.physical_size);
  // The upper bounds are exclusive: in a window 800 pixels wide, x = 799.5 is inside and x = 800
  // is not. Both sides are physical pixels here, so the test has to come before the division by
  // the scale.
  if (p.x < 0.0F || p.y < 0.0F || p.x >= size.x || p.y >= size.y) {
    return std::nullopt;
  }
  // A scale factor of zero or less cannot be divided by sensibly, so 1 stands in and logical
  // pixels equal physical ones.
  const float scale = window.scale_factor > 0.0F ? window.scale_factor : 1.0F;
  return p / scale;
}

std::optional<glm::vec2> hud_pointer(const engine::PrimaryWindow& window, const engine::CursorPosition& cursor) {
  const std::optional<glm::vec2> p = logical_pointer(window, cursor);
  if (!p) {
    return std::nullopt;
  }
  return *p / kHudScale;
}

// An unknown player position is treated differently per window: the vendor and a corpse still in
// the snapshot stay open, while the trade chest and the house chest close. The checks are
// independent, so one call can clear several flags.
bool auto_close_windows(HudFlags& flags, const WorldSnapshot& snapshot, std::optional<glm::vec2> player) {
  bool changed = false;
  if (flags.vendor && player) {
    if (auto npc = snapshot.npcs.find(*flags.vendor); npc != snapshot.npcs.end()) {
      if (beyond(*player, {npc->second.position.x, npc->second.position.y}, kVendorCloseReach)) {
        flags.vendor.reset();
        changed = true;
      }
    }
  }
  if (flags.trade_chest && (!player || beyond(*player, kTradeChestSpot, kTradeChestCloseReach))) {
    flags.trade_chest = false;
    changed = true;
  }
  if (flags.corpse) {
    const auto corpse = snapshot.corpses.find(*flags.corpse);
    const bool missing = corpse == snapshot.corpses.end();
    // The missing test must come first: corpse is then the end iterator, and the short circuit
    // keeps the distance test from dereferencing it.
    if (missing ||
        (player && beyond(*player, {corpse->second.position.x, corpse->second.position.y}, kCorpseCloseReach))) {
      flags.corpse.reset();
      changed = true;
    }
  }
  if (flags.house_chest) {
    // The tile pair both identifies the house and serves as the point the distance is measured to.
    const auto [tx, ty] = *flags.house_chest;
    // Named copies: lambdas capturing structured bindings do not parse in clang 14 (the lint's clang-tidy).
    const bool standing = std::any_of(snapshot.houses.begin(), snapshot.houses.end(),
                                      [x = tx, y = ty](const HouseSnapshot& h) { return h.tx == x && h.ty == y; });
    if (!standing || !player ||
        beyond(*player, {static_cast<float>(tx), static_cast<float>(ty)}, kHouseChestCloseReach)) {
      flags.house_chest.reset();
      changed = true;
    }
  }
  return changed;
}

void close_window_flag(HudFlags& flags, WindowKind kind) {
  switch (kind) {
  case WindowKind::Inventory:
    flags.inventory = false;
    break;
  case WindowKind::Player:
    flags.player = false;
    break;
  case WindowKind::Vendor:
    flags.vendor.reset();
    break;
  case WindowKind::Admin:
    flags.admin = false;
    break;
  case WindowKind::TradeChest:
    flags.trade_chest = false;
    break;
  case WindowKind::Corpse:
    flags.corpse.reset();
    break;
  case WindowKind::HouseChest:
    flags.house_chest.reset();
    break;
  case WindowKind::Tune:
    flags.tune = false;
    break;
  }
}

void window_close_system(
    engine::Query<const engine::ui::Interaction&, const WindowCloseButton&, engine::Changed<engine::ui::Interaction>>
        buttons,
    engine::ResMut<HudFlags> flags) {
  // The Changed filter yields a button only when its interaction changed, so holding the press
  // does not clear the flag again each frame.
  for (auto [interaction, button] : buttons) {
    if (interaction == ui::Interaction::Pressed) {
      close_window_flag(*flags, button.kind);
    }
  }
}

void window_drag_system(engine::Query<const DragHandle&, const engine::ui::Interaction&> handles,
                        engine::Query<const GameWindow&, engine::Mut<engine::ui::Style>> frames,
                        std::optional<engine::Res<engine::PrimaryWindow>> window,
                        std::optional<engine::Res<engine::CursorPosition>> cursor,
                        std::optional<engine::Res<engine::ButtonInput<engine::MouseButton>>> buttons,
                        engine::ResMut<Dragging> dragging, engine::ResMut<WindowPositions> positions) {
  if (!window || !cursor) {
    return;
  }
  const std::optional<glm::vec2> pointer = hud_pointer(**window, **cursor);
  // A pointer outside the window suspends the whole system, release included: an active drag stays
  // active and goes on or ends once the pointer is back inside.
  if (!pointer) {
    return;
  }
  if (dragging.get().active) {
    const auto [dragged, grab] = *dragging.get().active;
    // Missing mouse button input counts as a release and ends the drag.
    if (buttons && (*buttons)->pressed(engine::MouseButton::Left)) {
      if (auto frame = frames.get(dragged)) {
        auto& [game_window, style] = *frame;
        const glm::vec2 at = *pointer - glm::vec2(grab.first, grab.second);
        style->left = ui::Val::px(at.x);
        style->top = ui::Val::px(at.y);
        positions->by_kind[game_window.kind] = {at.x, at.y};
      }
    } else {
      dragging->active.reset();
    }
    // A frame that continues or ends a drag never starts another, so only one window moves at a
    // time.
    return;
  }
  for (auto [handle, interaction] : handles) {
    if (interaction != ui::Interaction::Pressed) {
      continue;
    }
    if (auto frame = frames.get(handle.frame)) {
      const ui::Style& style = std::get<1>(*frame).get();
      // The grab is the pointer's offset from the frame's corner, which keeps the window from
      // jumping to the pointer. With the frame at (60, 60) and a press at (100, 70) it is (40,
      // 10); moving the pointer to (150, 90) then puts the frame at (110, 80).
      const glm::vec2 grab = *pointer - glm::vec2(pixels_or_zero(style.left), pixels_or_zero(style.top));
      dragging->active = std::pair(handle.frame, std::pair(grab.x, grab.y));
    }
  }
}

} // namespace velkrin::client
