#include "ui/hud/hud.hpp"

#include "ui/hud/chat.hpp"
#include "ui/hud/tuning.hpp"

namespace velkrin::client {

void HudPlugin::build(engine::App& app) const {
  app.init_resource<UiHovered>();
  app.init_resource<ChatLog>();
  app.init_resource<ChatExtras>();
  app.init_resource<VendorShop>();
  app.init_resource<CorpseLootState>();
  app.init_resource<HouseChestState>();
  app.init_resource<HudFlags>();
  app.init_resource<SelectedHouse>();
  app.init_resource<TuneState>();
}

} // namespace velkrin::client
