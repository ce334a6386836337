/*
 * Turns calls on an entity into queued lambdas and runs them against the world in order. The
 * lambdas hold entity handles by value, so they don't depend on the EntityCommands that queued
 * them.
 */
#include "engine/ecs/commands.hpp"

namespace engine {

void CommandQueue::apply(World& world) {
  // The batch is moved out because a running command may push more, which could reallocate the
  // vector being walked. Those run in the next round.
  while (!cmds_.empty()) {
    auto batch = std::move(cmds_);
    cmds_.clear();
    for (auto& c : batch)
      c->apply(world);
  }
}

void EntityCommands::despawn() {
  commands_->queue([e = entity_](World& w) { w.despawn(e); });
}

void EntityCommands::despawn_descendants() {
  commands_->queue([e = entity_](World& w) { w.despawn_descendants(e); });
}

EntityCommands& EntityCommands::add_child(Entity child) {
  commands_->queue([p = entity_, child](World& w) { w.add_child(p, child); });
  return *this;
}

EntityCommands& EntityCommands::insert_child(std::size_t index, Entity child) {
  commands_->queue([p = entity_, index, child](World& w) { w.insert_child(p, index, child); });
  return *this;
}

EntityCommands& EntityCommands::set_parent(Entity parent) {
  commands_->queue([parent, c = entity_](World& w) { w.add_child(parent, c); });
  return *this;
}

EntityCommands& EntityCommands::remove_parent() {
  commands_->queue([c = entity_](World& w) { w.remove_parent(c); });
  return *this;
}

} // namespace engine
