#include "effects.hpp"

namespace velkrin::client {

void EffectsPlugin::build(engine::App& app) const {
  app.add_message<FxEvent>();
}

} // namespace velkrin::client
