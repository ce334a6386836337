// Access wrappers that carry change ticks: Ref/Res read, Mut/ResMut write. A write through `->` or `*` of a
// non-const Mut stamps the value as changed; bypass_change_detection() writes without being seen.
#pragma once

#include "engine/ecs/tick.hpp"

#include <utility>

namespace engine {

template <class T> class Ref {
public:
  Ref(const T* value, const Tick* added, const Tick* changed, TickWindow window)
      : value_(value), added_(added), changed_(changed), window_(window) {}

  const T* operator->() const { return value_; }
  const T& operator*() const { return *value_; }
  [[nodiscard]] const T& get() const { return *value_; }
  [[nodiscard]] bool is_added() const { return *added_ > window_.last_run; }
  // Added counts as changed.
  [[nodiscard]] bool is_changed() const { return *changed_ > window_.last_run; }
  [[nodiscard]] Tick last_changed() const { return *changed_; }

private:
  const T* value_;
  const Tick* added_;
  const Tick* changed_;
  TickWindow window_;
};

template <class T> class Mut {
public:
  Mut(T* value, const Tick* added, Tick* changed, TickWindow window)
      : value_(value), added_(added), changed_(changed), window_(window) {}

  T* operator->() {
    set_changed();
    return value_;
  }
  T& operator*() {
    set_changed();
    return *value_;
  }
  const T* operator->() const { return value_; }
  const T& operator*() const { return *value_; }
  // Reads without marking.
  [[nodiscard]] const T& get() const { return *value_; }
  // Writes that readers must not notice (a field the writer itself keeps in step, say).
  [[nodiscard]] T& bypass_change_detection() { return *value_; }
  void set_changed() { *changed_ = window_.this_run; }
  // Writes and marks only when the new value differs; returns whether it did.
  template <class U> bool set_if_neq(U&& value) {
    if (*value_ == value)
      return false;
    *value_ = std::forward<U>(value);
    set_changed();
    return true;
  }
  [[nodiscard]] bool is_added() const { return *added_ > window_.last_run; }
  [[nodiscard]] bool is_changed() const { return *changed_ > window_.last_run; }
  [[nodiscard]] Tick last_changed() const { return *changed_; }

private:
  T* value_;
  const Tick* added_;
  Tick* changed_;
  TickWindow window_;
};

// Resource access in systems. A missing resource is a programming error (use std::optional<Res<T>> where a
// resource may be absent).
template <class T> class Res : public Ref<T> {
public:
  using Ref<T>::Ref;
};

template <class T> class ResMut : public Mut<T> {
public:
  using Mut<T>::Mut;
};

} // namespace engine
