// Per-type asset stores. The main thread owns them; loads finished on worker threads arrive through
// AssetServer::apply. An entry lives while some handle besides the store's own refers to it.
#pragma once

#include "engine/asset/handle.hpp"

#include <cassert>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine {

using AssetTypeKey = const void*;

// One distinct address per asset type; never compared across processes.
template <class T> AssetTypeKey asset_type_key() {
  static const char key = 0;
  return &key;
}

class AssetsBase {
public:
  AssetsBase() = default;
  AssetsBase(const AssetsBase&) = delete;
  AssetsBase& operator=(const AssetsBase&) = delete;
  AssetsBase(AssetsBase&&) = default;
  AssetsBase& operator=(AssetsBase&&) = default;
  virtual ~AssetsBase() = default;
  // Drops every entry that only the store still refers to; returns how many went and, when asked, their ids.
  virtual std::size_t remove_unused(std::vector<AssetId>* freed) = 0;
};

template <class T> class Assets final : public AssetsBase {
public:
  Handle<T> add(T value) {
    auto core = std::make_shared<detail::HandleCore>(detail::HandleCore{AssetId::next()});
    insert(core, std::move(value));
    return Handle<T>::adopt(std::move(core));
  }

  // Stores (or replaces) the value under the handle's id. A replacement counts as a modification.
  void insert(const std::shared_ptr<detail::HandleCore>& core, T value) {
    assert(core && core->id.valid() && "inserting under an empty handle");
    if (auto it = entries_.find(core->id); it != entries_.end()) {
      it->second.value = std::move(value);
      touch(it->second);
    } else {
      entries_.emplace(core->id, Entry{core, std::move(value), 1});
    }
    ++changes_;
    // A new entry may have no holder but the store, and a replaced value may have held the last handle to another.
    detail::note_reference_drop();
  }
  void insert(const Handle<T>& handle, T value) { insert(handle.core(), std::move(value)); }

  [[nodiscard]] const T* get(AssetId id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second.value;
  }
  [[nodiscard]] const T* get(const Handle<T>& handle) const { return get(handle.id()); }

  // Write access: bumps the entry's version (and the value's own `version` field when it has one) so whoever
  // mirrors the asset, such as the renderer, uploads it again.
  [[nodiscard]] T* get_mut(AssetId id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) {
      return nullptr;
    }
    touch(it->second);
    ++changes_;
    return &it->second.value;
  }
  [[nodiscard]] T* get_mut(const Handle<T>& handle) { return get_mut(handle.id()); }

  [[nodiscard]] bool contains(AssetId id) const { return entries_.contains(id); }
  // 0 when the asset is not stored; grows by one with every write.
  [[nodiscard]] std::uint64_t version(AssetId id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? 0 : it->second.version;
  }
  // Grows with every insertion, write and removal; lets a mirror skip scanning an unchanged store.
  [[nodiscard]] std::uint64_t changes() const { return changes_; }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

  // A new strong handle to a stored asset; empty when the id is not stored.
  [[nodiscard]] Handle<T> handle(AssetId id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? Handle<T>{} : Handle<T>::adopt(it->second.core);
  }

  template <class F> void for_each(F&& f) const {
    for (const auto& [id, entry] : entries_) {
      f(id, entry.value);
    }
  }

  std::size_t remove_unused(std::vector<AssetId>* freed = nullptr) override {
    std::size_t removed = 0;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.core.use_count() == 1) {
        if (freed != nullptr) {
          freed->push_back(it->first);
        }
        it = entries_.erase(it);
        ++removed;
      } else {
        ++it;
      }
    }
    if (removed > 0) {
      ++changes_;
    }
    return removed;
  }

private:
  struct Entry {
    std::shared_ptr<detail::HandleCore> core;
    T value;
    std::uint64_t version = 1;
  };

  static void touch(Entry& entry) {
    ++entry.version;
    if constexpr (requires(T & t) { ++t.version; }) {
      ++entry.value.version;
    }
  }

  std::unordered_map<AssetId, Entry> entries_;
  std::uint64_t changes_ = 0;
};

// The stores of every asset type, found by type. A store is either owned here or bound from elsewhere (an ECS
// resource), so loads land where game code reads them.
class AssetStores {
public:
  AssetStores() = default;
  AssetStores(const AssetStores&) = delete;
  AssetStores& operator=(const AssetStores&) = delete;
  AssetStores(AssetStores&&) = default;
  AssetStores& operator=(AssetStores&&) = default;

  // The store of T, created here on first use unless one was bound.
  template <class T> Assets<T>& get() {
    auto& slot = stores_[asset_type_key<T>()];
    if (slot == nullptr) {
      owned_.push_back(std::make_unique<Assets<T>>());
      slot = owned_.back().get();
    }
    return static_cast<Assets<T>&>(*slot);
  }

  template <class T> [[nodiscard]] Assets<T>* find() {
    auto it = stores_.find(asset_type_key<T>());
    return it == stores_.end() ? nullptr : static_cast<Assets<T>*>(it->second);
  }
  template <class T> [[nodiscard]] const Assets<T>* find() const {
    auto it = stores_.find(asset_type_key<T>());
    return it == stores_.end() ? nullptr : static_cast<const Assets<T>*>(it->second);
  }

  // Uses a store that lives elsewhere; it must outlive this object.
  template <class T> void bind(Assets<T>& store) {
    stores_[asset_type_key<T>()] = &store;
    searched_ = false;
  }

  // Removes unused assets until none is left: dropping a document can leave its meshes unused.
  std::size_t remove_unused(std::vector<AssetId>* freed = nullptr) {
    std::size_t total = 0;
    for (;;) {
      std::size_t round = 0;
      for (auto& [key, store] : stores_) {
        round += store->remove_unused(freed);
      }
      total += round;
      if (round == 0) {
        return total;
      }
    }
  }

  // The same, skipped while no strong reference was let go of since the last search: nothing can have become
  // unused then.
  std::size_t remove_unused_after_drops(std::vector<AssetId>* freed = nullptr) {
    const std::uint64_t drops = detail::reference_drops().load(std::memory_order_acquire);
    if (searched_ && drops == searched_drops_) {
      return 0;
    }
    searched_ = true;
    searched_drops_ = drops;
    return remove_unused(freed);
  }

private:
  std::unordered_map<AssetTypeKey, AssetsBase*> stores_;
  std::vector<std::unique_ptr<AssetsBase>> owned_;
  std::uint64_t searched_drops_ = 0;
  bool searched_ = false;
};

} // namespace engine
