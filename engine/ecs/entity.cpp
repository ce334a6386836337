#include "engine/ecs/entity.hpp"

#include "engine/ecs/check.hpp"

namespace engine {

std::string to_string(Entity e) {
  if (e.is_null())
    return "null";
  return std::to_string(e.index) + "v" + std::to_string(e.generation);
}

Entity Entities::alloc() {
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    ENGINE_CHECK(metas_.size() < Entity::kNoIndex, "entity indices are exhausted");
    index = static_cast<std::uint32_t>(metas_.size());
    metas_.emplace_back();
  }
  Meta& m = metas_[index];
  m.alive = true;
  m.alive_pos = static_cast<std::uint32_t>(alive_.size());
  Entity e{index, m.generation};
  alive_.push_back(e);
  return e;
}

bool Entities::free(Entity e) {
  if (!contains(e))
    return false;
  Meta& m = metas_[e.index];
  m.alive = false;
  const std::uint32_t pos = m.alive_pos;
  const Entity last = alive_.back();
  alive_[pos] = last;
  metas_[last.index].alive_pos = pos;
  alive_.pop_back();
  // An index whose generation would wrap is retired for good, so no stale handle can ever match again.
  if (m.generation != 0xFFFF'FFFFu) {
    ++m.generation;
    free_.push_back(e.index);
  }
  return true;
}

Entity Entities::at_index(std::uint32_t index) const {
  if (index >= metas_.size() || !metas_[index].alive)
    return Entity::null();
  return Entity{index, metas_[index].generation};
}

} // namespace engine
