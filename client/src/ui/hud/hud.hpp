// The HUD's plugin and its shared state: which windows and overlays are open, whether the pointer is over a HUD
// panel that keeps clicks from the world, and the button-feedback markers. Other plugins order their systems
// against the HUD's input through `HudSets`.
#pragma once

#include "engine/app/app.hpp"
#include "engine/gfx/color.hpp"
#include "state.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velkrin::client {

// The engine's UI scale while the HUD is up; 1.0 everywhere else.
inline constexpr float kHudScale = 1.3F;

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

// Marks a HUD node whose hover keeps mouse clicks from acting on the world; such a node is interactive.
struct BlocksClicks {};

// The base background of an interactive HUD node, against which its hover and pressed colours are computed; added
// by the button feedback the first time it sees the node.
struct BtnFx {
  engine::Color base;
};

// An interactive node that keeps its background colour (window frames).
struct NoFx {};

// The root node of the HUD.
struct HudRoot {};

// An image node that loads this asset path (relative to the asset folder) in place of its placeholder.
struct IconPath {
  std::string path;
};

// Sets the world orders itself against: the pointer-over test runs before world picking, picking before the HUD's
// keys and clicks, those before house placement.
enum class HudSets : std::uint8_t {
  Hover, // ui_hover_system
  Input, // hud_input_system
};

// Creates the resources the HUD, its windows and the developer windows share (each only when absent), builds the HUD
// on entering Game and tears it down on leaving, and registers the HUD's per-frame systems for Game.
struct HudPlugin {
  void build(engine::App& app) const;
};

} // namespace velkrin::client
