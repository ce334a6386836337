/*
 * Wires the HUD into the app in one pass: build creates the shared resources, hooks setup and
 * teardown to entering and leaving Game, then registers the per-frame systems. Those systems do
 * not call each other; they pass state through resources such as HudFlags, which one system writes
 * and another reads. Each Update system registered here is gated on Game and placed in
 * NetSets::Readers. An explicit order is given where a system needs what another produced in the
 * same frame, as input does with picking.
 */
#include "ui/hud/hud.hpp"

#include "ui/hud/actionbar.hpp"
#include "ui/hud/chat.hpp"
#include "ui/hud/house.hpp"
#include "ui/hud/keys.hpp"
#include "ui/hud/pause.hpp"
#include "ui/hud/plates.hpp"
#include "ui/hud/setup.hpp"
#include "ui/hud/tuning/admin.hpp"
#include "ui/hud/tuning/tuning.hpp"
#include "ui/hud/window_state.hpp"
#include "ui/hud/windows/windows.hpp"
#include "ui/widgets.hpp"
#include "world/camera.hpp"
#include "world/input.hpp"

namespace velkrin::client {

void HudPlugin::build(engine::App& app) const {
  // The systems below take many of these as parameters, so they are created before anything is
  // registered. This happens once per app and not on each entry to Game, so a value left over from
  // one stay is still there in the next unless some system resets it.
  app.init_resource<HeldItem>();
  app.init_resource<VendorUi>();
  app.init_resource<UiHovered>();
  app.init_resource<ChatLog>();
  app.init_resource<ChatExtras>();
  app.init_resource<ChatPinned>();
  app.init_resource<FpsMode>();
  app.init_resource<Dragging>();
  app.init_resource<WindowPositions>();
  app.init_resource<VendorShop>();
  app.init_resource<CorpseLootState>();
  app.init_resource<HouseChestState>();
  app.init_resource<WorldLabels>();
  // The hub of the HUD: hud_input_system toggles windows here, and the dialog systems read the
  // same flags to decide what should be on screen.
  app.init_resource<HudFlags>();
  app.init_resource<SelectedHouse>();
  app.init_resource<AdminState>();
  app.init_resource<SpeedTune>();
  app.init_resource<TuneState>();
  app.init_resource<PaperdollStage>();

  app.add_systems(engine::OnEnter{AppState::Game}, engine::sys<setup_hud>);
  app.add_systems(engine::OnExit{AppState::Game}, engine::sys<teardown_hud>);
  // The hook sits on both exits because a trip from Game through Settings to another state leaves
  // Game only at its start; leaving Settings is then the remaining chance to act.
  for (const AppState state : {AppState::Game, AppState::Settings}) {
    app.add_systems(engine::OnExit{state}, engine::sys<clear_chat_unless_visiting_settings>);
  }

  // Makes a new condition for each registration. A HUD system registered without it would also run
  // in states where setup_hud has built no nodes.
  const auto in_game = [] { return engine::in_state(AppState::Game); };
  // Group 1: the HUD's keys and clicks, chat, plates, labels and overlays.
  app.add_systems(engine::Update,
                  engine::sys<ui_hover_system>.in_set(HudSets::Hover).run_if(in_game()).in_set(NetSets::Readers));
  // Input reads the PickResult that pick_system writes. Without this order a world click could be
  // handled from an older pick.
  app.add_systems(
      engine::Update,
      engine::sys<hud_input_system>.in_set(HudSets::Input).after(engine::sys<pick_system>).run_if(in_game()).in_set(NetSets::Readers));
  app.add_systems(engine::Update, engine::systems(engine::sys<apply_icon_paths>, engine::sys<chat_input_system>,
                                                  engine::sys<update_chat_log>, engine::sys<chat_scroll_system>,
                                                  engine::sys<chat_scrollbar_system>, engine::sys<gather_bar_system>,
                                                  engine::sys<actionbar_icon_system>,
                                                  engine::sys<actionbar_click_system>, engine::sys<update_player_plate>,
                                                  engine::sys<update_target_plate>, engine::sys<fps_overlay>,
                                                  engine::sys<ensure_pause_menu>, engine::sys<pause_menu_system>)
                                      .run_if(in_game())
                                      .in_set(NetSets::Readers));
  // World labels project through the camera as it stands in this frame.
  app.add_systems(engine::Update,
                  engine::sys<update_world_labels>.after(CameraSystems{}).run_if(in_game()).in_set(NetSets::Readers));
  // Group 2: the dialogs and the keyboard capture, which must see the text fields' focus of this frame.
  app.add_systems(engine::Update,
                  engine::systems(engine::sys<ensure_pw_change>, engine::sys<pw_change_system>,
                                  engine::sys<ensure_house_panel>, engine::sys<house_panel_system>,
                                  engine::sys<ensure_demolish_confirm>, engine::sys<demolish_confirm_system>)
                      .run_if(in_game())
                      .in_set(NetSets::Readers));
  // hud_input_system checks KeyboardCaptured before it handles hot keys, so an outdated focus
  // could let a letter typed into a field also toggle a window.
  app.add_systems(
      engine::Update,
      engine::sys<game_field_capture>.after(engine::sys<text_field_system>).run_if(in_game()).in_set(NetSets::Readers));
  // Group 3: the character view's T-pose button.
  app.add_systems(engine::Update,
                  engine::systems(engine::sys<charview_tpose_visibility>, engine::sys<charview_tpose_click>)
                      .run_if(in_game())
                      .in_set(NetSets::Readers));
  // Game windows, slots, tooltips and the paperdoll.
  add_hud_windows(app);
  // The tuning and admin windows.
  add_tuning(app);
  add_admin(app);
  // Group 5: button feedback.
  app.add_systems(engine::Update, engine::sys<hud_fx_system>.run_if(in_game()).in_set(NetSets::Readers));
}

} // namespace velkrin::client
