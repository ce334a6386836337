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

// Creates the resources the HUD, its windows and the developer windows share (each only when absent), builds the HUD
// on entering Game and tears it down on leaving, and registers the HUD's per-frame systems for Game.
struct HudPlugin {
  void build(engine::App& app) const;
};

} // namespace velkrin::client
