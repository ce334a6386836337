/*
 * Spawns the tuning window, derives its tabs from the equipped items and fills it with the body of
 * the selected tab. Each frame tuning_window_system recomputes the tab list and the selection, and
 * it rebuilds the content only when either differs from what TuneState::built recorded. The body
 * builders write the current values once and attach components naming the item, field and hand or
 * slot. The button systems read those components to change the grip and tweak tables, and the
 * label systems then rewrite the texts in place, so a nudge needs no rebuild.
 */
#include "ui/hud/tuning/tuning.hpp"

#include "items/catalogue.hpp"
#include "theme.hpp"
#include "ui/hud/setup.hpp"
#include "ui/hud/windows/windows.hpp"
#include "world/entities.hpp"
#include "world/weapon/skinned.hpp"

#include <array>
#include <cassert>
#include <fmt/format.h>
#include <utility>

namespace velkrin::client {

namespace ui = engine::ui;
using ui::Val;

namespace {

// These codes are stored in TuneTab::value and in the held components. Shield and other share the
// left hand bone and differ only in the default grip they fall back to.
constexpr std::uint8_t kMainHand = 0;
constexpr std::uint8_t kShieldHand = 1;
constexpr std::uint8_t kOtherHand = 2;

// The worn slots that get a tab, in tab order.
constexpr std::array kWornTabSlots{EquipSlot::Head,   EquipSlot::Chest, EquipSlot::Legs, EquipSlot::Hands,
                                   EquipSlot::Wrists, EquipSlot::Feet,  EquipSlot::Back};

// The index of a name is the field number handed to grip_field and nudge_grip, so the order here
// must follow theirs.
constexpr std::array<std::string_view, 7> kGripRowNames{"Move X", "Move Y", "Move Z", "Rot X",
                                                        "Rot Y",  "Rot Z",  "Scale"};

// Carries its own field number because the rows are not shown in field order: Scale comes last but
// is field 1.
struct ArmorRow {
  std::string_view name;
  std::uint8_t field;
  float step;
};
// The field numbers are those of armor_field and nudge_armor. Moves step by 0.005 and rotations by
// 2 degrees.
constexpr std::array<ArmorRow, 8> kArmorRows{{{"Inflate", 0, 0.002F},
                                              {"Move X", 2, 0.005F},
                                              {"Move Y", 3, 0.005F},
                                              {"Move Z", 4, 0.005F},
                                              {"Rot X", 5, 2.0F},
                                              {"Rot Y", 6, 2.0F},
                                              {"Rot Z", 7, 2.0F},
                                              {"Scale", 1, 0.05F}}};

// Fields 0 to 2 are the moves; the rotations and the scale take the larger step.
float grip_step(std::uint8_t field) {
  return field < 3 ? 0.01F : 0.05F;
}

// Null means either an empty slot or an item name that item_by_name does not resolve, and callers
// treat both as nothing to tune.
const ItemDef* equipped(const EquipmentMap& equipment, EquipSlot slot) {
  const auto it = equipment.find(std::string(slot_key(slot)));
  return it == equipment.end() ? nullptr : item_by_name(it->second);
}

engine::Color text_colour(float alpha) {
  return theme::hud_text(alpha);
}

// The label of a row, then "-", the value, "+"; `button` spawns one step button.
template <class Button, class Value>
void spawn_value_row(engine::ChildBuilder& parent, std::string_view name, float step, Button&& button, Value&& value) {
  parent.spawn(value_row_style()).with_children([&](engine::ChildBuilder& row) {
    row.spawn(ui::Style{.width = Val::px(58.0F)},
              ui::Text{.text = std::string(name), .font_size = 13.0F, .color = text_colour(theme::kTextNote)});
    // The same callback makes both buttons and only the sign of the step differs; for a grip move
    // it gets -0.01, then 0.01.
    button(row, -step);
    value(row);
    button(row, step);
  });
}

// Returns the entity's commands so the caller can attach the label component that lets a label
// system find this text later.
engine::EntityCommands spawn_value_text(engine::ChildBuilder& row, std::string text) {
  return row.spawn(ui::Style{.width = Val::px(56.0F)},
                   ui::Text{.text = std::move(text), .font_size = 13.0F, .color = text_colour(theme::kTextValue)});
}

void spawn_header(engine::ChildBuilder& body, const TuneTabEntry& entry) {
  spawn_tune_text(body, fmt::format("{}: {}", entry.label, entry.item_name), 13.0F, text_colour(theme::kTextValue));
}

void build_held_body(engine::ChildBuilder& body, const TuneTabEntry& entry, const EquipmentMap& equipment,
                     const HeldGrips& held, const DefaultGrips& defaults) {
  const std::uint8_t hand = entry.tab.value;
  // Shield and other both read the off-hand slot; the hand code matters again only for the default
  // grip.
  const auto it = equipment.find(hand == kMainHand ? "MainHand" : "OffHand");
  // The equipment map holds catalogue names, and that name, not the display name, goes into the
  // grip key.
  const std::string model = it == equipment.end() ? std::string() : it->second;
  const Grip grip = current_held_grip(held, model, hand, defaults);
  spawn_header(body, entry);
  // The braces make the compiler reject a row count that does not fit the field type.
  for (std::uint8_t field = 0; field < std::uint8_t{kGripRowNames.size()}; ++field) {
    spawn_value_row(
        body, kGripRowNames[field], grip_step(field),
        [&](engine::ChildBuilder& row, float delta) { held_nudge_button(row, model, hand, field, delta); },
        [&](engine::ChildBuilder& row) {
          // The label repeats model, hand and field because held_labels_system looks the grip up
          // again from these alone.
          spawn_value_text(row, signed_2(grip_field(grip, field))).insert(HeldValueLabel{model, hand, field});
        });
  }
  spawn_tune_text(body, readout_text(grip), 12.0F, theme::kHudSelected).insert(HeldReadout{model, hand});
  body.spawn(button_row_style()).with_children([&](engine::ChildBuilder& row) {
    spawn_text_button(row, "Reset").insert(HeldReset{model, hand});
    spawn_copy_button(row).insert(HeldCopy{model, hand});
  });
}

void build_worn_body(engine::ChildBuilder& body, const TuneTabEntry& entry, const EquipmentMap& equipment,
                     const WornGrips& worn) {
  // For a worn tab the value is an EquipSlot, whereas for a held tab it is a hand code, so the
  // cast is valid only for this kind and for armour.
  const auto slot = static_cast<EquipSlot>(entry.tab.value);
  const ItemDef* item = equipped(equipment, slot);
  if (item == nullptr) {
    return;
  }
  const std::string key = item->name;
  // The same lookup serves worn_labels_system and the Copy button, so the first text, later
  // updates and the copied grip agree.
  const Grip grip = shown_grip(worn, key, slot);
  spawn_header(body, entry);
  for (std::uint8_t field = 0; field < std::uint8_t{kGripRowNames.size()}; ++field) {
    spawn_value_row(
        body, kGripRowNames[field], grip_step(field),
        [&](engine::ChildBuilder& row, float delta) { nudge_button(row, key, slot, field, delta); },
        [&](engine::ChildBuilder& row) {
          spawn_value_text(row, signed_2(grip_field(grip, field)))
              .insert(WornValueLabel{key, field, static_cast<std::uint8_t>(slot)});
        });
  }
  body.spawn(button_row_style()).with_children([&](engine::ChildBuilder& row) {
    // Reset needs no slot, since it only erases by key. Copy carries it because a piece without an
    // entry is copied with its slot's default.
    spawn_text_button(row, "Reset").insert(WornReset{key});
    spawn_copy_button(row).insert(WornCopy{key, static_cast<std::uint8_t>(slot)});
  });
}

void build_armor_body(engine::ChildBuilder& body, const TuneTabEntry& entry, const EquipmentMap& equipment,
                      const ArmorTweaks& tweaks, std::string_view letter) {
  const ItemDef* item = equipped(equipment, static_cast<EquipSlot>(entry.tab.value));
  // The stem depends on the body letter as well as the item, so one item can be tuned separately
  // for each body when the stems differ.
  const std::optional<std::string> stem = item != nullptr ? armor_stem(item->name, letter) : std::nullopt;
  if (!stem) {
    return;
  }
  const std::string& key = *stem;
  // Fits are stored by stem, so items that resolve to the same stem share one entry.
  const auto found = tweaks.by_stem.find(key);
  const ArmorTweak fit = found == tweaks.by_stem.end() ? kNeutralArmorTweak : found->second;
  // An empty display name is replaced by the catalogue name, which keeps the heading from ending
  // at the colon.
  spawn_tune_text(body,
                  fmt::format("{}: {}", entry.label, item->display_name.empty() ? item->name : item->display_name),
                  13.0F, text_colour(theme::kTextValue));
  for (const ArmorRow& r : kArmorRows) {
    spawn_value_row(
        body, r.name, r.step,
        [&](engine::ChildBuilder& row, float delta) { armor_nudge_button(row, key, r.field, delta); },
        [&](engine::ChildBuilder& row) {
          spawn_value_text(row, signed_3(armor_field(fit, r.field))).insert(ArmorValueLabel{key, r.field});
        });
  }
  body.spawn(button_row_style()).with_children([&](engine::ChildBuilder& row) {
    spawn_text_button(row, "Reset").insert(ArmorReset{key});
    spawn_copy_button(row).insert(ArmorCopy{key});
  });
}

void spawn_tab_row(engine::ChildBuilder& body, const std::vector<TuneTabEntry>& tabs, std::optional<TuneTab> selected) {
  body.spawn(ui::Style{.flex_wrap = ui::FlexWrap::Wrap, .row_gap = Val::px(5.0F), .column_gap = Val::px(5.0F)})
      .with_children([&](engine::ChildBuilder& row) {
        for (const TuneTabEntry& entry : tabs) {
          // With no selection the optional equals no tab, so nothing is highlighted.
          const engine::Color background = entry.tab == selected ? theme::kHudSelected : theme::kHudButton;
          row.spawn(ui::Style{.padding = ui::UiRect::px(10.0F, 10.0F, 4.0F, 4.0F)}, ui::BackgroundColor{background},
                    ui::BorderRadius::all(4.0F), TuneTabButton{entry.tab}, BlocksClicks{}, ui::Interaction::None)
              .with_children([&](engine::ChildBuilder& b) {
                spawn_tune_text(b, entry.label, 12.0F, text_colour(theme::kTextValue));
              });
        }
      });
}

// The first local player found decides. Any body other than "f" counts as "m", as does having no
// local player yet. Both results are literals, so the returned view stays valid.
std::string_view body_letter(engine::Query<const Look&, engine::With<LocalPlayer>>& local_look) {
  for (const Look& look : local_look) {
    return look.look.body == "f" ? "f" : "m";
  }
  return "m";
}

} // namespace

std::vector<TuneTabEntry> tune_tabs(const EquipmentMap& equipment, std::string_view body) {
  std::vector<TuneTabEntry> tabs;
  if (const ItemDef* main = equipped(equipment, EquipSlot::MainHand)) {
    tabs.push_back({TuneTab::held(kMainHand), std::string(slot_label(EquipSlot::MainHand)), main->display_name});
  }
  if (const ItemDef* off = equipped(equipment, EquipSlot::OffHand)) {
    // Anything in the off hand that is not a shield gets the other-hand code and with it the
    // dagger default.
    const std::uint8_t hand = off->hand == HandKind::Shield ? kShieldHand : kOtherHand;
    tabs.push_back({TuneTab::held(hand), std::string(slot_label(EquipSlot::OffHand)), off->display_name});
  }
  for (const EquipSlot slot : kWornTabSlots) {
    const ItemDef* item = equipped(equipment, slot);
    if (item == nullptr) {
      continue;
    }
    // An item with an armour stem for this body is a skinned mesh and gets the fit tab; one
    // without is placed by a rigid grip. The kind is part of the tab's identity, so Armor and Worn
    // tabs of one slot are not equal.
    const TuneTab tab = armor_stem(item->name, body) ? TuneTab::armor(slot) : TuneTab::worn(slot);
    tabs.push_back({tab, std::string(slot_label(slot)), item->display_name});
  }
  return tabs;
}

std::optional<TuneTab> tune_selection(std::optional<TuneTab> selected, const std::vector<TuneTabEntry>& tabs) {
  if (tabs.empty()) {
    return std::nullopt;
  }
  if (selected) {
    for (const TuneTabEntry& entry : tabs) {
      // Only the tab is compared, not the item name. Swapping one chest piece for another keeps
      // the Chest tab selected, unless the swap changes its kind from Armor to Worn or back; then
      // the first tab is taken.
      if (entry.tab == *selected) {
        return selected;
      }
    }
  }
  return tabs.front().tab;
}

Grip shown_grip(const WornGrips& grips, std::string_view key, EquipSlot slot) {
  if (const auto it = grips.by_key.find(std::string(key)); it != grips.by_key.end()) {
    return it->second;
  }
  return mount_default_grip(slot).value_or(Grip{});
}

std::string_view hand_bone(std::uint8_t hand) {
  return hand == kMainHand ? "hand_r" : "hand_l";
}

// For a model named "axe" the main hand gives "axe@hand_r", while both off-hand codes give
// "axe@hand_l" and so share one entry.
std::string held_grip_key(std::string_view model, std::uint8_t hand) {
  return fmt::format("{}@{}", model, hand_bone(hand));
}

Grip current_held_grip(const HeldGrips& grips, std::string_view model, std::uint8_t hand,
                       const DefaultGrips& defaults) {
  // Any code other than main or shield falls back to the dagger grip.
  const Grip& fallback = hand == kMainHand ? defaults.weapon : hand == kShieldHand ? defaults.shield : defaults.dagger;
  return held_grip_on(grips, model, hand_bone(hand), std::nullopt, fallback);
}

engine::EntityCommands nudge_button(engine::ChildBuilder& parent, std::string key, EquipSlot slot, std::uint8_t field,
                                    float delta) {
  // The members are filled by position and field comes before slot. Both are the same integer
  // type, so swapping them would still compile.
  return spawn_sign_button(parent, delta)
      .insert(WornNudge{std::move(key), delta, field, static_cast<std::uint8_t>(slot)});
}

engine::EntityCommands held_nudge_button(engine::ChildBuilder& parent, std::string model, std::uint8_t hand,
                                         std::uint8_t field, float delta) {
  // Here hand comes before field, unlike the order in WornNudge.
  return spawn_sign_button(parent, delta).insert(HeldNudge{std::move(model), delta, hand, field});
}

engine::EntityCommands armor_nudge_button(engine::ChildBuilder& parent, std::string key, std::uint8_t field,
                                          float delta) {
  return spawn_sign_button(parent, delta).insert(ArmorNudge{std::move(key), delta, field});
}

void tuning_window_system(engine::Commands cmd, engine::Res<HudFlags> flags, engine::Res<PlayerData> player,
                          engine::Res<WornGrips> worn, engine::Res<HeldGrips> held, engine::Res<ArmorTweaks> tweaks,
                          engine::Res<WeaponGrip> weapon, engine::Res<ShieldGrip> shield,
                          engine::Res<DaggerGrip> dagger,
                          engine::Query<const Look&, engine::With<LocalPlayer>> local_look,
                          engine::Query<engine::Entity, const GameWindow&> frames,
                          engine::Res<WindowPositions> positions, engine::ResMut<TuneState> state) {
  std::optional<std::pair<engine::Entity, engine::Entity>> window; // frame, content
  for (auto [e, frame] : frames) {
    if (frame.kind == WindowKind::Tune) {
      window = std::pair(e, frame.content);
      break;
    }
  }
  const bool wanted = flags->tune;
  if (window && !wanted) {
    // The selection survives closing, so the window reopens on the same tab if that tab still
    // exists.
    cmd.entity(window->first).despawn();
    return;
  }
  std::optional<engine::Entity> content;
  if (window) {
    // A frame whose content entity is null counts as not ready, and the build waits for a later
    // frame.
    if (!window->second.is_null()) {
      content = window->second;
    }
  } else if (wanted) {
    const WindowSpec spec = window_spec(WindowKind::Tune);
    const auto remembered = positions->by_kind.find(WindowKind::Tune);
    // A remembered position wins over the default from the window's spec.
    const auto [left, top] =
        remembered != positions->by_kind.end() ? remembered->second : std::pair(spec.left, spec.top);
    spawn_window(cmd, WindowKind::Tune, "Tune", spec.width, left, top);
    // The new window has no content yet. If the old record stayed, the comparison below would
    // match with unchanged gear and the window would remain empty.
    if (state.get().built) {
      state->built.reset();
    }
  }

  const std::string_view letter = body_letter(local_look);
  const EquipmentMap& equipment = player->equipment;
  std::vector<TuneTabEntry> tabs = tune_tabs(equipment, letter);
  // Runs even while the window is closed, so taking off the selected piece moves the selection
  // right away.
  const std::optional<TuneTab> selected = tune_selection(state.get().selected, tabs);
  if (selected != state.get().selected) {
    state->selected = selected;
  }
  // Reached when the window is closed and also in the frame that spawns it, since content is taken
  // only from a window the query has found.
  if (!content) {
    return;
  }
  const auto& built = state.get().built;
  // Grip and fit values are deliberately left out of the comparison; the label systems keep those
  // current. A rebuild on each nudge would also replace the button being pressed.
  if (built && built->first == selected && built->second == tabs) {
    return;
  }

  // The old rows must go first, or the new tabs and body would be added beneath them.
  cmd.entity(*content).despawn_descendants();
  engine::ChildBuilder body(cmd, *content);
  spawn_tab_row(body, tabs, selected);
  if (!selected) {
    spawn_tune_text(body, "Nothing worn.\nEquip gear to tune it.", 12.0F, text_colour(0.6F));
  } else {
    // Points into tabs, so the vector must stay untouched until the body has been built.
    const TuneTabEntry* entry = nullptr;
    for (const TuneTabEntry& t : tabs) {
      if (t.tab == *selected) {
        entry = &t;
      }
    }
    // tune_selection only ever picks a listed tab.
    assert(entry != nullptr && "the selection names a tab of the list");
    switch (selected->kind) {
    case TuneTab::Kind::Held:
      // The temporary lasts until the call returns, and the builder copies the grip it needs into
      // its own local.
      build_held_body(body, *entry, equipment, *held, DefaultGrips{weapon->grip, shield->grip, dagger->grip});
      break;
    case TuneTab::Kind::Worn:
      build_worn_body(body, *entry, equipment, *worn);
      break;
    case TuneTab::Kind::Armor:
      build_armor_body(body, *entry, equipment, *tweaks, letter);
      break;
    }
  }
  // Moving tabs comes last because entry points into it. The record is also written when nothing
  // is worn: an empty selection and an empty list then match on the next frame, and the notice is
  // not respawned each time.
  state->built = std::pair(selected, std::move(tabs));
}

void add_tuning(engine::App& app) {
  const auto in_game = [] { return engine::in_state(AppState::Game); };
  // All six systems share the condition and the set, so outside the Game state neither the window
  // nor its buttons and labels are updated.
  app.add_systems(engine::Update, engine::systems(engine::sys<tuning_window_system>, engine::sys<tuning_button_system>,
                                                  engine::sys<worn_labels_system>, engine::sys<held_labels_system>,
                                                  engine::sys<armor_button_system>, engine::sys<armor_labels_system>)
                                      .run_if(in_game())
                                      .in_set(NetSets::Readers));
}

} // namespace velkrin::client
