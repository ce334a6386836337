// The HUD's plugin and its shared state: which windows and overlays are open, and whether the pointer is over a
// HUD panel that keeps clicks from the world.
#pragma once

#include "engine/app/app.hpp"
#include "state.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velkrin::client {

// Each window or overlay is shown while its field is set; everything is closed at start.
struct HudFlags {
  std::optional<std::string> vendor;   // key of the NPC whose vendor window is open
  std::optional<std::uint32_t> corpse; // id of the corpse whose loot window is open
  std::optional<Tile> house_chest;     // tile of the house whose chest window is open
  bool inventory = false;
  bool player = false;
  bool trade_chest = false;
  bool paused = false;
  bool chat_open = false;
  bool admin = false;
  bool tune = false;
  bool pw_change = false;
  bool demolish_confirm = false;

  bool operator==(const HudFlags&) const = default;
};

// True while the pointer is over (or pressing) a node marked BlocksClicks.
struct UiHovered {
  bool value = false;
};

// Marks a HUD node whose hover keeps mouse clicks from acting on the world.
struct BlocksClicks {};

// Creates the resources the HUD, its windows and the tuning window share (each only when absent).
struct HudPlugin {
  void build(engine::App& app) const;
};

} // namespace velkrin::client
