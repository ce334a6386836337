// The movable game windows: one frame for every window (title bar that drags it, "x" that closes it, a content
// node that a builder fills), the system that opens, closes and rebuilds the six container windows from the HUD
// flags and the data they show, dragging with remembered positions, and the close buttons.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/input/input.hpp"
#include "engine/ui/components.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/window/window_plugin.hpp"
#include "state.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/window_state.hpp"
#include "world/entities.hpp"

#include <cstdint>
#include <glm/vec2.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velkrin::client {

// Title (the vendor and corpse windows put a name in place of theirs when the snapshot has one), width and
// default position in UI pixels.
struct WindowSpec {
  std::string_view title;
  float width = 0.0F;
  float left = 0.0F;
  float top = 0.0F;
};
[[nodiscard]] WindowSpec window_spec(WindowKind kind);

// On the frame node.
struct GameWindow {
  WindowKind kind = WindowKind::Inventory;
  engine::Entity content; // the node builders fill
};

// On the title bar: the frame it moves.
struct DragHandle {
  engine::Entity frame;
};

// On the "x" of a window.
struct WindowCloseButton {
  WindowKind kind = WindowKind::Inventory;
};

// Registers the game windows' per-frame systems (windows, slots, tooltips, paperdoll) for the Game state; the HUD
// plugin calls it and creates their resources.
void add_hud_windows(engine::App& app);

// The frame, its title bar (title and close button) and an empty content node; returns the frame. Callers pass
// the remembered or default position.
engine::Entity spawn_window(engine::Commands& cmd, WindowKind kind, std::string_view title, float width, float left,
                            float top);

// The pointer in HUD pixels (physical position / scale factor / the HUD scale), or none when there is no window or the
// pointer is outside it.
[[nodiscard]] std::optional<glm::vec2> hud_pointer(const engine::PrimaryWindow& window,
                                                   const engine::CursorPosition& cursor);
// The same in logical window pixels (no HUD scale).
[[nodiscard]] std::optional<glm::vec2> logical_pointer(const engine::PrimaryWindow& window,
                                                       const engine::CursorPosition& cursor);

// Closes the vendor, trade chest, corpse and house chest windows whose object is out of reach (strictly farther
// than its limit) or gone, as the distance rules say. Returns whether a flag was cleared.
bool auto_close_windows(HudFlags& flags, const WorldSnapshot& snapshot, std::optional<glm::vec2> player);

// The per-system memory of ensure_windows.
struct WindowMemory {
  std::optional<std::pair<std::int32_t, std::int32_t>> player_health; // (health, maximum) last seen
  std::uint64_t trade_chest = 0;                                      // the trade chest signature last seen
};

using EntityPositions = engine::Query<const EntityId&, const RenderTarget&>;

// Opens, closes and rebuilds the six container windows from the HUD flags and their data.
void ensure_windows(engine::Commands cmd, engine::ResMut<HudFlags> flags, engine::ResMut<PlayerData> player,
                    engine::Res<WorldState> world, engine::ResMut<VendorUi> vendor_ui, engine::Res<VendorShop> shop,
                    engine::Res<CorpseLootState> corpse, engine::Res<HouseChestState> house_chest,
                    engine::Res<Session> session, engine::Res<WindowPositions> positions,
                    engine::Res<engine::AssetServer> assets,
                    std::optional<engine::Res<engine::ui::UiContext>> ui_context,
                    engine::Query<engine::Entity, const GameWindow&> frames,
                    engine::Query<const engine::Children&> children, EntityPositions entities,
                    engine::Local<WindowMemory> memory);

// Moves the frame whose title bar is pressed with the pointer and remembers where it went.
void window_drag_system(engine::Query<const DragHandle&, const engine::ui::Interaction&> handles,
                        engine::Query<const GameWindow&, engine::Mut<engine::ui::Style>> frames,
                        std::optional<engine::Res<engine::PrimaryWindow>> window,
                        std::optional<engine::Res<engine::CursorPosition>> cursor,
                        std::optional<engine::Res<engine::ButtonInput<engine::MouseButton>>> buttons,
                        engine::ResMut<Dragging> dragging, engine::ResMut<WindowPositions> positions);

// A press on a window's "x" clears the flag that keeps it open.
void window_close_system(
    engine::Query<const engine::ui::Interaction&, const WindowCloseButton&, engine::Changed<engine::ui::Interaction>>
        buttons,
    engine::ResMut<HudFlags> flags);

// Clears the HUD flag that keeps a window of this kind open.
void close_window_flag(HudFlags& flags, WindowKind kind);

} // namespace velkrin::client
