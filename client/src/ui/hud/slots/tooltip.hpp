// What follows the pointer over the HUD: the tooltip panel describing the hovered node (an item's text, longer
// while Tab is held) and the icon of the item held on the cursor.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/input/input.hpp"
#include "engine/ui/components.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/window/window_plugin.hpp"
#include "ui/hud/setup.hpp"
#include "ui/hud/slots/slots.hpp"

#include <optional>
#include <string>

namespace velkrin::client {

// The tooltip of a node: an item's text (detailed or not) with its extra line, else the fixed text; none for an item
// the catalogue does not know.
[[nodiscard]] std::optional<std::string> tooltip_for(const TooltipText* text, const TooltipItem* item, bool detailed);

// Where a tooltip panel of `panel` size goes for the pointer at `pointer`, all in UI pixels in a window of `window`
// size: 14 px right of and below the pointer where it fits, else on the pointer's other side, else against the window's
// far edge (and never past its near one).
[[nodiscard]] glm::vec2 tooltip_corner(glm::vec2 pointer, glm::vec2 panel, glm::vec2 window);

void tooltip_system(engine::Query<const engine::ui::Interaction&, const TooltipText*, const TooltipItem*> sources,
                    engine::Query<engine::Mut<engine::ui::Style>, engine::With<TooltipRoot>> roots,
                    engine::Query<engine::Mut<engine::ui::Text>, engine::With<TooltipBox>> boxes,
                    std::optional<engine::Res<engine::PrimaryWindow>> window,
                    std::optional<engine::Res<engine::CursorPosition>> cursor, engine::Res<HeldItem> held,
                    std::optional<engine::Res<engine::ButtonInput<engine::KeyCode>>> keys,
                    std::optional<engine::Res<engine::ui::UiContext>> ui_context);

void held_item_follow(engine::Query<engine::Mut<engine::ui::Style>, engine::With<HeldItemVisual>> icons,
                      std::optional<engine::Res<engine::PrimaryWindow>> window,
                      std::optional<engine::Res<engine::CursorPosition>> cursor);

// The last item name an icon was loaded for.
struct HeldIconMemory {
  std::optional<std::string> name;
};

void held_item_visual(
    engine::Res<HeldItem> held, engine::Res<engine::AssetServer> assets,
    engine::Query<engine::Mut<engine::ui::Style>, engine::Mut<engine::ui::UiImage>, engine::With<HeldItemVisual>> icons,
    engine::Local<HeldIconMemory> memory);

} // namespace velkrin::client
