#include "engine/asset/log.hpp"

#include <spdlog/spdlog.h>

namespace engine {

void asset_log(AssetLogLevel level, std::string_view message) {
  switch (level) {
  case AssetLogLevel::Info:
    spdlog::info("{}", message);
    break;
  case AssetLogLevel::Warn:
    spdlog::warn("{}", message);
    break;
  case AssetLogLevel::Error:
    spdlog::error("{}", message);
    break;
  }
}

} // namespace engine
