// One non-trivial value of every message variant, in wire-tag order: the round-trip tests and the fuzz seed
// corpus both start from these.
#pragma once

#include "proto/client_message.hpp"
#include "proto/server_message.hpp"

#include <vector>

namespace velkrin::samples {

// Exactly one value per ClientMessage alternative, value i holding alternative i.
std::vector<ClientMessage> client_messages();
// Exactly one value per ServerMessage alternative, value i holding alternative i.
std::vector<ServerMessage> server_messages();

// A snapshot with every collection filled, a chest, strings on every varint boundary of their length.
WorldSnapshot full_world();

} // namespace velkrin::samples
