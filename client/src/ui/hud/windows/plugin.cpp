// Registration of the game windows' systems in the HUD plugin.
#include "ui/hud/doll.hpp"
#include "ui/hud/slots/click.hpp"
#include "ui/hud/slots/tooltip.hpp"
#include "ui/hud/windows/vendor.hpp"
#include "ui/hud/windows/windows.hpp"
#include "world/assets.hpp"

namespace velkrin::client {

// Adds two groups of systems to Update. A new window system has to join one of them, or repeat
// both run_if and in_set, to be held to the Game state and to the NetSets::Readers set like the
// rest.
void add_hud_windows(engine::App& app) {
  // A lambda, so that each group gets a condition of its own from a separate call.
  const auto in_game = [] { return engine::in_state(AppState::Game); };
  app.add_systems(engine::Update, engine::systems(engine::sys<ensure_windows>, engine::sys<slot_click_system>,
                                                  engine::sys<mouse_click_system>, engine::sys<held_drop_system>,
                                                  engine::sys<vendor_tab_system>, engine::sys<tooltip_system>,
                                                  engine::sys<held_item_follow>, engine::sys<held_item_visual>,
                                                  engine::sys<window_drag_system>, engine::sys<window_close_system>)
                                      .run_if(in_game())
                                      .in_set(NetSets::Readers));
  // The four paperdoll systems form their own group and need the same two settings again, since
  // those on the group above do not carry over.
  app.add_systems(engine::Update,
                  engine::systems(engine::sys<paperdoll_stage_system>, engine::sys<paperdoll_equip_system>,
                                  engine::sys<paperdoll_image_system>, engine::sys<paperdoll_drag_system>)
                      .run_if(in_game())
                      .in_set(NetSets::Readers));
}

} // namespace velkrin::client
