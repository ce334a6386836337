// The menu screens' plugin: the screens' shared resources and, per menu state, the systems that build, run and
// tear down each screen.
#pragma once

#include "engine/app/app.hpp"

namespace velkrin::client {

struct ScreensPlugin {
  void build(engine::App& app) const;
};

} // namespace velkrin::client
