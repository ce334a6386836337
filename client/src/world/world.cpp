#include "world/world.hpp"

#include "world/armor_tweak.hpp"
#include "world/camera.hpp"
#include "world/input.hpp"

namespace velkrin::client {

void WorldPlugin::build(engine::App& app) const {
  app.init_resource<CameraZoom>();
  app.init_resource<CharView>();
  app.init_resource<KeyboardCaptured>();
  app.init_resource<PickResult>();
  app.init_resource<ArmorTweaks>();
}

} // namespace velkrin::client
