// Typed, reference-counted asset handles. An id is never reused, so a handle to a freed asset can never name
// a newer one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace engine {

struct AssetId {
  std::uint64_t value = 0; // 0 is "no asset"

  [[nodiscard]] bool valid() const { return value != 0; }
  bool operator==(const AssetId&) const = default;
  auto operator<=>(const AssetId&) const = default;

  static AssetId next() {
    static std::atomic<std::uint64_t> counter{0};
    return AssetId{counter.fetch_add(1, std::memory_order_relaxed) + 1};
  }
};

namespace detail {
// Shared by every strong copy of one handle; the store sees the asset as unused once only it holds this.
struct HandleCore {
  AssetId id;
};
} // namespace detail

template <class T> class Handle {
public:
  Handle() = default;
  static Handle adopt(std::shared_ptr<detail::HandleCore> core) {
    Handle h;
    h.core_ = std::move(core);
    return h;
  }

  [[nodiscard]] AssetId id() const { return core_ ? core_->id : AssetId{}; }
  [[nodiscard]] bool is_valid() const { return core_ != nullptr; }
  explicit operator bool() const { return is_valid(); }
  [[nodiscard]] long use_count() const { return core_.use_count(); }
  [[nodiscard]] const std::shared_ptr<detail::HandleCore>& core() const { return core_; }

  friend bool operator==(const Handle& a, const Handle& b) { return a.id() == b.id(); }

private:
  std::shared_ptr<detail::HandleCore> core_;
};

} // namespace engine

template <class T> struct std::hash<engine::Handle<T>> {
  std::size_t operator()(const engine::Handle<T>& h) const noexcept { return std::hash<std::uint64_t>{}(h.id().value); }
};
template <> struct std::hash<engine::AssetId> {
  std::size_t operator()(const engine::AssetId& id) const noexcept { return std::hash<std::uint64_t>{}(id.value); }
};
