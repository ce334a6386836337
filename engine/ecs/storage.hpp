// Component storage: one sparse set per component type. Dense arrays of values, owners and ticks iterate
// fast; the sparse array maps an entity index to its dense slot. Removal swaps the last slot in, so slots move.
#pragma once

#include "engine/ecs/entity.hpp"
#include "engine/ecs/tick.hpp"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace engine {

class StorageBase {
public:
  static constexpr std::uint32_t kNone = 0xFFFF'FFFFu;

  virtual ~StorageBase() = default;
  virtual bool remove(Entity e) = 0;

  [[nodiscard]] std::size_t size() const { return entities_.size(); }
  [[nodiscard]] const std::vector<Entity>& entities() const { return entities_; }
  // Dense slot of the entity now living at e.index, or kNone. Only valid for a live entity.
  [[nodiscard]] std::uint32_t slot(Entity e) const { return e.index < sparse_.size() ? sparse_[e.index] : kNone; }
  [[nodiscard]] bool contains(Entity e) const {
    const std::uint32_t s = slot(e);
    return s != kNone && entities_[s] == e;
  }
  // Ticks live in two arrays of their own: iteration that marks writes touches only the changed ticks.
  [[nodiscard]] Tick& changed_at(std::uint32_t slot) { return changed_[slot]; }
  [[nodiscard]] ComponentTicks ticks_at(std::uint32_t slot) const { return {added_[slot], changed_[slot]}; }
  // Raw arrays for query iteration; valid until the next structural change.
  [[nodiscard]] const std::uint32_t* sparse_data() const { return sparse_.data(); }
  [[nodiscard]] std::size_t sparse_size() const { return sparse_.size(); }
  [[nodiscard]] Tick* added_data() { return added_.data(); }
  [[nodiscard]] Tick* changed_data() { return changed_.data(); }
  [[nodiscard]] std::span<const Tick> changed_ticks() const { return changed_; }
  // Whether any slot changed (or was added) after `since`: one pass over the change ticks.
  [[nodiscard]] bool any_changed_since(Tick since) const { return any_newer(changed_, since); }
  // Advances on every insert of a new entity and every removal: while it stays the same, slots keep their
  // owners, so caches of slots (and of whatever entities hold this component) stay valid.
  [[nodiscard]] std::uint64_t layout_version() const { return layout_version_; }

protected:
  std::uint32_t add_slot(Entity e, Tick tick) {
    ++layout_version_;
    if (e.index >= sparse_.size())
      sparse_.resize(std::size_t{e.index} + 1, kNone);
    const auto s = static_cast<std::uint32_t>(entities_.size());
    sparse_[e.index] = s;
    entities_.push_back(e);
    added_.push_back(tick);
    changed_.push_back(tick);
    return s;
  }
  // Moves the last slot into `s`; returns whether a move happened (the caller moves its value the same way).
  bool drop_slot(std::uint32_t s, Entity e) {
    ++layout_version_;
    const auto last = static_cast<std::uint32_t>(entities_.size() - 1);
    sparse_[e.index] = kNone;
    bool moved = false;
    if (s != last) {
      entities_[s] = entities_[last];
      added_[s] = added_[last];
      changed_[s] = changed_[last];
      sparse_[entities_[s].index] = s;
      moved = true;
    }
    entities_.pop_back();
    added_.pop_back();
    changed_.pop_back();
    return moved;
  }

  std::vector<std::uint32_t> sparse_;
  std::vector<Entity> entities_;
  std::vector<Tick> added_;
  std::vector<Tick> changed_;
  std::uint64_t layout_version_ = 0;
};

// What a cache of storage slots is kept against: the storage (none while its component never existed) and its
// layout version. While a storage's stamp stays the same, its slots keep their owners. Systems keep such caches
// through a query's layout (LayoutWatch and RowCache, engine/ecs/rows.hpp).
struct StorageStamp {
  const StorageBase* storage = nullptr;
  std::uint64_t layout = 0;
  bool operator==(const StorageStamp&) const = default;
};
[[nodiscard]] inline StorageStamp stamp_of(const StorageBase* s) {
  return {s, s != nullptr ? s->layout_version() : 0};
}

template <class T> class Storage final : public StorageBase {
public:
  // Inserts or replaces; a replaced value counts as changed, a new one as added and changed.
  T& insert(Entity e, T value, Tick tick) {
    const std::uint32_t s = slot(e);
    if (s != kNone && entities_[s] == e) {
      values_[s] = std::move(value);
      changed_[s] = tick;
      return values_[s];
    }
    add_slot(e, tick);
    values_.push_back(std::move(value));
    return values_.back();
  }

  bool remove(Entity e) override { return take(e, nullptr); }

  // Removes and hands the value out through `out` when given.
  bool take(Entity e, T* out) {
    const std::uint32_t s = slot(e);
    if (s == kNone || entities_[s] != e)
      return false;
    if (out != nullptr)
      *out = std::move(values_[s]);
    if (drop_slot(s, e))
      values_[s] = std::move(values_.back());
    values_.pop_back();
    return true;
  }

  [[nodiscard]] T* get(Entity e) {
    const std::uint32_t s = slot(e);
    return (s != kNone && entities_[s] == e) ? &values_[s] : nullptr;
  }
  [[nodiscard]] T& value_at(std::uint32_t s) { return values_[s]; }
  [[nodiscard]] T* values() { return values_.data(); }

private:
  std::vector<T> values_;
};

} // namespace engine
