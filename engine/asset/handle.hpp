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
  // NOLINTNEXTLINE(modernize-use-nullptr): clang-tidy 14 takes a defaulted <=> for a literal 0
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

// Moves whenever a strong reference to an asset may have been let go of: a handle dropped or overwritten, or the
// asset server done with the references of finished loads. An asset can only become unused after it moved, so the
// stores are searched for unused assets only then. Released after the reference is gone and read with acquire, so
// a reader that sees the new value sees the lower reference count.
inline std::atomic<std::uint64_t>& reference_drops() {
  static std::atomic<std::uint64_t> drops{0};
  return drops;
}
inline void note_reference_drop() {
  reference_drops().fetch_add(1, std::memory_order_release);
}
} // namespace detail

template <class T> class Handle {
public:
  Handle() = default;
  Handle(const Handle&) = default;
  Handle(Handle&&) noexcept = default;
  Handle& operator=(const Handle& other) {
    if (this != &other && core_ != other.core_) {
      release();
      core_ = other.core_;
    }
    return *this;
  }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      release();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~Handle() { release(); }

  // NOLINTNEXTLINE(performance-unnecessary-value-param): moved from; clang-tidy 14 misses it in a template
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
  void release() noexcept {
    if (core_) {
      core_.reset();
      detail::note_reference_drop();
    }
  }

  std::shared_ptr<detail::HandleCore> core_;
};

} // namespace engine

template <class T> struct std::hash<engine::Handle<T>> {
  std::size_t operator()(const engine::Handle<T>& h) const noexcept { return std::hash<std::uint64_t>{}(h.id().value); }
};
template <> struct std::hash<engine::AssetId> {
  std::size_t operator()(const engine::AssetId& id) const noexcept { return std::hash<std::uint64_t>{}(id.value); }
};
