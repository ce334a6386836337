// A query term's storage seen by rows: a row is a storage slot, with its owner, value and change ticks. Hot
// systems that keep their own lists of rows (RowCache, engine/ecs/rows.hpp) read and write through it in slot
// order instead of looking every entity up. Taken from a query (Query::column<T>()), it may write only where the
// query's term does (T&, Mut<T>, T*), and every write through it marks the row changed.
//
// Valid for one system run: a storage keeps its arrays while its structure does not change, and commands apply
// after the run. Rows of a missing storage: none.
#pragma once

#include "engine/ecs/storage.hpp"
#include "engine/ecs/tick.hpp"

#include <cstdint>
#include <span>
#include <utility>

namespace engine {

template <class T, bool kWrite> class Column {
public:
  static constexpr std::uint32_t kNone = StorageBase::kNone;

  Column() = default;
  Column(Storage<T>* storage, TickWindow window) : window_(window) {
    if (storage == nullptr) {
      return;
    }
    values_ = storage->values();
    added_ = storage->added_data();
    changed_ = storage->changed_data();
    owners_ = storage->entities().data();
    sparse_ = storage->sparse_data();
    sparse_size_ = storage->sparse_size();
    size_ = static_cast<std::uint32_t>(storage->size());
  }

  [[nodiscard]] std::uint32_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] const T& operator[](std::uint32_t row) const { return values_[row]; }
  [[nodiscard]] Entity owner(std::uint32_t row) const { return owners_[row]; }
  [[nodiscard]] std::span<const Entity> owners() const { return {owners_, size_}; }

  // The entity's row, or kNone. A live entity is in a storage under its own handle only; a gone one is asked with
  // contains().
  [[nodiscard]] std::uint32_t row_of(Entity e) const { return e.index < sparse_size_ ? sparse_[e.index] : kNone; }
  [[nodiscard]] bool contains(Entity e) const {
    const std::uint32_t r = row_of(e);
    return r != kNone && owners_[r] == e;
  }
  // The entity's row, or kNone when it has none (a gone entity too).
  [[nodiscard]] std::uint32_t find_row(Entity e) const { return contains(e) ? row_of(e) : kNone; }
  // The entity's value, or null (for a gone entity too).
  [[nodiscard]] const T* find(Entity e) const { return contains(e) ? &values_[row_of(e)] : nullptr; }

  // Change ticks: changed (added counts) since the running system's last run, or after any other tick.
  [[nodiscard]] bool changed(std::uint32_t row) const { return changed_[row] > window_.last_run; }
  [[nodiscard]] bool added(std::uint32_t row) const { return added_[row] > window_.last_run; }
  [[nodiscard]] bool changed_after(std::uint32_t row, Tick since) const { return changed_[row] > since; }
  [[nodiscard]] Tick last_changed(std::uint32_t row) const { return changed_[row]; }
  [[nodiscard]] std::span<const Tick> changed_ticks() const { return {changed_, size_}; }
  // Whether any row changed since the running system's last run, and each such row in slot order: one pass over
  // the tick array, never over the owners.
  [[nodiscard]] bool any_changed() const { return any_newer(changed_ticks(), window_.last_run); }
  [[nodiscard]] bool any_changed_after(Tick since) const { return any_newer(changed_ticks(), since); }
  template <class F> void for_each_changed(F&& f) const {
    for_each_newer(changed_ticks(), window_.last_run, [&f](std::size_t row) { f(static_cast<std::uint32_t>(row)); });
  }

  // The row's value to write, marked changed by this run.
  [[nodiscard]] T& write(std::uint32_t row) const requires kWrite {
    changed_[row] = window_.this_run;
    return values_[row];
  }
  // Writes and marks only when the value differs; returns whether it did. A const method that writes: the result is
  // there for callers that need it, as Mut::set_if_neq's is.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  template <class U> bool set_if_neq(std::uint32_t row, U&& value) const requires kWrite {
    if (values_[row] == value) {
      return false;
    }
    write(row) = std::forward<U>(value);
    return true;
  }

  // Where the row's value and change tick lie, for hints to fetch them early; never written through.
  [[nodiscard]] const T* address(std::uint32_t row) const { return values_ + row; }
  [[nodiscard]] const Tick* tick_address(std::uint32_t row) const { return changed_ + row; }
  [[nodiscard]] const TickWindow& ticks() const { return window_; }

private:
  T* values_ = nullptr;
  const Tick* added_ = nullptr;
  Tick* changed_ = nullptr;
  const Entity* owners_ = nullptr;
  const std::uint32_t* sparse_ = nullptr;
  std::size_t sparse_size_ = 0;
  std::uint32_t size_ = 0;
  TickWindow window_;
};

} // namespace engine
