// LogPlugin: sets the level, installs an optional extra layer, and opens an info-level span "system" (field
// "name" = the system's name) around each system run and "system_commands" around applying its commands.
#pragma once

#include "engine/app/app.hpp"
#include "engine/log/log.hpp"

#include <functional>
#include <memory>

namespace engine {

struct LogPlugin {
  log::Level level = log::Level::Info;
  // Called once while the plugin is built; a null result adds nothing.
  std::function<std::shared_ptr<log::Layer>()> custom_layer;

  void build(App& app) const;
};

} // namespace engine
