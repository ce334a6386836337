/*
 * Turns asset reference text into a checked relative path plus label, and reads lower-case
 * extensions. Parsing works on the text alone, without touching the disk. It splits off the label,
 * unifies separators, normalises, then judges the result.
 */
#include "engine/asset/asset_path.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace engine {

base::Result<AssetPath> parse_asset_path(std::string_view text) {
  AssetPath out;
  std::string_view file = text;
  if (auto hash = text.find('#'); hash != std::string_view::npos) {
    file = text.substr(0, hash);
    out.label = std::string(text.substr(hash + 1));
    if (out.label.empty()) {
      return base::Error{"empty label after '#'"};
    }
  }
  if (file.empty()) {
    return base::Error{"empty asset path"};
  }
  if (file.find('\0') != std::string_view::npos) {
    return base::Error{"asset path holds a NUL character"};
  }
  std::string slashed(file);
  // Must come before normalising: where '\' is an ordinary filename character, "a\..\..\b" would
  // otherwise hide its climb.
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const std::filesystem::path normal = std::filesystem::path(slashed).lexically_normal();
  if (normal.has_root_name() || normal.has_root_directory()) {
    return base::Error{"absolute asset path"};
  }
  const std::string generic = normal.generic_string();
  // Tested after normalising, when inner dots are resolved: "a/../b" passes as "b", while
  // "a/../../b" becomes "../b" and fails.
  if (generic.empty() || generic == "." || generic == ".." || generic.starts_with("../")) {
    return base::Error{"asset path leaves the asset folder"};
  }
  if (generic.ends_with('/')) {
    return base::Error{"asset path names a folder"};
  }
  out.file = generic;
  return out;
}

std::string asset_extension(std::string_view file) {
  const auto slash = file.find_last_of('/');
  const auto dot = file.find_last_of('.');
  // A dot before the last slash belongs to a folder: "v1.2/body" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return {};
  }
  std::string ext(file.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

} // namespace engine
