// Parent/child links. Both sides are kept in step by the world (World::add_child, Commands ... with_children),
// so neither component can be built or edited by hand. Children keep the order in which they were added.
#pragma once

#include "engine/ecs/entity.hpp"

#include <span>
#include <vector>

namespace engine {

class World;

class Parent {
public:
  [[nodiscard]] Entity get() const { return parent_; }

private:
  friend class World;
  explicit Parent(Entity p) : parent_(p) {}
  Entity parent_;
};

class Children {
public:
  [[nodiscard]] std::span<const Entity> get() const { return list_; }
  [[nodiscard]] auto begin() const { return list_.begin(); }
  [[nodiscard]] auto end() const { return list_.end(); }
  [[nodiscard]] std::size_t size() const { return list_.size(); }
  [[nodiscard]] bool empty() const { return list_.empty(); }
  [[nodiscard]] Entity operator[](std::size_t i) const { return list_[i]; }

private:
  friend class World;
  Children() = default;
  std::vector<Entity> list_;
};

} // namespace engine
