/*
 * Turns client state into text: state names, the player's lookup key and icon paths.
 */
#include "state.hpp"

#include "text.hpp"

namespace velkrin::client {

std::string_view debug_name(AppState state) {
  switch (state) {
  case AppState::Intro:
    return "Intro";
  case AppState::JoinServer:
    return "JoinServer";
  case AppState::Login:
    return "Login";
  case AppState::Characters:
    return "Characters";
  case AppState::CreateCharacter:
    return "CreateCharacter";
  case AppState::Settings:
    return "Settings";
  case AppState::Info:
    return "Info";
  case AppState::Accounts:
    return "Accounts";
  case AppState::Game:
    return "Game";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

std::string Session::char_key() const {
  // Each part is lower-cased before joining: unicode_lower looks past ":", so in the joined text a
  // capital sigma ending the account could miss its final form.
  std::string key = unicode_lower(account);
  key += ':';
  key += unicode_lower(character);
  return key;
}

std::string item_icon_path(std::string_view name) {
  std::string path = "textures/items/";
  path += name;
  path += ".png";
  return path;
}

} // namespace velkrin::client
