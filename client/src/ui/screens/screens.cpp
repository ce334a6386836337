#include "ui/screens/screens.hpp"

#include "state.hpp"

namespace velkrin::client {

void ScreensPlugin::build(engine::App& app) const {
  app.init_resource<AdminAccounts>();
}

} // namespace velkrin::client
