/*
 * Turns protocol messages and transcript events into short texts. An event's text gives what
 * happened and the connection number; a received message adds its own description, which starts
 * with the variant name taken from the codec. Message types without a branch here are described by
 * name alone, so new fields stay out of the logs until a branch writes them.
 */
#include "test_server/describe.hpp"

#include "proto/codec.hpp"

namespace velkrin::test_server {
namespace {

// Cuts the codec's name after its last "::", so "struct variant ClientMessage::Login" gives
// "Login"; a name without "::" comes back whole. The result is a view into that name, not a copy.
template <class M> std::string_view short_name() {
  // The codec names each variant "struct variant ClientMessage::Login" or "unit variant ...".
  const std::string_view full = wire::Record<M>::name;
  const auto at = full.rfind("::");
  return at == std::string_view::npos ? full : full.substr(at + 2);
}

// Quotes inside the text are not escaped, so the result is meant for reading, not for parsing
// back.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  out += s;
  out += '"';
  return out;
}

} // namespace

std::string_view message_name(const ClientMessage& message) {
  // The visitor sees a const reference; decay_t strips it so that the codec record of the plain
  // message type is looked up.
  return std::visit([](const auto& m) { return short_name<std::decay_t<decltype(m)>>(); }, message);
}

std::string_view message_name(const ServerMessage& message) {
  return std::visit([](const auto& m) { return short_name<std::decay_t<decltype(m)>>(); }, message);
}

std::string describe(const ClientMessage& message) {
  std::string out(message_name(message));
  // A login also carries a password. Each branch picks its fields by hand, which is what keeps
  // that one out of the text.
  if (const auto* m = std::get_if<client_msg::Login>(&message)) {
    out += " account_name=" + quoted(m->account_name);
  } else if (const auto* ca = std::get_if<client_msg::CreateAccount>(&message)) {
    out += " account_name=" + quoted(ca->account_name);
  } else if (const auto* cc = std::get_if<client_msg::CreateCharacter>(&message)) {
    out += " character_name=" + quoted(cc->character_name) + " class=" + quoted(cc->class_name);
  } else if (const auto* sc = std::get_if<client_msg::SelectCharacter>(&message)) {
    out += " character_name=" + quoted(sc->character_name);
  } else if (const auto* dc = std::get_if<client_msg::DeleteCharacter>(&message)) {
    out += " character_name=" + quoted(dc->character_name);
  } else if (const auto* chat = std::get_if<client_msg::Chat>(&message)) {
    out += " text=" + quoted(chat->text);
  }
  return out;
}

std::string describe(const Event& event) {
  if (const auto* c = std::get_if<Connected>(&event)) {
    return "connected " + std::to_string(c->connection);
  }
  if (const auto* r = std::get_if<Received>(&event)) {
    return "received " + std::to_string(r->connection) + " " + describe(r->message);
  }
  if (const auto* b = std::get_if<BadInput>(&event)) {
    return "bad-input " + std::to_string(b->connection) + " " + b->error;
  }
  // The last kind is fetched with std::get, which throws on a mismatch, so a new event kind needs
  // its own branch above.
  return "disconnected " + std::to_string(std::get<Disconnected>(event).connection);
}

} // namespace velkrin::test_server
