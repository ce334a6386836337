// The client's persistent settings, kept in "options.json" in the working directory. Loaded once at start-up;
// the login and settings screens change and save them.
#pragma once

#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velkrin::client {

inline constexpr std::string_view kOptionsFile = "options.json";
// No settings file comes near this; a larger one (or a device, a pipe, a folder) is not read at all.
inline constexpr std::size_t kMaxOptionsFileBytes = 1'048'576;
// Containers nested deeper than this (in skipped values) reject the text: no settings file nests at all.
inline constexpr int kMaxOptionsDepth = 256;

struct OptionsLoad;

struct Options {
  bool fullscreen = false;
  bool vsync = false;
  std::uint32_t frame_limit = 240; // 0 acts as 1
  bool remember_name = false;
  std::string saved_name;

  bool operator==(const Options&) const = default;

  // "options.json" in the working directory; the defaults on any problem, which is logged (a missing file is
  // none). Defined with the game's library, beside the log. Start-up, which runs before the log reaches its file,
  // takes `read_from` and logs the problem once it does.
  static Options load();
  // The file's values or the defaults, and why the defaults were taken.
  static OptionsLoad read_from(const std::filesystem::path& path);
  static Options load_from(const std::filesystem::path& path);

  // Strict reading: an object with the five keys (the last two optional) or an array of three to five values
  // by position. Duplicate keys, wrong types, fractions, out-of-range numbers, a byte-order mark or trailing
  // text reject the whole text, with the reason as the error.
  static base::Result<Options> parse(std::string_view text);

  // Pretty-printed with two-space indent, keys in field order, no final line break.
  [[nodiscard]] std::string to_json() const;

  // Writes the text beside the file, flushes it to the disk and renames it over the file, so the file always
  // holds either the old settings or the new ones. On a failure the old file stays as it was and the values in
  // memory as set. A file that may not be written (read-only) is not replaced. `save` logs a failure; it is
  // defined with the game's library, beside the log.
  void save() const;
  // Nothing, or why the file could not be written.
  [[nodiscard]] std::optional<std::string> save_to(const std::filesystem::path& path) const;
};

// What reading the file gave: the values, and why the defaults were taken instead (empty when the file was read,
// or is simply missing).
struct OptionsLoad {
  Options options;
  std::string problem;
};

} // namespace velkrin::client
