// The client's persistent settings, kept in "options.json" in the working directory. Loaded once at start-up;
// the login and settings screens change and save them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velkrin::client {

inline constexpr std::string_view kOptionsFile = "options.json";

struct Options {
  bool fullscreen = false;
  bool vsync = false;
  std::uint32_t frame_limit = 240; // 0 acts as 1
  bool remember_name = false;
  std::string saved_name;

  bool operator==(const Options&) const = default;

  // "options.json" in the working directory; the defaults on any problem.
  static Options load();
  static Options load_from(const std::filesystem::path& path);

  // Strict reading: an object with the five keys (the last two optional) or an array of three to five values
  // by position. Duplicate keys, wrong types, fractions, out-of-range numbers, a byte-order mark or trailing
  // text reject the whole text.
  static std::optional<Options> parse(std::string_view text);

  // Pretty-printed with two-space indent, keys in field order, no final line break.
  [[nodiscard]] std::string to_json() const;

  // Replaces the file's whole contents; a failure is ignored and reported to no one.
  void save() const;
  void save_to(const std::filesystem::path& path) const;
};

} // namespace velkrin::client
