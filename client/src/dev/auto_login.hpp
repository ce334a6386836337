// What the developer auto-login reads from the environment: the credentials, the server address and the look
// of a character it creates. The password is kept in a type that never prints.
#pragma once

#include "env.hpp"
#include "proto/common.hpp"
#include "proto/wipe.hpp"

#include <fmt/format.h>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace velkrin::client {

inline constexpr std::string_view kAutoLoginVar = "VELKRIN_AUTOLOGIN";
inline constexpr std::string_view kAddrVar = "VELKRIN_ADDR";
inline constexpr std::string_view kAutoLookVar = "VELKRIN_AUTOLOOK";

// A secret text. Every printed form (streams, fmt, test failure output) shows a mask, never the value; only
// `reveal` gives it, for building the message that carries it to the server. The bytes it held are zeroed when
// it goes, is assigned or is moved from, so no copy of them stays in memory it gave up.
class Secret {
public:
  static constexpr std::string_view kMask = "<hidden>";

  Secret() = default;
  explicit Secret(std::string value) : value_(std::move(value)) { wipe(value); }
  ~Secret() { wipe(value_); }
  Secret(const Secret& other) = default;
  Secret(Secret&& other) noexcept : value_(std::move(other.value_)) { wipe(other.value_); }
  Secret& operator=(const Secret& other) {
    if (this != &other) {
      wipe(value_);
      value_ = other.value_;
    }
    return *this;
  }
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      wipe(value_);
      value_ = std::move(other.value_);
      wipe(other.value_);
    }
    return *this;
  }

  [[nodiscard]] const std::string& reveal() const { return value_; }
  [[nodiscard]] bool empty() const { return value_.empty(); }
  bool operator==(const Secret&) const = default;

private:
  std::string value_;
};

std::ostream& operator<<(std::ostream& out, const Secret& secret);

struct Credentials {
  std::string account;
  Secret password;
  std::string character; // empty: none given

  bool operator==(const Credentials&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Credentials& credentials);

// The auto-login's settings and progress. Without credentials the auto-login does nothing.
struct AutoLogin {
  std::string address;
  CharLook look;
  std::optional<Credentials> credentials;
  bool create_account_sent = false;
  bool login_sent = false;
  bool create_character_sent = false;
  bool select_sent = false;
};

// account ":" password [":" character]; nothing without a ":" or with an empty account name. Nothing is
// trimmed; the character name keeps every ":" after the second.
std::optional<Credentials> parse_autologin(std::string_view value);

// ";"-separated key "=" value settings over the default look: body, hair, brows, beard (trimmed texts) and skin,
// hair_color (exactly three comma-separated numbers, else unchanged). Later settings win; unknown keys and
// pieces without "=" are ignored.
CharLook parse_autolook(std::string_view value);

// The address unchanged when set, else "127.0.0.1:25000".
std::string autologin_address(const Env& env);

// Reads the three variables into a fresh `AutoLogin` (no progress).
AutoLogin auto_login_from_env(const Env& env);

} // namespace velkrin::client

template <> struct fmt::formatter<velkrin::client::Secret> : fmt::formatter<std::string_view> {
  template <typename FormatContext> auto format(const velkrin::client::Secret& /*secret*/, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(velkrin::client::Secret::kMask, ctx);
  }
};

template <> struct fmt::formatter<velkrin::client::Credentials> : fmt::formatter<std::string_view> {
  template <typename FormatContext> auto format(const velkrin::client::Credentials& c, FormatContext& ctx) const {
    return fmt::format_to(ctx.out(), "{}:{}:{}", c.account, velkrin::client::Secret::kMask, c.character);
  }
};
