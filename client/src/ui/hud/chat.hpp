// The chat lines of the game: the log the chat box shows and the lines only this client has.
#pragma once

#include "proto/world.hpp"

#include <vector>

namespace velkrin::client {

inline constexpr std::size_t kChatLines = 100;

// Oldest first; written by the dispatcher, emptied when the game is left.
struct ChatLog {
  std::vector<ChatEntry> entries;
};

// Private lines from the server and the client's own "[SERVER]" lines, which a full snapshot does not carry.
struct ChatExtras {
  std::vector<ChatEntry> entries;
};

} // namespace velkrin::client
