// The crowd the game preset puts around the spawn (see `Crowd` in script.hpp).
#pragma once

#include "proto/world.hpp"
#include "test_server/script.hpp"

namespace velkrin::test_server {

void add_crowd(WorldSnapshot& snap, const Crowd& crowd, Vec2 spawn);

} // namespace velkrin::test_server
