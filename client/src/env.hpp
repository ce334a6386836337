// Reading the process environment for the developer switches. Every reader takes an `Env`, so tests pass a
// `MapEnv` instead of changing the real environment.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin::client {

class Env {
public:
  virtual ~Env() = default;
  // The value when the variable is present and valid Unicode (the empty value included); nothing otherwise.
  [[nodiscard]] virtual std::optional<std::string> get(std::string_view name) const = 0;

  [[nodiscard]] bool is_set(std::string_view name) const { return get(name).has_value(); }
};

// The real process environment, read anew at every call.
class ProcessEnv final : public Env {
public:
  [[nodiscard]] std::optional<std::string> get(std::string_view name) const override;
};

// A fixed environment for tests. Values are kept as bytes; one that is not valid UTF-8 counts as unset, as it
// would in the process environment.
class MapEnv final : public Env {
public:
  MapEnv() = default;
  MapEnv(std::initializer_list<std::pair<const std::string, std::string>> vars) : vars_(vars) {}

  void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }
  [[nodiscard]] std::optional<std::string> get(std::string_view name) const override;

private:
  std::map<std::string, std::string, std::less<>> vars_;
};

// The process environment as the developer switches see it.
const Env& process_env();

// The environment the developer systems read (the process environment outside tests).
struct DevEnv {
  const Env* env = &process_env();
  [[nodiscard]] const Env& get() const { return *env; }
};

// Reads the whole text as a 32-bit float in decimal notation (optional sign, digits with optional fraction and
// exponent), with no white space allowed. NaN and infinite values, spelled out or reached by overflow, count as
// unreadable: a switch given one behaves as if it were unset.
std::optional<float> read_f32(std::string_view text);

// The variable's value read with `read_f32`; nothing when unset or unreadable.
std::optional<float> env_f32(const Env& env, std::string_view name);

// Splits at every ",", trims each piece (Unicode white space), reads it with `read_f32` and keeps the pieces that
// read, in order.
std::vector<float> parse_float_list(std::string_view text);

} // namespace velkrin::client
