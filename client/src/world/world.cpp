#include "world/world.hpp"

#include "engine/asset/plugin.hpp"
#include "engine/render/custom_material.hpp"
#include "world/armor_tweak.hpp"
#include "world/assets.hpp"
#include "world/camera.hpp"
#include "world/input.hpp"
#include "world/weapon.hpp"

namespace velkrin::client {

void WorldPlugin::build(engine::App& app) const {
  // The water material is a custom material: its store must exist before the catalogue creates the instance.
  engine::init_asset<engine::CustomMaterial>(app);

  app.init_resource<CameraZoom>();
  app.init_resource<CharView>();
  app.init_resource<KeyboardCaptured>();
  app.init_resource<PickResult>();
  app.init_resource<ArmorTweaks>();
  add_equipment(app); // held, worn and skinned gear, looks and armour fit on every rig

  app.add_systems(engine::Startup, engine::sys<init_world_assets>);
}

} // namespace velkrin::client
