/*
 * Keeps the two sides of the hierarchy in step: a child's Parent component and the ordered
 * Children list of that parent. Links are made in insert_child and cut in unlink_from_parent,
 * which re-parenting and despawning both run first. Despawning then walks the subtree and clears
 * each entity out of the storages before its id is freed.
 */
#include "engine/ecs/world.hpp"

#include <algorithm>
#include <utility>

namespace engine {

bool World::despawn(Entity e) {
  if (!is_alive(e))
    return false;
  unlink_from_parent(e);
  // Depth-first over the subtree; the root's links were cut above, the rest go with their entities.
  std::vector<Entity> stack{e};
  while (!stack.empty()) {
    Entity cur = stack.back();
    stack.pop_back();
    // Children go on the stack before despawn_one removes the list they are read from.
    if (const auto* ch = get<Children>(cur)) {
      for (Entity c : *ch)
        stack.push_back(c);
    }
    despawn_one(cur);
  }
  return true;
}

void World::despawn_descendants(Entity e) {
  if (!is_alive(e))
    return;
  auto* ch = storage<Children>();
  if (ch == nullptr || !ch->contains(e))
    return;
  // Copied because each despawn unlinks its child from this very list and, with the last one,
  // removes the Children component itself.
  const std::vector<Entity> kids(ch->get(e)->begin(), ch->get(e)->end());
  for (Entity c : kids)
    despawn(c);
}

void World::add_storage(TypeIndex i, std::unique_ptr<StorageBase> storage) {
  if (i >= storages_.size())
    storages_.resize(std::size_t{i} + 1);
  storages_[i] = std::move(storage);
  // The raw pointer survives growth of storages_, which moves the unique_ptr and not the storage
  // it owns.
  storage_list_.push_back(storages_[i].get());
}

void World::despawn_one(Entity e) {
  for (StorageBase* s : storage_list_)
    s->remove(e);
  entities_.free(e);
}

void World::unlink_from_parent(Entity child) {
  auto* ps = storage<Parent>();
  if (ps == nullptr)
    return;
  Parent* p = ps->get(child);
  if (p == nullptr)
    return;
  // Read out before the removal, which overwrites or destroys the slot p points to.
  const Entity parent = p->get();
  ps->remove(child);
  auto* cs = storage<Children>();
  Children* ch = cs != nullptr ? cs->get(parent) : nullptr;
  if (ch == nullptr)
    return;
  auto& list = ch->list_;
  list.erase(std::remove(list.begin(), list.end(), child), list.end());
  if (list.empty()) {
    cs->remove(parent);
  } else {
    cs->changed_at(cs->slot(parent)) = change_tick_;
  }
}

bool World::add_child(Entity parent, Entity child) {
  const auto* ch = get<Children>(parent);
  return insert_child(parent, ch != nullptr ? ch->size() : 0, child);
}

bool World::insert_child(Entity parent, std::size_t index, Entity child) {
  if (!is_alive(parent) || !is_alive(child))
    return false;
  for (Entity a = parent; !a.is_null(); a = parent_of(a)) {
    ENGINE_CHECK(a != child, "an entity cannot become a child of itself or of one of its descendants");
  }
  // Runs before the list is looked up, since it may remove or move the parent's Children slot. For
  // a child already in this list, index counts without it: placing A at 2 in A, B, C gives B, C,
  // A.
  unlink_from_parent(child);
  storage_or_create<Parent>().insert(child, Parent(parent), change_tick_);
  auto& cs = storage_or_create<Children>();
  Children* ch = cs.get(parent);
  if (ch == nullptr)
    ch = &cs.insert(parent, Children(), change_tick_);
  auto& list = ch->list_;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), child);
  cs.changed_at(cs.slot(parent)) = change_tick_;
  return true;
}

bool World::remove_parent(Entity child) {
  if (!is_alive(child) || !has<Parent>(child))
    return false;
  unlink_from_parent(child);
  return true;
}

Entity World::parent_of(Entity e) const {
  const auto* p = get<Parent>(e);
  return p != nullptr ? p->get() : Entity::null();
}

std::span<const Entity> World::children_of(Entity e) const {
  const auto* c = get<Children>(e);
  return c != nullptr ? c->get() : std::span<const Entity>{};
}

} // namespace engine
