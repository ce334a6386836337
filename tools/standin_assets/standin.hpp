// Writes the stand-in asset folder: every model, texture and sky face path the client loads, as simple shapes and
// patterns. Deterministic: the same bytes on every run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace standin {

struct WriteResult {
  std::vector<std::string> written; // paths relative to the root, '/'-separated, in writing order
  std::string error;                // empty on success
};

WriteResult write_standin_assets(const std::filesystem::path& root);

// The model stems under models/ that the folder holds (without items, armor, hair and outfits).
const std::vector<std::string>& character_stems();

} // namespace standin
