#include "world/world.hpp"

#include "engine/asset/plugin.hpp"
#include "engine/render/components.hpp"
#include "engine/render/custom_material.hpp"
#include "map/island.hpp"
#include "world/anim.hpp"
#include "world/assets.hpp"
#include "world/camera.hpp"
#include "world/corpses.hpp"
#include "world/entities.hpp"
#include "world/input.hpp"
#include "world/motion.hpp"
#include "world/placement.hpp"
#include "world/sync.hpp"
#include "world/target_ring.hpp"
#include "world/terrain.hpp"

#include <glm/gtc/quaternion.hpp>

namespace velkrin::client {
namespace {

// Euler angles applied in Y, X, Z order: a turn about the vertical axis, then about the turned X axis.
glm::quat euler_yxz(float y, float x, float z) {
  return glm::angleAxis(y, glm::vec3(0, 1, 0)) * glm::angleAxis(x, glm::vec3(1, 0, 0)) *
         glm::angleAxis(z, glm::vec3(0, 0, 1));
}

} // namespace

bool shows_rigs(std::optional<engine::Res<engine::State<AppState>>> state) {
  if (!state) {
    return false;
  }
  const AppState s = (*state)->get();
  return s == AppState::Game || s == AppState::Characters || s == AppState::CreateCharacter;
}

glm::vec3 tile_to_world(float x, float z) {
  return {x, ground_height(x, z), z};
}

void setup_game(engine::Commands cmd, engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                engine::Res<WorldAssets> assets, engine::ResMut<engine::AmbientLight> ambient) {
  engine::DirectionalLight sun;
  sun.color = engine::Color::srgb(1.0F, 0.87F, 0.7F);
  sun.illuminance = 5500.0F;
  sun.shadows = true;
  // One cascade over camera distances 0.1..90; the renderer's single shadow map covers that range.
  sun.shadow_min_distance = 0.1F;
  sun.shadow_max_distance = 90.0F;
  cmd.spawn(GameEntity{}, sun, engine::Transform::from_rotation(euler_yxz(-0.6F, -0.9F, 0.0F)),
            engine::Visibility::Inherited);

  engine::DirectionalLight fill;
  fill.color = engine::Color::srgb(0.55F, 0.63F, 0.8F);
  fill.illuminance = 1300.0F;
  fill.shadows = false;
  cmd.spawn(GameEntity{}, fill, engine::Transform::from_rotation(euler_yxz(2.4F, -0.5F, 0.0F)),
            engine::Visibility::Inherited);

  ambient->color = engine::Color::srgb(0.3F, 0.36F, 0.48F);
  ambient->brightness = 70.0F;

  spawn_terrain(cmd, *meshes, *assets);
}

void teardown_game(engine::Commands cmd, engine::Query<engine::Entity, engine::With<GameEntity>> scene,
                   engine::ResMut<CameraZoom> zoom, engine::ResMut<MoveInput> move, engine::ResMut<PlacingDeed> placing,
                   engine::ResMut<WorldLabels> labels, engine::ResMut<SelectedHouse> selected_house,
                   engine::ResMut<AdminState> admin, engine::ResMut<TextFocus> focus) {
  for (const engine::Entity e : scene) {
    cmd.entity(e).despawn();
  }
  // Every reset marks its resource changed, also when the value was already the reset one.
  zoom->value = 1.0F;
  move->direction = {0.0F, 0.0F}; // the run mode carries over to the next visit
  *placing = PlacingDeed{};
  labels->by_id.clear();
  selected_house->tile.reset();
  admin->built_tab = kAdminNothingBuilt; // rebuilt when next shown; the chosen tab stays
  focus->entity.reset();
}

void WorldPlugin::build(engine::App& app) const {
  // The water material is a custom material: its store must exist before the catalogue creates the instance.
  engine::init_asset<engine::CustomMaterial>(app);
  app.add_plugins(TargetRingPlugin{});

  app.init_resource<CameraZoom>();
  app.init_resource<CharView>();
  app.init_resource<KeyboardCaptured>();
  app.init_resource<PickResult>();
  if (add_rigs != nullptr) {
    add_rigs(app);
  }

  app.add_systems(engine::Startup, engine::sys<init_world_assets>, engine::sys<setup_camera>);
  app.add_systems(engine::OnEnter{AppState::Game}, engine::sys<setup_game>);
  app.add_systems(engine::OnExit{AppState::Game}, engine::sys<teardown_game>);

  // While in the game: the scene's entities from the snapshots, their motion and animation, and the camera.
  const auto in_game = [] { return engine::in_state(AppState::Game); };
  app.add_systems(engine::Update, engine::systems(engine::sys<sync_entities>, engine::sys<lerp_to_target>,
                                                  engine::sys<corpse_tumble_system>, engine::sys<corpse_ground_system>)
                                      .run_if(in_game())
                                      .in_set(NetSets::Readers));
  // The preview heroes of the character list and the character creation screen animate too.
  app.add_systems(engine::Update, engine::systems(engine::sys<animate_walks>.in_set(AnimSystems{}).run_if(&shows_rigs),
                                                  engine::sys<trigger_attack_anims>.run_if(in_game()))
                                      .in_set(NetSets::Readers));
  app.add_systems(engine::Update,
                  engine::sys<camera_follow>.in_set(CameraSystems{}).run_if(in_game()).in_set(NetSets::Readers));
  // The wheel acts on the camera only where the pointer is not over the HUD, as this frame's hover test found it.
  app.add_systems(engine::Update, engine::systems(engine::sys<camera_zoom>, engine::sys<charview_orbit>)
                                      .after(HudSets::Hover)
                                      .run_if(in_game())
                                      .in_set(NetSets::Readers));

  add_world_input(app); // movement keys and world picking
  add_placement(app);
  add_terrain(app); // ground, water, props, paved paths, sky, campfire and chest
}

} // namespace velkrin::client
