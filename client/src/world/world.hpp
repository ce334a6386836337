// The world scene's plugin, the marker of every entity of one visit of the game scene, and the scene's life: lit
// and laid out on entering the game, removed with its per-visit state on leaving it.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/gfx/mesh.hpp"
#include "engine/render/frame.hpp"
#include "state.hpp"

#include <glm/glm.hpp>
#include <optional>

namespace velkrin::client {

struct AdminState;
struct CameraZoom;
struct MoveInput;
struct PlacingDeed;
struct WorldAssets;
struct WorldLabels;

// Leaving the game despawns every entity that carries it (with its descendants), and nothing else.
struct GameEntity {};

// Creates the resources of the world scene (each only when absent), and registers its systems for start-up, the
// game's enter and exit hooks and the per-frame update of the game and the two menu states that show preview
// heroes. `add_rigs` adds what dresses and inspects character rigs (the program passes the equipment and the
// skeleton diagnostics), ordered among the world's own systems.
struct WorldPlugin {
  void (*add_rigs)(engine::App& app) = nullptr;
  void build(engine::App& app) const;
};

// Run condition: the state shows character rigs to dress and animate (the game, the character list and character
// creation); one instance of each such system serves all three.
bool shows_rigs(std::optional<engine::Res<engine::State<AppState>>> state);

// The point on the terrain surface at tile coordinates (x, z).
glm::vec3 tile_to_world(float x, float z);

// Entering the game: the sun, the fill light, the ambient light and the terrain.
void setup_game(engine::Commands cmd, engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                engine::Res<WorldAssets> assets, engine::ResMut<engine::AmbientLight> ambient);

// Leaving the game: every GameEntity despawned, the per-visit resources reset and marked changed.
void teardown_game(engine::Commands cmd, engine::Query<engine::Entity, engine::With<GameEntity>> scene,
                   engine::ResMut<CameraZoom> zoom, engine::ResMut<MoveInput> move, engine::ResMut<PlacingDeed> placing,
                   engine::ResMut<WorldLabels> labels, engine::ResMut<SelectedHouse> selected_house,
                   engine::ResMut<AdminState> admin, engine::ResMut<TextFocus> focus);

} // namespace velkrin::client
