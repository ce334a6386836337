// Asset paths as game code writes them: "models/body.glb", or "models/body.glb#Scene0" for a labelled part.
#pragma once

#include "base/result.hpp"

#include <string>
#include <string_view>

namespace engine {

struct AssetPath {
  std::string file;  // normalised, '/'-separated, relative to the asset root
  std::string label; // empty for the file's own asset
};

// Splits at the first '#' and normalises the file part. Absolute paths and paths that climb out of the asset
// root are refused, so a name from outside can never reach other files.
base::Result<AssetPath> parse_asset_path(std::string_view text);

// Lower-case extension of the file part without the dot ("glb"), or empty.
std::string asset_extension(std::string_view file);

} // namespace engine
