// What the admin window's controls do: the Admin and tab buttons, grip steps, resets and copies on the default
// grips, coin grants and move speeds asked of the server, and the labels that follow grips and speeds.
#include "proto/client_message.hpp"
#include "ui/hud/setup.hpp"
#include "ui/hud/tuning/admin.hpp"

#include <cmath>
#include <fmt/format.h>

namespace velkrin::client {

namespace {

// A shown speed counts as different from the server's only past this.
constexpr float kSpeedTolerance = 0.005F;

bool pressed(engine::ui::Interaction i) {
  return i == engine::ui::Interaction::Pressed;
}

// Shown and last server speeds start equal to the snapshot's, so speed_labels_system sees no
// server change until a later snapshot differs.
void init_speeds(engine::ResMut<SpeedTune>& speeds, const WorldSnapshot& snapshot) {
  SpeedTune& s = *speeds;
  s.run = s.last_server_run = snapshot.move_run_speed;
  s.walk = s.last_server_walk = snapshot.move_walk_speed;
  s.initialised = true;
}

} // namespace

// The grips are static, so the returned reference stays valid after the call. Any target other
// than 0 or 1 gives the dagger's, as in the lookups below.
const Grip& default_grip_of(std::uint8_t target) {
  static constexpr Grip kWeapon = kDefaultWeaponGrip;
  static constexpr Grip kShield = kDefaultShieldGrip;
  static constexpr Grip kDagger = kDefaultDaggerGrip;
  return target == 0 ? kWeapon : target == 1 ? kShield : kDagger;
}

// Three lines with three decimals each; a scale of 1 ends the text as "s: 1.000,".
std::string grip_copy_text(const Grip& g) {
  return fmt::format("t: Vec3::new({:.3f}, {:.3f}, {:.3f}),\nr: Vec3::new({:.3f}, {:.3f}, {:.3f}),\ns: {:.3f},", g.t.x,
                     g.t.y, g.t.z, g.r.x, g.r.y, g.r.z, g.s);
}

std::string speed_copy_text(float run, float walk) {
  return fmt::format("run = {:.2f} tiles/sec, walk = {:.2f} tiles/sec", run, walk);
}

// Rounding at each step keeps float error from building up over many presses: 5.2 + 0.25 becomes
// 545 hundredths, so 5.45.
float stepped_speed(float value, float delta) {
  return std::round((value + delta) * 100.0F) / 100.0F;
}

void admin_button_system(HudPresses<AdminOpenButton> open, HudPresses<AdminTabButton> tabs,
                         HudPresses<GripNudge> nudges, HudPresses<GripReset> resets, HudPresses<CheatCoins> coins,
                         HudPresses<GripCopy> copies, HudPresses<SpeedNudge> speed_nudges,
                         HudPresses<SpeedCopy> speed_copies, engine::Res<WorldState> world,
                         engine::ResMut<HudFlags> flags, engine::ResMut<AdminState> state,
                         engine::ResMut<WeaponGrip> weapon, engine::ResMut<ShieldGrip> shield,
                         engine::ResMut<DaggerGrip> dagger, engine::ResMut<SpeedTune> speeds,
                         engine::ResMut<NetClient> net, ClipboardAccess clipboard) {
  // Must come before the speed steps below: they add to the stored speeds and send both, so they
  // need the server's values to start from.
  if (!speeds.get().initialised) {
    init_speeds(speeds, world->snapshot);
  }
  // Marks only the grip that is written.
  const auto grip_mut = [&](std::uint8_t target) -> Grip& {
    return target == 0 ? weapon->grip : target == 1 ? shield->grip : dagger->grip;
  };
  // Reads through get(), so copying a grip does not mark it as changed and grip_labels_system has
  // no reason to rewrite its labels.
  const auto grip_of = [&](std::uint8_t target) -> const Grip& {
    return target == 0 ? weapon.get().grip : target == 1 ? shield.get().grip : dagger.get().grip;
  };

  for (auto [interaction, button] : open) {
    if (pressed(interaction)) {
      // Only the flag flips here; admin_window_system opens or closes the window to match.
      flags->admin = !flags.get().admin;
    }
  }
  for (auto [interaction, button] : tabs) {
    if (pressed(interaction)) {
      state->tab = button.tab;
    }
  }
  for (auto [interaction, nudge] : nudges) {
    if (pressed(interaction)) {
      nudge_grip(grip_mut(nudge.target), nudge.field, nudge.delta);
    }
  }
  for (auto [interaction, reset] : resets) {
    if (pressed(interaction)) {
      // Replaces all seven values at once; the write marks the grip, which makes its labels
      // follow.
      grip_mut(reset.target) = default_grip_of(reset.target);
    }
  }
  for (auto [interaction, copy] : copies) {
    if (pressed(interaction)) {
      copy_to_clipboard(clipboard, grip_copy_text(grip_of(copy.target)), "grip values");
    }
  }
  for (auto [interaction, coin] : coins) {
    if (pressed(interaction)) {
      // No local coin count changes here; the grant is only asked of the server.
      net->send(client_msg::CheatAddCoins{coin.amount});
    }
  }
  for (auto [interaction, nudge] : speed_nudges) {
    if (!pressed(interaction)) {
      continue;
    }
    SpeedTune& s = *speeds;
    float& speed = nudge.index == 0 ? s.run : s.walk;
    speed = stepped_speed(speed, nudge.delta);
    s.last_server_run = s.run;
    s.last_server_walk = s.walk;
    // The message carries both speeds, so a step on one sends the other along at its current
    // value.
    net->send(client_msg::CheatSetMoveSpeed{s.run, s.walk});
  }
  for (auto [interaction, copy] : speed_copies) {
    if (pressed(interaction)) {
      copy_to_clipboard(clipboard, speed_copy_text(speeds.get().run, speeds.get().walk), "move speeds");
    }
  }
}

// Both queries write Text, so `readouts` leaves out nodes with a GripValueLabel and no node can be
// in both.
void grip_labels_system(
    engine::Res<WeaponGrip> weapon, engine::Res<ShieldGrip> shield, engine::Res<DaggerGrip> dagger,
    engine::Query<const GripValueLabel&, engine::Mut<engine::ui::Text>> values,
    engine::Query<const GripReadout&, engine::Mut<engine::ui::Text>, engine::Without<GripValueLabel>> readouts) {
  // Labels need no write when no grip changed: build_grip_tab already gave new ones the current
  // values.
  if (!weapon.is_changed() && !shield.is_changed() && !dagger.is_changed()) {
    return;
  }
  const auto grip_of = [&](std::uint8_t target) -> const Grip& {
    return target == 0 ? weapon->grip : target == 1 ? shield->grip : dagger->grip;
  };
  for (auto [label, text] : values) {
    text->text = signed_2(grip_field(grip_of(label.target), label.field));
  }
  for (auto [readout, text] : readouts) {
    text->text = readout_text(grip_of(readout.target));
  }
}

void speed_labels_system(engine::Res<WorldState> world, engine::ResMut<SpeedTune> speeds,
                         engine::Query<const SpeedLabel&, engine::Mut<engine::ui::Text>> labels) {
  const WorldSnapshot& snapshot = world->snapshot;
  if (!speeds.get().initialised) {
    init_speeds(speeds, snapshot);
    // This run only takes over the server's speeds; the labels are written from the next run on.
    return;
  }
  const float r = snapshot.move_run_speed;
  const float w = snapshot.move_walk_speed;
  const auto differs = [](float a, float b) { return std::abs(a - b) > kSpeedTolerance; };
  const SpeedTune& s = speeds.get();
  // The snapshot is taken over only if it differs both from the last server speeds and from those
  // shown. With 5.00 stored for each, a snapshot of 5.004 is within the tolerance and ignored,
  // while 6.00 replaces them.
  const bool server_changed = differs(r, s.last_server_run) || differs(w, s.last_server_walk);
  const bool not_shown = differs(r, s.run) || differs(w, s.walk);
  if (server_changed && not_shown) {
    // The mutable access happens only in this branch, so SpeedTune is not marked on runs that
    // merely read it. Run and walk are replaced together, even if just one differs.
    SpeedTune& m = *speeds;
    m.run = m.last_server_run = r;
    m.walk = m.last_server_walk = w;
  }
  for (auto [label, text] : labels) {
    // Read again after the possible takeover above, so a new server speed shows in the same run.
    // Comparing the formatted text avoids a write when the two decimals stay the same.
    const std::string want = fmt::format("{:.2f}", label.index == 0 ? speeds.get().run : speeds.get().walk);
    if (text.get().text != want) {
      text->text = want;
    }
  }
}

} // namespace velkrin::client
