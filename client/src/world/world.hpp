// The world scene's plugin and the marker of every entity that belongs to one visit of the game scene.
#pragma once

#include "engine/app/app.hpp"

namespace velkrin::client {

// Leaving the game despawns every entity that carries it, and nothing else.
struct GameEntity {};

// Creates the world's shared resources (each only when absent) for the systems of the world scene.
struct WorldPlugin {
  void build(engine::App& app) const;
};

} // namespace velkrin::client
