// Building and tearing down the in-game overlay, loading the images it names by path, and the hover and pressed
// colours of every interactive HUD node.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/gfx/color.hpp"
#include "engine/ui/components.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/tuning/tuning.hpp"
#include "ui/hud/window_state.hpp"
#include "ui/widgets.hpp"
#include "world/camera.hpp"
#include "world/input.hpp"

#include <glm/vec2.hpp>
#include <string>
#include <string_view>

namespace velkrin::client {

struct WorldLabels;
struct ChatLog;
struct ChatExtras;

// A size of n screen pixels in the HUD's scaled UI pixels.
constexpr float screen_px(float n) {
  return n / kHudScale;
}

// The fixed tooltip text of a node.
struct TooltipText {
  std::string text;
};
// The tooltip panel and its text.
struct TooltipRoot {};
struct TooltipBox {};
// The icon that follows the pointer while an item is held.
struct HeldItemVisual {};
// The top-right buttons that open the developer windows.
struct TuningOpenButton {};
struct AdminOpenButton {};

// The style of a full-screen overlay: absolute, 100% x 100%, children in a column centred both ways, 10 px apart.
[[nodiscard]] engine::ui::Style modal_root_style();
// A button of a modal overlay: the given size, corner radius 6, the HUD's button colour, a centred label of the given
// font size. The caller adds its action and, where it keeps clicks from the world, BlocksClicks.
engine::EntityCommands spawn_modal_button(engine::ChildBuilder& parent, std::string_view label, glm::vec2 size,
                                          float font_size);

// ---- button feedback

// Red, green and blue of `base` (taken as sRGB) moved 22% toward white; alpha unchanged.
[[nodiscard]] engine::Color hover_colour(const engine::Color& base);
// Red, green and blue of `base` (taken as sRGB) times 0.7; alpha unchanged.
[[nodiscard]] engine::Color pressed_colour(const engine::Color& base);

// One frame of feedback for one node: the background to show and the base to keep. Colours are compared exactly,
// so a colour another system wrote becomes the node's new base.
struct FxStep {
  engine::Color background;
  engine::Color base;
};
[[nodiscard]] FxStep fx_step(engine::ui::Interaction interaction, const engine::Color& background,
                             const engine::Color& base);

// ---- systems

// Enter Game: UI scale 1.3 and the whole overlay under two top-level nodes.
void setup_hud(engine::Commands cmd, engine::ResMut<engine::ui::UiScale> scale,
               engine::Res<engine::AssetServer> assets);

// Leave Game: UI scale 1.0 and the HUD's state reset (the nodes go with the game scene). The chat is left to
// clear_chat_unless_visiting_settings.
void teardown_hud(engine::ResMut<engine::ui::UiScale> scale, engine::ResMut<CharView> charview,
                  engine::ResMut<HudFlags> flags, engine::ResMut<AdminState> admin, engine::ResMut<HeldItem> held,
                  engine::ResMut<WorldLabels> labels, engine::ResMut<CurrentTarget> target,
                  engine::ResMut<KeyboardCaptured> captured, engine::ResMut<TextFocus> focus);

// Leaving the game or the settings screen: the chat goes unless the player only steps between the two (the settings
// opened from the pause menu), since the private lines kept here come back with no snapshot.
void clear_chat_unless_visiting_settings(engine::Res<engine::StateChange<AppState>> change,
                                         engine::ResMut<ChatLog> chat_log, engine::ResMut<ChatExtras> chat_extras);

// Every frame: image nodes that still show their placeholder start loading their IconPath, once.
void apply_icon_paths(engine::Res<engine::AssetServer> assets,
                      engine::Query<const IconPath&, engine::Mut<engine::ui::UiImage>> icons);

// Every frame: hover and pressed colours on every interactive node with a background that is not marked NoFx.
void hud_fx_system(engine::Commands cmd,
                   engine::Query<engine::Entity, const engine::ui::Interaction&,
                                 engine::Mut<engine::ui::BackgroundColor>, BtnFx*, engine::Without<NoFx>>
                       nodes);

} // namespace velkrin::client
