// The tuning window: live adjustment of the local player's held grips, rigid worn grips and skinned armour fit,
// one tab per tunable equipped piece, each with nudge rows, Reset and Copy (the values as text on the clipboard).
#pragma once

#include "engine/app/app.hpp"
#include "engine/ui/components.hpp"
#include "equipment/slots.hpp"
#include "state.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/tuning/widgets.hpp"
#include "ui/hud/window_state.hpp"
#include "world/weapon/armor_tweak.hpp"
#include "world/weapon/grips.hpp"
#include "world/weapon/rig.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkrin::client {

struct GameWindow;
struct LocalPlayer;
struct TuningOpenButton;

// One tab: a kind and a sub-value; equal when both are.
struct TuneTab {
  enum class Kind : std::uint8_t { Worn, Held, Armor };
  Kind kind = Kind::Worn;
  std::uint8_t value = 0; // the EquipSlot for Worn and Armor; the hand (0 main, 1 shield, 2 other) for Held

  static TuneTab worn(EquipSlot slot) { return {Kind::Worn, static_cast<std::uint8_t>(slot)}; }
  static TuneTab held(std::uint8_t hand) { return {Kind::Held, hand}; }
  static TuneTab armor(EquipSlot slot) { return {Kind::Armor, static_cast<std::uint8_t>(slot)}; }
  bool operator==(const TuneTab&) const = default;
};

struct TuneTabEntry {
  TuneTab tab;
  std::string label;     // the slot's display text
  std::string item_name; // the equipped item's display name
  bool operator==(const TuneTabEntry&) const = default;
};

struct TuneState {
  std::optional<TuneTab> selected;
  std::optional<std::pair<std::optional<TuneTab>, std::vector<TuneTabEntry>>> built;
};

// ---- button and label components

struct TuneTabButton {
  TuneTab tab;
};
struct HeldNudge {
  std::string model; // catalogue name of the held item
  float delta = 0.0F;
  std::uint8_t hand = 0;
  std::uint8_t field = 0;
};
struct HeldValueLabel {
  std::string model;
  std::uint8_t hand = 0;
  std::uint8_t field = 0;
};
struct HeldReadout {
  std::string model;
  std::uint8_t hand = 0;
};
struct HeldReset {
  std::string model;
  std::uint8_t hand = 0;
};
struct HeldCopy {
  std::string model;
  std::uint8_t hand = 0;
};
struct WornNudge {
  std::string key; // catalogue name of the worn item
  float delta = 0.0F;
  std::uint8_t field = 0;
  std::uint8_t slot = 0;
};
struct WornValueLabel {
  std::string key;
  std::uint8_t field = 0;
  std::uint8_t slot = 0;
};
struct WornReset {
  std::string key;
};
struct WornCopy {
  std::string key;
  std::uint8_t slot = 0;
};
struct ArmorNudge {
  std::string key; // the armour stem
  float delta = 0.0F;
  std::uint8_t field = 0;
};
struct ArmorValueLabel {
  std::string key;
  std::uint8_t field = 0;
};
struct ArmorReset {
  std::string key;
};
struct ArmorCopy {
  std::string key;
};

// ---- tabs and values

// The tabs for an equipment map, in the order Main Hand, Off Hand, Head, Chest, Legs, Hands, Wrists, Feet, Back;
// items the catalogue does not know get none.
[[nodiscard]] std::vector<TuneTabEntry> tune_tabs(const EquipmentMap& equipment, std::string_view body);
// The selection kept valid: none for no tabs, the first tab when the selection is gone.
[[nodiscard]] std::optional<TuneTab> tune_selection(std::optional<TuneTab> selected,
                                                    const std::vector<TuneTabEntry>& tabs);

// The grip shown for a worn piece: its WornGrips entry, else its slot's reference-mount grip, else identity.
[[nodiscard]] Grip shown_grip(const WornGrips& grips, std::string_view key, EquipSlot slot);

// The default grips a held lookup falls back to.
struct DefaultGrips {
  const Grip& weapon;
  const Grip& shield;
  const Grip& dagger;
};
// "hand_r" for the main hand, "hand_l" for both off-hand kinds.
[[nodiscard]] std::string_view hand_bone(std::uint8_t hand);
// "{model}@{bone}": the key this window writes for a held item.
[[nodiscard]] std::string held_grip_key(std::string_view model, std::uint8_t hand);
// The effective grip of a held model in a hand, without an actual bone name.
[[nodiscard]] Grip current_held_grip(const HeldGrips& grips, std::string_view model, std::uint8_t hand,
                                     const DefaultGrips& defaults);

// A nudge never takes an armour fit's scale below this.
inline constexpr float kArmorScaleFloor = 0.2F;
// Field 0 inflate, 1 scale, 2..4 offset, 5..7 rotation (degrees).
[[nodiscard]] float armor_field(const ArmorTweak& tweak, std::uint8_t field);
void nudge_armor(ArmorTweak& tweak, std::uint8_t field, float delta);

// The clipboard texts.
[[nodiscard]] std::string held_copy_text(std::string_view model, std::string_view key, const Grip& grip);
[[nodiscard]] std::string worn_copy_text(std::string_view key, const Grip& grip);
[[nodiscard]] std::string armor_copy_text(std::string_view key, const ArmorTweak& tweak);

// ---- widgets

engine::EntityCommands nudge_button(engine::ChildBuilder& parent, std::string key, EquipSlot slot, std::uint8_t field,
                                    float delta);
engine::EntityCommands held_nudge_button(engine::ChildBuilder& parent, std::string model, std::uint8_t hand,
                                         std::uint8_t field, float delta);
engine::EntityCommands armor_nudge_button(engine::ChildBuilder& parent, std::string key, std::uint8_t field,
                                          float delta);

// ---- systems

// Opens and closes the window with the tune flag, keeps the selection valid every frame and rebuilds the content
// when the selection or the tab list changed.
void tuning_window_system(engine::Commands cmd, engine::Res<HudFlags> flags, engine::Res<PlayerData> player,
                          engine::Res<WornGrips> worn, engine::Res<HeldGrips> held, engine::Res<ArmorTweaks> tweaks,
                          engine::Res<WeaponGrip> weapon, engine::Res<ShieldGrip> shield,
                          engine::Res<DaggerGrip> dagger,
                          engine::Query<const Look&, engine::With<LocalPlayer>> local_look,
                          engine::Query<engine::Entity, const GameWindow&> frames,
                          engine::Res<WindowPositions> positions, engine::ResMut<TuneState> state);

// The Tune button, the tab buttons and the held and worn grip buttons.
void tuning_button_system(HudPresses<TuningOpenButton> open, HudPresses<TuneTabButton> tabs,
                          HudPresses<WornNudge> worn_nudges, HudPresses<WornReset> worn_resets,
                          HudPresses<WornCopy> worn_copies, HudPresses<HeldNudge> held_nudges,
                          HudPresses<HeldReset> held_resets, HudPresses<HeldCopy> held_copies,
                          engine::ResMut<HudFlags> flags, engine::ResMut<TuneState> state,
                          engine::ResMut<WornGrips> worn, engine::ResMut<HeldGrips> held,
                          engine::Res<WeaponGrip> weapon, engine::Res<ShieldGrip> shield,
                          engine::Res<DaggerGrip> dagger, ClipboardAccess clipboard);

void held_labels_system(engine::Res<HeldGrips> held, engine::Res<WeaponGrip> weapon, engine::Res<ShieldGrip> shield,
                        engine::Res<DaggerGrip> dagger,
                        engine::Query<const HeldValueLabel&, engine::Mut<engine::ui::Text>> values,
                        engine::Query<const HeldReadout&, engine::Mut<engine::ui::Text>> readouts);

void worn_labels_system(engine::Res<WornGrips> worn,
                        engine::Query<const WornValueLabel&, engine::Mut<engine::ui::Text>> values);

void armor_button_system(HudPresses<ArmorNudge> nudges, HudPresses<ArmorReset> resets, HudPresses<ArmorCopy> copies,
                         engine::ResMut<ArmorTweaks> tweaks, ClipboardAccess clipboard);

void armor_labels_system(engine::Res<ArmorTweaks> tweaks,
                         engine::Query<const ArmorValueLabel&, engine::Mut<engine::ui::Text>> values);

// Registers the tuning window's systems for the Game state.
void add_tuning(engine::App& app);

} // namespace velkrin::client
