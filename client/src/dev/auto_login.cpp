/*
 * Turns the developer's environment settings into an `AutoLogin` that has made no progress yet.
 * `auto_login_from_env` reads the variables and leaves the text formats to the two parsers. Bad
 * input raises no error: unusable credentials leave the auto-login off, and an unusable look
 * setting leaves the default in place. Printing goes through operators that put a mask where the
 * password would be.
 */
#include "dev/auto_login.hpp"

#include "proto/version.hpp"
#include "text.hpp"

#include <ostream>

namespace velkrin::client {
std::ostream& operator<<(std::ostream& out, const Secret& /*secret*/) {
  return out << Secret::kMask;
}

std::ostream& operator<<(std::ostream& out, const Credentials& c) {
  return out << c.account << ':' << Secret::kMask << ':' << c.character;
}

// "ann:pw:Bob:x" gives account "ann", password "pw" and character "Bob:x". The password ends at
// the second ':' and so cannot contain one, while "ann:" is accepted with an empty password.
std::optional<Credentials> parse_autologin(std::string_view value) {
  const std::size_t colon = value.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    return std::nullopt;
  }
  Credentials out;
  out.account = std::string(value.substr(0, colon));
  const std::string_view rest = value.substr(colon + 1);
  const std::size_t second = rest.find(':');
  if (second == std::string_view::npos) {
    out.password = Secret(std::string(rest));
  } else {
    out.password = Secret(std::string(rest.substr(0, second)));
    out.character = std::string(rest.substr(second + 1));
  }
  return out;
}

CharLook parse_autolook(std::string_view value) {
  CharLook look;
  split_each(value, ';', [&](std::string_view raw) {
    const std::string_view piece = trim_unicode(raw);
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      // Leaves only this piece; the settings after it are still read.
      return;
    }
    const std::string_view key = trim_unicode(piece.substr(0, eq));
    const std::string_view val = piece.substr(eq + 1);
    if (key == "body") {
      look.body = std::string(trim_unicode(val));
    } else if (key == "hair") {
      look.hair = std::string(trim_unicode(val));
    } else if (key == "brows") {
      look.brows = std::string(trim_unicode(val));
    } else if (key == "beard") {
      look.beard = std::string(trim_unicode(val));
    } else if (key == "skin" || key == "hair_color") {
      const std::vector<float> rgb = parse_float_list(val);
      // "skin=0.5,0.4" has two numbers, so the colour keeps the value it had.
      if (rgb.size() == 3) {
        auto& colour = key == "skin" ? look.skin : look.hair_color;
        colour = {rgb[0], rgb[1], rgb[2]};
      }
    }
  });
  return look;
}

std::string autologin_address(const Env& env) {
  if (auto addr = env.get(kAddrVar)) {
    return std::move(*addr);
  }
  return "127.0.0.1:" + std::to_string(kDefaultPort);
}

AutoLogin auto_login_from_env(const Env& env) {
  AutoLogin out;
  out.address = autologin_address(env);
  if (const auto look = env.get(kAutoLookVar)) {
    out.look = parse_autolook(*look);
  }
  if (const auto value = env.get(kAutoLoginVar)) {
    out.credentials = parse_autologin(*value);
  }
  return out;
}

} // namespace velkrin::client
