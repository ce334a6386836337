/*
 * Works out where the program and its assets lie and builds the texts that identify the build. The
 * executable's folder feeds the asset search, and both paths then go into the banner with the
 * version tag and the platform names. Nothing here keeps state between calls.
 */
#include "startup.hpp"

#include "os/exe_path.hpp"
#include "proto/version.hpp"
#include "rules/build_num.hpp"

#include <array>
#include <system_error>

namespace velkrin::client {

std::filesystem::path executable_dir() {
  const auto exe = os::executable_path();
  if (!exe || !exe->has_parent_path()) {
    return {};
  }
  return exe->parent_path();
}

bool entry_exists(const std::filesystem::path& path) {
  // The error_code overload keeps a failed query, such as a denied folder, from throwing.
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !ec;
}

std::filesystem::path choose_asset_dir(const std::filesystem::path& exe_dir,
                                       const std::function<bool(const std::filesystem::path&)>& exists) {
  // Order is priority. From /g/build/bin the second candidate reaches /g/client/assets. An empty
  // exe_dir turns the first into plain "assets", which is then tried ahead of "client/assets".
  const std::array<std::filesystem::path, 4> candidates = {
      exe_dir / "assets",
      exe_dir / "../../client/assets",
      std::filesystem::path("client/assets"),
      std::filesystem::path("assets"),
  };
  for (const auto& candidate : candidates) {
    // Probing for "models" passes over an assets folder that lacks it, so the search goes on to
    // the next candidate.
    if (exists(candidate / "models")) {
      return candidate;
    }
  }
  return "assets";
}

std::string version_tag(std::string_view client_version, std::string_view shared_version) {
  std::string tag = "C";
  tag += build_num(client_version);
  tag += 'S';
  tag += build_num(shared_version);
  return tag;
}

std::string version_tag() {
  return version_tag(kClientVersion, kSharedVersion);
}

std::string window_title(std::string_view tag) {
  std::string title = "VelkrinGame (";
  title += tag;
  title += ')';
  return title;
}

std::string_view platform_os() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macos";
#elif defined(__linux__)
  return "linux";
#else
  return "unknown";
#endif
}

// Fixed when compiled, so an x86_64 build run under emulation on an ARM machine still reports
// x86_64.
std::string_view platform_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#else
  return "unknown";
#endif
}

// Gives four lines with no newline after the last; an unavailable executable folder leaves its
// line with the label alone.
std::string banner_text(std::string_view tag, const std::filesystem::path& exe_dir,
                        const std::filesystem::path& asset_dir) {
  std::string text = "VelkrinGame client build ";
  text += tag;
  text += " starting\nexe_dir: ";
  text += exe_dir.string();
  text += "\nasset_dir: ";
  text += asset_dir.string();
  text += "\nplatform: ";
  text += platform_os();
  text += ' ';
  text += platform_arch();
  return text;
}

} // namespace velkrin::client
