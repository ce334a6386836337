// Cleaning of a character look sent by a client before it is stored: unknown part names and out-of-range
// tints are replaced, so every stored look names model parts that exist.
#pragma once

#include "proto/common.hpp"

namespace velkrin {

void sanitize_look(CharLook& look);

} // namespace velkrin
