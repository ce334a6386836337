// The tuning window's selected tab and what its content was last built from.
#pragma once

#include "equipment/slots.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkrin::client {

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

} // namespace velkrin::client
