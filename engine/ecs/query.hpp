// Queries: iterate the entities that match a list of terms and fetch their components.
//
//   Query<Entity, const Health&, Transform&, const Name*, With<Enemy>, Without<Dead>, Changed<Health>> q
//   for (auto [e, hp, tf, name] : q) { ... }     // data terms only; a single data term yields it bare
//
// Data terms: Entity; const T& (read); T& (write: marks changed for every item fetched); Mut<T> (write:
// marks changed only when written through); Ref<T> (read with is_changed/is_added); const T* / T* (optional:
// null when absent). Filters: With<T>, Without<T>, Added<T>, Changed<T> (against the running system's last
// run; added counts as changed). Iteration walks the smallest storage among the required terms.
//
// Hot systems that keep lists of storage slots read a term's storage by rows instead (q.column<T>(): only the rows
// changed since the last run, writes that mark), kept against q.layout() (LayoutWatch / RowCache, rows.hpp).
#pragma once

#include "engine/ecs/change.hpp"
#include "engine/ecs/column.hpp"
#include "engine/ecs/world.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

namespace engine {

template <class T> struct With {};
template <class T> struct Without {};
template <class T> struct Added {};
template <class T> struct Changed {};

// Optional reference result of Query::get / single for a one-term query that yields a reference.
template <class T> class OptionalRef {
public:
  OptionalRef() = default;
  explicit OptionalRef(T& v) : p_(&v) {}
  explicit operator bool() const { return p_ != nullptr; }
  [[nodiscard]] bool has_value() const { return p_ != nullptr; }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_; }
  [[nodiscard]] T& value() const {
    ENGINE_CHECK(p_ != nullptr, "value() of an empty query result");
    return *p_;
  }

private:
  T* p_ = nullptr;
};

namespace detail {

constexpr std::uint32_t kNoSlot = StorageBase::kNone;

template <class Term> struct QueryTerm;

// Shared by the terms that look one component type up. prepare() caches the storage's raw arrays at the
// start of an iteration or lookup. Every term, the driving one too, finds its slot through the sparse array:
// a branch-free lookup measured faster than special-casing the driver.
template <class T> struct TermLookup {
  Storage<T>* storage = nullptr;
  const std::uint32_t* sparse = nullptr;
  std::size_t sparse_size = 0;
  T* values = nullptr;
  Tick* added = nullptr;
  Tick* changed = nullptr;
  std::uint32_t slot = kNoSlot;

  void bind(World& w) { storage = w.storage<T>(); }
  [[nodiscard]] const StorageBase* stamped() const { return storage; }
  void prepare() {
    if (storage == nullptr)
      return;
    sparse = storage->sparse_data();
    sparse_size = storage->sparse_size();
    values = storage->values();
    added = storage->added_data();
    changed = storage->changed_data();
  }
  // Only live entities are asked, and storages drop despawned ones, so an occupied sparse entry is this entity's.
  bool find(Entity e) {
    slot = e.index < sparse_size ? sparse[e.index] : kNoSlot;
    return slot != kNoSlot;
  }
};

template <> struct QueryTerm<Entity> {
  using Component = void;
  static constexpr bool kWrites = false;
  static constexpr bool kData = true;
  static constexpr bool kRequired = false;
  using Item = Entity;
  struct State {
    void bind(World&) {}
    void prepare() {}
    [[nodiscard]] StorageBase* required() const { return nullptr; }
    [[nodiscard]] const StorageBase* stamped() const { return nullptr; }
    bool match(Entity, const TickWindow&) { return true; }
    Item fetch(Entity e, const TickWindow&) { return e; }
  };
};

template <class T> struct QueryTerm<const T&> {
  using Component = T;
  static constexpr bool kWrites = false;
  static constexpr bool kData = true;
  static constexpr bool kRequired = true;
  using Item = const T&;
  struct State : TermLookup<T> {
    [[nodiscard]] StorageBase* required() const { return this->storage; }
    bool match(Entity e, const TickWindow&) { return this->find(e); }
    Item fetch(Entity, const TickWindow&) { return this->values[this->slot]; }
  };
};

template <class T> struct QueryTerm<T&> {
  using Component = T;
  static constexpr bool kWrites = true;
  static constexpr bool kData = true;
  static constexpr bool kRequired = true;
  using Item = T&;
  struct State : TermLookup<T> {
    [[nodiscard]] StorageBase* required() const { return this->storage; }
    bool match(Entity e, const TickWindow&) { return this->find(e); }
    Item fetch(Entity, const TickWindow& w) {
      this->changed[this->slot] = w.this_run;
      return this->values[this->slot];
    }
  };
};

template <class T> struct QueryTerm<Mut<T>> {
  using Component = T;
  static constexpr bool kWrites = true;
  static constexpr bool kData = true;
  static constexpr bool kRequired = true;
  using Item = Mut<T>;
  struct State : TermLookup<T> {
    [[nodiscard]] StorageBase* required() const { return this->storage; }
    bool match(Entity e, const TickWindow&) { return this->find(e); }
    Item fetch(Entity, const TickWindow& w) {
      return Mut<T>(&this->values[this->slot], &this->added[this->slot], &this->changed[this->slot], w);
    }
  };
};

template <class T> struct QueryTerm<Ref<T>> {
  using Component = T;
  static constexpr bool kWrites = false;
  static constexpr bool kData = true;
  static constexpr bool kRequired = true;
  using Item = Ref<T>;
  struct State : TermLookup<T> {
    [[nodiscard]] StorageBase* required() const { return this->storage; }
    bool match(Entity e, const TickWindow&) { return this->find(e); }
    Item fetch(Entity, const TickWindow& w) {
      return Ref<T>(&this->values[this->slot], &this->added[this->slot], &this->changed[this->slot], w);
    }
  };
};

template <class T> struct QueryTerm<const T*> {
  using Component = T;
  static constexpr bool kWrites = false;
  static constexpr bool kData = true;
  static constexpr bool kRequired = false;
  using Item = const T*;
  struct State : TermLookup<T> {
    [[nodiscard]] StorageBase* required() const { return nullptr; }
    bool match(Entity e, const TickWindow&) {
      this->find(e);
      return true;
    }
    Item fetch(Entity, const TickWindow&) { return this->slot == kNoSlot ? nullptr : &this->values[this->slot]; }
  };
};

template <class T> struct QueryTerm<T*> {
  using Component = T;
  static constexpr bool kWrites = true;
  static constexpr bool kData = true;
  static constexpr bool kRequired = false;
  using Item = T*;
  struct State : TermLookup<T> {
    [[nodiscard]] StorageBase* required() const { return nullptr; }
    bool match(Entity e, const TickWindow&) {
      this->find(e);
      return true;
    }
    Item fetch(Entity, const TickWindow& w) {
      if (this->slot == kNoSlot)
        return nullptr;
      this->changed[this->slot] = w.this_run;
      return &this->values[this->slot];
    }
  };
};

template <class T> struct QueryTerm<With<T>> {
  using Component = T;
  static constexpr bool kWrites = false;
  static constexpr bool kData = false;
  static constexpr bool kRequired = true;
  struct State : TermLookup<T> {
    [[nodiscard]] StorageBase* required() const { return this->storage; }
    bool match(Entity e, const TickWindow&) { return this->find(e); }
  };
};

template <class T> struct QueryTerm<Without<T>> {
  using Component = T;
  static constexpr bool kWrites = false;
  static constexpr bool kData = false;
  static constexpr bool kRequired = false;
  struct State : TermLookup<T> {
    [[nodiscard]] StorageBase* required() const { return nullptr; }
    bool match(Entity e, const TickWindow&) { return !this->find(e); }
  };
};

template <class T> struct QueryTerm<Added<T>> {
  using Component = T;
  static constexpr bool kWrites = false;
  static constexpr bool kData = false;
  static constexpr bool kRequired = true;
  struct State : TermLookup<T> {
    [[nodiscard]] StorageBase* required() const { return this->storage; }
    bool match(Entity e, const TickWindow& w) { return this->find(e) && this->added[this->slot] > w.last_run; }
  };
};

template <class T> struct QueryTerm<Changed<T>> {
  using Component = T;
  static constexpr bool kWrites = false;
  static constexpr bool kData = false;
  static constexpr bool kRequired = true;
  struct State : TermLookup<T> {
    [[nodiscard]] StorageBase* required() const { return this->storage; }
    bool match(Entity e, const TickWindow& w) { return this->find(e) && this->changed[this->slot] > w.last_run; }
  };
};

template <class Term, bool kData = QueryTerm<Term>::kData> struct TermItem { using type = std::tuple<>; };
template <class Term> struct TermItem<Term, true> { using type = std::tuple<typename QueryTerm<Term>::Item>; };
template <class Term> using TermItemTuple = typename TermItem<Term>::type;

template <class... Ts> using DataTuple = decltype(std::tuple_cat(std::declval<TermItemTuple<Ts>>()...));

template <class Tuple> struct QueryItemOf { using type = Tuple; };
template <class One> struct QueryItemOf<std::tuple<One>> { using type = One; };

template <class Item>
using QueryGetResult =
    std::conditional_t<std::is_reference_v<Item>, OptionalRef<std::remove_reference_t<Item>>, std::optional<Item>>;

// The position of the one term naming component T, or the term count when none or several do.
template <class T, class... Ts> constexpr std::size_t term_index() {
  constexpr bool kNames[] = {std::is_same_v<typename QueryTerm<Ts>::Component, T>..., false};
  std::size_t found = sizeof...(Ts);
  std::size_t count = 0;
  for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
    if (kNames[i]) {
      found = i;
      ++count;
    }
  }
  return count == 1 ? found : sizeof...(Ts);
}

template <class Term, class State> auto fetch_term(State& st, Entity e, const TickWindow& w) {
  if constexpr (QueryTerm<Term>::kData) {
    return std::tuple<typename QueryTerm<Term>::Item>(st.fetch(e, w));
  } else {
    return std::tuple<>();
  }
}

} // namespace detail

// A query is built for one system run (or one use from outside): a required component type that has no
// storage yet when it is built makes it empty for its whole life.
template <class... Ts> class Query {
public:
  using Item = typename detail::QueryItemOf<detail::DataTuple<Ts...>>::type;
  using GetResult = detail::QueryGetResult<Item>;

  Query(World& world, TickWindow window) : world_(&world), window_(window) {
    std::apply([&](auto&... st) { (st.bind(world), ...); }, states_);
    bool any_required = false;
    bool missing = false;
    std::apply([&](auto&... st) { (pick_driver<Ts>(st, any_required, missing), ...); }, states_);
    empty_ = missing;
    list_ = any_required ? &driver_->entities() : &world.entities().alive();
  }

  class iterator {
  public:
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(Query* q, std::size_t i, std::size_t n) : q_(q), i_(i), n_(n) { skip(); }
    Item operator*() const { return q_->make(q_->list_->data()[i_]); }
    iterator& operator++() {
      ++i_;
      skip();
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

  private:
    void skip() {
      while (i_ < n_ && !q_->matches(q_->list_->data()[i_]))
        ++i_;
    }
    Query* q_ = nullptr;
    std::size_t i_ = 0;
    std::size_t n_ = 0;
  };

  // Entities spawned while iterating are not visited.
  iterator begin() {
    prepare();
    const std::size_t n = empty_ ? 0 : list_->size();
    return iterator(this, 0, n);
  }
  iterator end() {
    const std::size_t n = empty_ ? 0 : list_->size();
    return iterator(this, n, n);
  }

  template <class F> void for_each(F&& f) {
    for (auto&& item : *this)
      f(item);
  }

  // The entity's items when it is alive and matches.
  GetResult get(Entity e) {
    if (empty_ || !world_->is_alive(e))
      return GetResult{};
    prepare();
    if (!matches(e))
      return GetResult{};
    return wrap(make(e));
  }
  [[nodiscard]] bool contains(Entity e) {
    if (empty_ || !world_->is_alive(e))
      return false;
    prepare();
    return matches(e);
  }
  // The only match; empty when there is none or more than one.
  GetResult single() {
    auto it = begin();
    if (it == end())
      return GetResult{};
    auto first = it;
    if (++it != end())
      return GetResult{};
    return wrap(*first);
  }
  [[nodiscard]] std::size_t count() {
    std::size_t n = 0;
    for (auto it = begin(); it != end(); ++it)
      ++n;
    return n;
  }
  [[nodiscard]] bool is_empty() { return begin() == end(); }
  [[nodiscard]] const TickWindow& ticks() const { return window_; }
  [[nodiscard]] bool is_alive(Entity e) const { return world_->is_alive(e); }

  // The storage of the one term naming T as rows (engine/ecs/column.hpp): writable where the term writes (T&,
  // Mut<T>, T*), every write marking its row changed.
  template <class T> auto column() {
    constexpr std::size_t kTerm = detail::term_index<T, Ts...>();
    static_assert(kTerm < sizeof...(Ts), "column<T>() needs exactly one term of the query to name T");
    using Term = std::tuple_element_t<kTerm, std::tuple<Ts...>>;
    return Column<T, detail::QueryTerm<Term>::kWrites>(std::get<kTerm>(states_).storage, window_);
  }
  // Per term, its storage and the storage's layout version (none for Entity and for a storage that does not exist
  // yet): while they stay the same, every row of these storages keeps its owner (see LayoutWatch, rows.hpp).
  using Layout = std::array<StorageStamp, sizeof...(Ts)>;
  [[nodiscard]] Layout layout() const {
    return std::apply([](const auto&... st) { return Layout{stamp_of(st.stamped())...}; }, states_);
  }
  template <class T> static constexpr std::size_t term_of() {
    constexpr std::size_t kTerm = detail::term_index<T, Ts...>();
    static_assert(kTerm < sizeof...(Ts), "exactly one term of the query must name T");
    return kTerm;
  }

  // The whole world, for the few systems that need more than their terms say (the reason goes beside each use).
  [[nodiscard]] World& world() const { return *world_; }

private:
  template <class Term, class State> void pick_driver(State& st, bool& any_required, bool& missing) {
    if constexpr (detail::QueryTerm<Term>::kRequired) {
      StorageBase* s = st.required();
      if (s == nullptr) {
        missing = true;
        return;
      }
      if (!any_required || s->size() < driver_->size())
        driver_ = s;
      any_required = true;
    }
  }
  // Raw arrays may move between uses of the query (the world changed), so they are taken afresh each time.
  void prepare() {
    std::apply([&](auto&... st) { (st.prepare(), ...); }, states_);
  }
  bool matches(Entity e) {
    return std::apply([&](auto&... st) { return (st.match(e, window_) && ...); }, states_);
  }
  Item make(Entity e) { return make_impl(e, std::index_sequence_for<Ts...>{}); }
  template <std::size_t... I> Item make_impl(Entity e, std::index_sequence<I...>) {
    auto t = std::tuple_cat(detail::fetch_term<Ts>(std::get<I>(states_), e, window_)...);
    if constexpr (std::tuple_size_v<decltype(t)> == 1) {
      return std::get<0>(t);
    } else {
      return t;
    }
  }
  static GetResult wrap(Item item) {
    if constexpr (std::is_reference_v<Item>) {
      return GetResult(item);
    } else {
      return GetResult(std::move(item));
    }
  }

  World* world_;
  TickWindow window_;
  std::tuple<typename detail::QueryTerm<Ts>::State...> states_;
  StorageBase* driver_ = nullptr;
  const DenseArray<Entity>* list_ = nullptr;
  bool empty_ = false;
};

template <class... Ts> Query<Ts...> World::query() {
  return Query<Ts...>(*this, TickWindow{0, change_tick_});
}

} // namespace engine
