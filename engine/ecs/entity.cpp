#include "engine/ecs/entity.hpp"

#include "engine/ecs/check.hpp"

#include <algorithm>

namespace engine {

std::string to_string(Entity e) {
  if (e.is_null())
    return "null";
  return std::to_string(e.index) + "v" + std::to_string(e.generation);
}

void Entities::reserve(std::size_t more) {
  alive_.reserve(alive_.size() + more);
  const std::size_t reused = std::min(free_.size(), more);
  metas_.reserve(metas_.size() + (more - reused));
}

bool Entities::free(Entity e) {
  if (!contains(e))
    return false;
  Meta& m = metas_[e.index];
  const std::uint32_t pos = m.alive_pos;
  const Entity last = alive_.back();
  alive_[pos] = last;
  metas_[last.index].alive_pos = pos;
  alive_.pop_back();
  m.alive_pos = kDead; // after the move: the last entity may be this one
  // An index whose generation would wrap is retired for good, so no stale handle can ever match again.
  if (m.generation != 0xFFFF'FFFFu) {
    ++m.generation;
    free_.push_back(e.index);
  }
  return true;
}

Entity Entities::at_index(std::uint32_t index) const {
  if (index >= metas_.size() || metas_[index].alive_pos == kDead)
    return Entity::null();
  return Entity{index, metas_[index].generation};
}

} // namespace engine
