/*
 * Maps each asset log level to the engine logger's level of the same name, so callers need not
 * include the engine's logger.
 */
#include "engine/asset/log.hpp"

#include "engine/log/log.hpp"

namespace engine {

void asset_log(AssetLogLevel level, std::string_view message) {
  switch (level) {
  case AssetLogLevel::Info:
    log::write(log::Level::Info, "asset", message);
    break;
  case AssetLogLevel::Warn:
    log::write(log::Level::Warn, "asset", message);
    break;
  case AssetLogLevel::Error:
    log::write(log::Level::Error, "asset", message);
    break;
  }
}

} // namespace engine
