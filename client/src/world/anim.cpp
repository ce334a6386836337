#include "world/anim.hpp"

namespace velkrin::client {

const engine::Handle<engine::AnimationClip>& AnimClips::slot(AnimSlot s) const {
  switch (s) {
  case AnimSlot::Walk:
    return walk;
  case AnimSlot::Attack:
    return attack;
  case AnimSlot::Idle:
    return idle;
  case AnimSlot::Sit:
    return sit;
  case AnimSlot::Attack2h:
    return attack_2h;
  case AnimSlot::Idle2h:
    return idle_2h;
  case AnimSlot::Gather:
    return gather;
  case AnimSlot::Run:
    return run;
  }
  return walk;
}

std::array<engine::Handle<engine::AnimationClip>, kAnimSlots> AnimClips::graph_clips() const {
  return {walk, attack, idle, sit, attack_2h ? attack_2h : attack, idle_2h ? idle_2h : idle, gather ? gather : attack,
          run};
}

} // namespace velkrin::client
