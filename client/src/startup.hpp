// The pure parts of the program's start: where the executable and the assets are, the version tag, the window
// title and the start banner.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velkrin::client {

// The folder that holds the running program, or the empty path when its path or parent is unavailable (which
// makes paths joined to it relative to the working directory).
std::filesystem::path executable_dir();

// Whether any kind of file-system entry exists at the path (symbolic links followed); a failed query is false.
bool entry_exists(const std::filesystem::path& path);

// The first of exe_dir/"assets", exe_dir/"../../client/assets", "client/assets" and "assets" under which a
// "models" entry exists, kept as formed (not made absolute); "assets" when none has one.
std::filesystem::path choose_asset_dir(const std::filesystem::path& exe_dir,
                                       const std::function<bool(const std::filesystem::path&)>& exists = entry_exists);

// "C{}S{}" filled with the build numbers of the two versions: C155S62 for this build.
std::string version_tag(std::string_view client_version, std::string_view shared_version);
std::string version_tag();

// "VelkrinGame ({})" filled with the version tag.
std::string window_title(std::string_view tag);

// Operating system and processor architecture names of the build target.
std::string_view platform_os();
std::string_view platform_arch();

// The banner written at the top of the log file.
std::string banner_text(std::string_view tag, const std::filesystem::path& exe_dir,
                        const std::filesystem::path& asset_dir);

} // namespace velkrin::client
