// The armour-fit tab's buttons and labels: nudges, resets and copies of the per-stem fit values that the armour
// fitting applies to the worn meshes.
#include "ui/hud/tuning/tuning.hpp"
#include "world/weapon/skinned.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace velkrin::client {

// The case labels keep the subtraction in range: field 4 reads offset[2] and field 6 reads
// rotate[1]. A field above 7 reads as zero.
float armor_field(const ArmorTweak& tweak, std::uint8_t field) {
  switch (field) {
  case 0:
    return tweak.inflate;
  case 1:
    return tweak.scale;
  case 2:
  case 3:
  case 4:
    return tweak.offset[field - 2U];
  case 5:
  case 6:
  case 7:
    return tweak.rotate[field - 5U];
  default:
    return 0.0F;
  }
}

// Uses the same numbering as armor_field, since the buttons and the label of a row share one field
// number; change both switches together.
void nudge_armor(ArmorTweak& tweak, std::uint8_t field, float delta) {
  switch (field) {
  case 0:
    tweak.inflate += delta;
    break;
  case 1:
    // Only scale is clamped: 0.22 nudged by -0.05 would be 0.17 and is stored as 0.2.
    tweak.scale = std::max(tweak.scale + delta, kArmorScaleFloor);
    break;
  case 2:
  case 3:
  case 4:
    tweak.offset[field - 2U] += delta;
    break;
  case 5:
  case 6:
  case 7:
    tweak.rotate[field - 5U] += delta;
    break;
  default:
    break;
  }
}

std::string armor_copy_text(std::string_view key, const ArmorTweak& t) {
  // A key that armor_stem_slot cannot map is printed as its own name.
  const std::string name = armor_stem_slot(key).value_or(std::string(key));
  // The mirror entry depends on the key itself, not on the mapped name.
  const std::string_view mirror = key.find("_feet_") != std::string_view::npos ? ", \"mirror\": True" : "";
  return fmt::format("# {}\n\"{}\": {{\"inflate\": {:.3f}{}, \"offset\": ({:.3f}, {:.3f}, {:.3f}), \"rotate\": "
                     "({:.1f}, {:.1f}, {:.1f}),}},  # scale {:.3f} is runtime-only",
                     key, name, t.inflate, mirror, t.offset[0], t.offset[1], t.offset[2], t.rotate[0], t.rotate[1],
                     t.rotate[2], t.scale);
}

void armor_button_system(HudPresses<ArmorNudge> nudges, HudPresses<ArmorReset> resets, HudPresses<ArmorCopy> copies,
                         engine::ResMut<ArmorTweaks> tweaks, ClipboardAccess clipboard) {
  const auto pressed = [](engine::ui::Interaction i) { return i == engine::ui::Interaction::Pressed; };
  for (auto [interaction, nudge] : nudges) {
    if (pressed(interaction)) {
      // The first nudge of a stem starts from the neutral fit; later ones add to the stored entry.
      auto [entry, added] = tweaks->by_stem.try_emplace(nudge.key, kNeutralArmorTweak);
      nudge_armor(entry->second, nudge.field, nudge.delta);
    }
  }
  for (auto [interaction, reset] : resets) {
    // Erasing the entry is the whole reset, because a missing stem reads as neutral.
    if (pressed(interaction) && tweaks.get().by_stem.contains(reset.key)) {
      tweaks->by_stem.erase(reset.key);
    }
  }
  for (auto [interaction, copy] : copies) {
    if (!pressed(interaction)) {
      continue;
    }
    const auto found = tweaks.get().by_stem.find(copy.key);
    // A stem that was never nudged can still be copied and gives the neutral values.
    const ArmorTweak fit = found == tweaks.get().by_stem.end() ? kNeutralArmorTweak : found->second;
    copy_to_clipboard(clipboard, armor_copy_text(copy.key, fit), fmt::format("armor tweak for {}", copy.key));
  }
}

void armor_labels_system(engine::Res<ArmorTweaks> tweaks,
                         engine::Query<const ArmorValueLabel&, engine::Mut<engine::ui::Text>> values) {
  // Labels need no pass after a rebuild, since build_armor_body spawns them with their current
  // values.
  if (!tweaks.is_changed()) {
    return;
  }
  for (auto [label, text] : values) {
    const auto found = tweaks->by_stem.find(label.key);
    const ArmorTweak& fit = found == tweaks->by_stem.end() ? kNeutralArmorTweak : found->second;
    text->text = signed_3(armor_field(fit, label.field));
  }
}

} // namespace velkrin::client
