// Combat feedback in the world: the effect message the dispatcher writes for blows, heals and experience, and
// the plugin that carries it.
#pragma once

#include "engine/app/app.hpp"
#include "proto/common.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace velkrin::client {

struct FxEvent {
  struct Attack {
    TargetType attacker_type = TargetType::None;
    std::string attacker_id; // character key or mob number as text
    TargetType target_type = TargetType::None;
    std::int32_t damage = 0; // 0 or less shows no number
    Vec2 attacker_pos;
    Vec2 target_pos;
    bool operator==(const Attack&) const = default;
  };
  struct Heal {
    Vec2 target_pos;
    std::int32_t amount = 0;
    bool operator==(const Heal&) const = default;
  };
  struct Xp {
    Vec2 target_pos;
    std::int32_t amount = 0;
    bool operator==(const Xp&) const = default;
  };

  std::variant<Attack, Heal, Xp> kind;
  bool operator==(const FxEvent&) const = default;
};

// Registers the FxEvent message channel.
struct EffectsPlugin {
  void build(engine::App& app) const;
};

} // namespace velkrin::client
