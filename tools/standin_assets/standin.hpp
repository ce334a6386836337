// Writes the stand-in asset folder: every model, texture and sky face path the client loads, as simple shapes and
// patterns. Deterministic: the same bytes on every run.
#pragma once

#include "base/result.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace standin {

// The paths written, relative to the root, '/'-separated, in writing order; else the file that could not be written
// (writing stops there).
base::Result<std::vector<std::string>> write_standin_assets(const std::filesystem::path& root);

// The model stems under models/ that the folder holds (without items, armor, hair and outfits).
const std::vector<std::string>& character_stems();

} // namespace standin
