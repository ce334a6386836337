/*
 * Walks entity hierarchies with an explicit stack and queues changes to a rig's WearSet. The
 * queued changes look at the rig when they apply, not when they are queued, so several systems can
 * add stems in one frame without overwriting each other.
 */
#include "world/weapon/rig.hpp"

#include <utility>

namespace velkrin::client {

std::vector<engine::Entity> collect_descendants(engine::Entity root, const ChildrenOf& children_of,
                                                const EntitySet* skip) {
  std::vector<engine::Entity> out;
  const auto first = children_of(root);
  std::vector<engine::Entity> stack(first.begin(), first.end());
  const bool skipping = skip != nullptr && !skip->empty();
  // There is no visited set, so the hierarchy must be free of cycles. With children a and b under
  // the root and c under a, the result is b, a, c.
  while (!stack.empty()) {
    const engine::Entity e = stack.back();
    stack.pop_back();
    if (skipping && skip->contains(e)) {
      continue;
    }
    out.push_back(e);
    const auto children = children_of(e);
    stack.insert(stack.end(), children.begin(), children.end());
  }
  return out;
}

std::vector<engine::Entity> collect_descendants(const engine::World& world, engine::Entity root,
                                                const EntitySet* skip) {
  return collect_descendants(
      root, [&world](engine::Entity e) { return world.children_of(e); }, skip);
}

bool is_descendant(engine::Entity root, engine::Entity candidate, const ChildrenOf& children_of) {
  const auto first = children_of(root);
  std::vector<engine::Entity> stack(first.begin(), first.end());
  while (!stack.empty()) {
    const engine::Entity e = stack.back();
    stack.pop_back();
    if (e == candidate) {
      return true;
    }
    const auto children = children_of(e);
    stack.insert(stack.end(), children.begin(), children.end());
  }
  return false;
}

void queue_wear_stems(engine::Commands& commands, engine::Entity rig, std::vector<std::string> stems) {
  // Of two calls queued for a rig without a WearSet, the first inserts it and the second appends
  // to it.
  commands.queue([rig, stems = std::move(stems)](engine::World& w) mutable {
    if (auto* held = w.get_mut<WearSet>(rig)) {
      held->stems.insert(held->stems.end(), std::make_move_iterator(stems.begin()),
                         std::make_move_iterator(stems.end()));
      return;
    }
    w.insert(rig, WearSet{std::move(stems)});
  });
}

void queue_wear_set_removal(engine::Commands& commands, engine::Entity rig) {
  // Stems appended after the list was drained but before this applies keep the component alive for
  // the next spawn.
  commands.queue([rig](engine::World& w) {
    const auto* held = w.get<WearSet>(rig);
    if (held != nullptr && held->stems.empty()) {
      w.remove<WearSet>(rig);
    }
  });
}

} // namespace velkrin::client
