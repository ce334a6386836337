// Entity handles: an index into the world's tables plus a generation, so a handle kept past a despawn never
// names the entity that later reuses its index.
#pragma once

#include "engine/ecs/check.hpp"
#include "engine/ecs/dense.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {

struct Entity {
  static constexpr std::uint32_t kNoIndex = 0xFFFF'FFFFu;

  std::uint32_t index = kNoIndex;
  std::uint32_t generation = 0;

  static constexpr Entity null() { return Entity{}; }
  [[nodiscard]] constexpr bool is_null() const { return index == kNoIndex; }
  [[nodiscard]] constexpr std::uint64_t to_bits() const { return (std::uint64_t{generation} << 32) | index; }
  constexpr bool operator==(const Entity&) const = default;
  constexpr auto operator<=>(const Entity& o) const { return to_bits() <=> o.to_bits(); }
};

// "12v3": index 12, generation 3 ("null" for the null handle).
std::string to_string(Entity e);

// Allocates indices and generations and keeps a dense list of live entities for whole-world iteration.
class Entities {
public:
  Entity alloc() {
    std::uint32_t index;
    if (free_.empty()) {
      ENGINE_CHECK(metas_.size() < Entity::kNoIndex, "entity indices are exhausted");
      index = static_cast<std::uint32_t>(metas_.size());
      metas_.push_back(Meta{});
    } else {
      index = free_.back();
      free_.pop_back();
    }
    Meta& m = metas_[index];
    m.alive_pos = static_cast<std::uint32_t>(alive_.size());
    const Entity e{index, m.generation};
    alive_.push_back(e);
    return e;
  }
  // Room for `more` entities beyond those alive, for a batch that says its size before it is spawned.
  void reserve(std::size_t more);
  // One past the highest index `more` further entities may take.
  [[nodiscard]] std::size_t index_end(std::size_t more) const {
    return metas_.size() + (more > free_.size() ? more - free_.size() : 0);
  }
  // False when the handle is stale or null.
  bool free(Entity e);
  [[nodiscard]] bool contains(Entity e) const {
    return e.index < metas_.size() && metas_[e.index].alive_pos != kDead && metas_[e.index].generation == e.generation;
  }
  [[nodiscard]] std::size_t size() const { return alive_.size(); }
  // Live entities in no fixed order; grows when entities are spawned, so iterate by index.
  [[nodiscard]] const DenseArray<Entity>& alive() const { return alive_; }
  // Current live entity at `index`, or null.
  [[nodiscard]] Entity at_index(std::uint32_t index) const;

private:
  static constexpr std::uint32_t kDead = 0xFFFF'FFFFu;
  struct Meta {
    std::uint32_t generation = 0;
    std::uint32_t alive_pos = kDead; // position in alive_, or kDead
  };
  DenseArray<Meta> metas_;
  std::vector<std::uint32_t> free_;
  DenseArray<Entity> alive_;
};

} // namespace engine

template <> struct std::hash<engine::Entity> {
  std::size_t operator()(const engine::Entity& e) const noexcept { return std::hash<std::uint64_t>{}(e.to_bits()); }
};
