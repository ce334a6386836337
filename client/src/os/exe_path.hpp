// The running program's own path: the one operating-system call behind the asset and log folder choices.
#pragma once

#include <filesystem>
#include <optional>

namespace velkrin::client::os {

// Absolute path of the running program file, or nothing when the system cannot tell.
std::optional<std::filesystem::path> executable_path();

} // namespace velkrin::client::os
