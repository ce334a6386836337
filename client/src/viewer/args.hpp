// What a user names on the viewer's side turned into what the viewer works with: the asset folder, model paths,
// the model list and equipment maps, and the viewer program's command line (the game itself takes none).
#pragma once

#include "base/result.hpp"
#include "proto/world.hpp"
#include "viewer/viewer.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velkrin::client::viewer {

// The first of <exe folder>/assets, <exe folder>/../../client/assets, client/assets and assets that holds an entry
// named "models"; "assets" when none does.
std::filesystem::path asset_dir();

// "models/{}.glb" around the name without a leading "models/" and a trailing ".glb": "knight", "knight.glb" and
// "models/knight.glb" all give "models/knight.glb".
std::string model_path(std::string_view name);

// Every ".glb" file below <asset_folder>/models, as "models/..." with "/" between folders, sorted by bytes; with a
// filter only names containing it (both lower-cased). What cannot be read is left out; a folder reached twice
// through links is walked once.
std::vector<std::string> list_models(const std::filesystem::path& asset_folder,
                                     const std::optional<std::string>& filter = std::nullopt);

// "Slot=Item" words and bare item names (placed in the catalogue's slot, else MainHand) into an equipment map; a
// slot name that is not a slot key is reported on standard error and replaced by MainHand.
EquipmentMap parse_equip(std::span<const std::string> words);

// Whether an asset path stays inside the asset folder: relative, no ".." part, no backslash.
bool inside_asset_folder(std::string_view path);

// ---- the viewer program's command line

inline constexpr std::string_view kDefaultTitle = "VelkrinGame viewer";
inline constexpr float kSubjectSpacing = 1.5F; // subjects without --pos stand side by side this far apart

struct ListModelsRequest {
  std::optional<std::string> filter;
};
struct HelpRequest {};
// What the command line asks for: a scene to show, the model list or the usage text.
using ViewerArgs = std::variant<ViewerCfg, ListModelsRequest, HelpRequest>;

// The usage text printed by --help.
std::string_view usage();

// Reads the arguments after the program name. Models start subjects; the subject options that follow a model
// apply to it. A bad argument gives an error saying which and why.
base::Result<ViewerArgs> parse_viewer_args(std::span<const std::string> args);

} // namespace velkrin::client::viewer
