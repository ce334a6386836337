// The action bar: five square slots along the bottom edge; the first shows the main-hand weapon's icon and asks the
// server to auto-attack the current target when pressed.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/ui/components.hpp"
#include "net.hpp"
#include "state.hpp"

namespace velkrin::client {

struct ActionbarAttack {};
struct ActionbarIcon {};

inline constexpr std::size_t kActionbarSlots = 5;

// The bar under `parent` (the HUD root), its first icon loading the bare-fist image.
void spawn_actionbar(engine::ChildBuilder& parent, const engine::AssetServer& assets);

// When PlayerData changed: every icon shows the main-hand item's image, or the fist.
void actionbar_icon_system(engine::Res<PlayerData> player, engine::Res<engine::AssetServer> assets,
                           engine::Query<engine::Mut<engine::ui::UiImage>, engine::With<ActionbarIcon>> icons);

// A press of the first slot sends AutoAttack.
void actionbar_click_system(engine::Query<const engine::ui::Interaction&, engine::With<ActionbarAttack>,
                                          engine::Changed<engine::ui::Interaction>>
                                slots,
                            engine::ResMut<NetClient> net);

} // namespace velkrin::client
