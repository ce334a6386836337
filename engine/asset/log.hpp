// The asset, glTF and animation modules log through this one function, so the sink can change in one place.
#pragma once

#include <string_view>

namespace engine {

enum class AssetLogLevel { Info, Warn, Error };

void asset_log(AssetLogLevel level, std::string_view message);

} // namespace engine
