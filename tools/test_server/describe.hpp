// One-line texts of transcript events for logs and failure messages. Passwords never appear in them.
#pragma once

#include "test_server/server.hpp"

#include <string>
#include <string_view>

namespace velkrin::test_server {

// The variant's name, such as "Login" or "SelectCharacter".
std::string_view message_name(const ClientMessage& message);
std::string_view message_name(const ServerMessage& message);

// The name and the fields that identify the request (account, character, chat text); never a password.
std::string describe(const ClientMessage& message);

// "connected 0", "received 0 Login account_name=alice", "bad-input 0 <error>", "disconnected 0".
std::string describe(const Event& event);

} // namespace velkrin::test_server
