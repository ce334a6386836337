// The tuning window's grip buttons and labels: nudges, resets and copies of held and worn grips, applied to the
// live grip tables that the equipment systems read every frame.
#include "engine/log/log.hpp"
#include "ui/hud/setup.hpp"
#include "ui/hud/tuning/tuning.hpp"

#include <fmt/format.h>

namespace velkrin::client {

namespace {

bool pressed(engine::ui::Interaction i) {
  return i == engine::ui::Interaction::Pressed;
}

// The doubled braces are fmt escapes for literal ones. Three decimals are kept, so 0.01 prints as
// 0.010 and anything finer than a thousandth is rounded away.
std::string grip_value(const Grip& g) {
  return fmt::format(
      "Grip {{ t: Vec3::new({:.3f}, {:.3f}, {:.3f}), r: Vec3::new({:.3f}, {:.3f}, {:.3f}), s: {:.3f} }},", g.t.x, g.t.y,
      g.t.z, g.r.x, g.r.y, g.r.z, g.s);
}

} // namespace

// Gives a tuple of key and grip with the bare model name as a comment above it, since the key also
// carries the bone.
std::string held_copy_text(std::string_view model, std::string_view key, const Grip& grip) {
  return fmt::format("(\n    // {}\n    \"{}\".to_string(),\n    {}\n),", model, key, grip_value(grip));
}

std::string worn_copy_text(std::string_view key, const Grip& grip) {
  return fmt::format("// {}\n{}", key, grip_value(grip));
}

// Within each grip family the nudges run first, then the resets, then the copies. A Copy handled
// in the same pass therefore takes the values those presses left behind.
void tuning_button_system(HudPresses<TuningOpenButton> open, HudPresses<TuneTabButton> tabs,
                          HudPresses<WornNudge> worn_nudges, HudPresses<WornReset> worn_resets,
                          HudPresses<WornCopy> worn_copies, HudPresses<HeldNudge> held_nudges,
                          HudPresses<HeldReset> held_resets, HudPresses<HeldCopy> held_copies,
                          engine::ResMut<HudFlags> flags, engine::ResMut<TuneState> state,
                          engine::ResMut<WornGrips> worn, engine::ResMut<HeldGrips> held,
                          engine::Res<WeaponGrip> weapon, engine::Res<ShieldGrip> shield,
                          engine::Res<DaggerGrip> dagger, ClipboardAccess clipboard) {
  for (auto [interaction, button] : open) {
    if (pressed(interaction)) {
      // Only the flag flips here; tuning_window_system spawns or despawns the window from it.
      flags->tune = !flags.get().tune;
    }
  }
  for (auto [interaction, button] : tabs) {
    if (pressed(interaction)) {
      // Storing the tab is enough: tuning_window_system finds that it differs from the tab last
      // built and rebuilds the content.
      state->selected = button.tab;
    }
  }
  for (auto [interaction, nudge] : worn_nudges) {
    if (!pressed(interaction)) {
      continue;
    }
    const auto slot = static_cast<EquipSlot>(nudge.slot);
    // A new entry is created empty and then filled with the slot's mount grip, the same fallback
    // shown_grip uses. Without that, the first nudge would start from a bare Grip and the piece
    // would jump away from the pose shown.
    auto [entry, added] = worn->by_key.try_emplace(nudge.key);
    if (added) {
      entry->second = mount_default_grip(slot).value_or(Grip{});
    }
    nudge_grip(entry->second, nudge.field, nudge.delta);
  }
  for (auto [interaction, reset] : worn_resets) {
    // With the entry gone, shown_grip falls back to the slot's mount grip again.
    if (pressed(interaction) && worn.get().by_key.contains(reset.key)) {
      worn->by_key.erase(reset.key);
    }
  }
  for (auto [interaction, copy] : worn_copies) {
    if (pressed(interaction)) {
      const Grip grip = shown_grip(worn.get(), copy.key, static_cast<EquipSlot>(copy.slot));
      copy_to_clipboard(clipboard, worn_copy_text(copy.key, grip), fmt::format("worn grip for {}", copy.key));
    }
  }
  // DefaultGrips holds references, so it must not outlive the three resources it points into.
  const DefaultGrips defaults{weapon->grip, shield->grip, dagger->grip};
  for (auto [interaction, nudge] : held_nudges) {
    if (!pressed(interaction)) {
      continue;
    }
    // Taken by value before the insertion, so the map may grow without disturbing it. try_emplace
    // uses it only for a new key, which makes the first step start from the effective grip; an
    // existing entry keeps its own values and just takes the delta.
    const Grip current = current_held_grip(held.get(), nudge.model, nudge.hand, defaults);
    auto [entry, added] = held->by_key.try_emplace(held_grip_key(nudge.model, nudge.hand), current);
    nudge_grip(entry->second, nudge.field, nudge.delta);
  }
  for (auto [interaction, reset] : held_resets) {
    if (!pressed(interaction)) {
      continue;
    }
    const std::string key = held_grip_key(reset.model, reset.hand);
    // A default-constructed HeldGrips supplies the entries the table starts with. If this key is
    // among them, Reset puts that value back; otherwise the entry is erased and the lookup falls
    // through to what current_held_grip finds without it.
    const HeldGrips built_in;
    if (const auto it = built_in.by_key.find(key); it != built_in.by_key.end()) {
      held->by_key[key] = it->second;
    } else if (held.get().by_key.contains(key)) {
      held->by_key.erase(key);
    }
  }
  for (auto [interaction, copy] : held_copies) {
    if (pressed(interaction)) {
      const Grip grip = current_held_grip(held.get(), copy.model, copy.hand, defaults);
      copy_to_clipboard(clipboard, held_copy_text(copy.model, held_grip_key(copy.model, copy.hand), grip),
                        fmt::format("held grip for {}", copy.model));
    }
  }
}

void held_labels_system(engine::Res<HeldGrips> held, engine::Res<WeaponGrip> weapon, engine::Res<ShieldGrip> shield,
                        engine::Res<DaggerGrip> dagger,
                        engine::Query<const HeldValueLabel&, engine::Mut<engine::ui::Text>> values,
                        engine::Query<const HeldReadout&, engine::Mut<engine::ui::Text>> readouts) {
  // The three default grips are checked too, because a held item without its own entry shows one
  // of them and its label would go stale when that default changes.
  if (!held.is_changed() && !weapon.is_changed() && !shield.is_changed() && !dagger.is_changed()) {
    return;
  }
  const DefaultGrips defaults{weapon->grip, shield->grip, dagger->grip};
  for (auto [label, text] : values) {
    text->text = signed_2(grip_field(current_held_grip(*held, label.model, label.hand, defaults), label.field));
  }
  for (auto [readout, text] : readouts) {
    // The readout shows the whole grip, so it is refreshed along with the single values.
    text->text = readout_text(current_held_grip(*held, readout.model, readout.hand, defaults));
  }
}

void worn_labels_system(engine::Res<WornGrips> worn,
                        engine::Query<const WornValueLabel&, engine::Mut<engine::ui::Text>> values) {
  // Watching WornGrips alone is enough: the other input of shown_grip is the mount default, which
  // is looked up by slot only.
  if (!worn.is_changed()) {
    return;
  }
  for (auto [label, text] : values) {
    text->text = signed_2(grip_field(shown_grip(*worn, label.key, static_cast<EquipSlot>(label.slot)), label.field));
  }
}

} // namespace velkrin::client
