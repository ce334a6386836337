// The asset, glTF and animation modules log through this one function, under the target "asset".
#pragma once

#include <string_view>

namespace engine {

enum class AssetLogLevel { Info, Warn, Error };

void asset_log(AssetLogLevel level, std::string_view message);

} // namespace engine
