// Caches of rows (storage slots) that a system keeps between its runs, made again when a storage moves. A slot keeps
// its owner while its storage keeps its layout (no insert of a new owner, no removal): a system that found its
// entities' slots once reads them in later runs straight from the slots, and finds them again only when a storage
// of its query moved.
//
//   void follow(Query<Entity, const Target&, Mut<Place>> q, Local<RowCache<Query<...>, Row>> rows) {
//     for (const Row& r : rows->get(q, [&](std::vector<Row>& out, TermSet<Query<...>> moved) { ... })) ...
//   }
#pragma once

#include "engine/ecs/query.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

template <class Q> class TermSet;

// Which terms of a query (by the component they name) a change touched.
template <class... Ts> class TermSet<Query<Ts...>> {
public:
  static_assert(sizeof...(Ts) <= 32, "a term set holds up to 32 terms");
  static constexpr TermSet all() { return TermSet((sizeof...(Ts) == 32 ? 0U : 1U << sizeof...(Ts)) - 1U); }
  constexpr TermSet() = default;
  constexpr explicit TermSet(std::uint32_t bits) : bits_(bits) {}

  template <class T> [[nodiscard]] constexpr bool has() const {
    return (bits_ >> Query<Ts...>::template term_of<T>() & 1U) != 0;
  }
  [[nodiscard]] constexpr bool has_term(std::size_t term) const { return (bits_ >> term & 1U) != 0; }
  [[nodiscard]] constexpr bool any() const { return bits_ != 0; }
  [[nodiscard]] constexpr std::uint32_t bits() const { return bits_; }

private:
  std::uint32_t bits_ = 0;
};

// The layout of a query's storages as last seen; kept in a system's Local.
template <class Q> class LayoutWatch {
public:
  // The terms whose storage moved (or is another storage) since the last call; every term the first time and after
  // forget(). Remembers the layout seen now.
  TermSet<Q> moved(const Q& q) {
    const typename Q::Layout now = q.layout();
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < now.size(); ++k) {
      bits |= static_cast<std::uint32_t>(!seen_ || now[k] != layout_[k]) << k;
    }
    layout_ = now;
    seen_ = true;
    return TermSet<Q>(bits);
  }
  // Makes the next call report every term.
  void forget() { seen_ = false; }

private:
  typename Q::Layout layout_{};
  bool seen_ = false;
};

// A system's rows for a query, made by the system's own `build(rows, moved)` the first time and whenever a storage of
// the query moved (`moved` says which); kept as they are otherwise.
template <class Q, class Row> class RowCache {
public:
  template <class Build> std::vector<Row>& get(const Q& q, Build&& build) {
    const TermSet<Q> moved = watch_.moved(q);
    rebuilt_ = moved.any();
    if (rebuilt_) {
      build(rows_, moved);
    }
    return rows_;
  }
  // Whether the last get() made the rows again.
  [[nodiscard]] bool rebuilt() const { return rebuilt_; }
  [[nodiscard]] std::vector<Row>& rows() { return rows_; }
  // Makes the next get() build, with every term moved.
  void forget() { watch_.forget(); }

private:
  LayoutWatch<Q> watch_;
  std::vector<Row> rows_;
  bool rebuilt_ = false;
};

} // namespace engine
