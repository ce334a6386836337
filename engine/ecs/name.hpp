// A readable name on an entity (glTF node names, debugging, lookups by name path).
#pragma once

#include <string>
#include <string_view>

namespace engine {

struct Name {
  std::string value;

  Name() = default;
  Name(std::string v) : value(std::move(v)) {} // NOLINT(google-explicit-constructor): Name{"x"} reads well
  Name(const char* v) : value(v) {}            // NOLINT(google-explicit-constructor)
  [[nodiscard]] std::string_view as_str() const { return value; }
  bool operator==(const Name&) const = default;
};

} // namespace engine
