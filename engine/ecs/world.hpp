// The world: entities, their components (one sparse-set storage per type), resources (one value per type)
// and messages. Single-threaded; systems reach it through typed parameters (see engine/app/app.hpp), tests
// and exclusive systems use it directly. A pointer or reference into a storage is valid only until the next
// structural change of that storage (insert or remove of that component type, despawn).
#pragma once

#include "engine/ecs/change.hpp"
#include "engine/ecs/check.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/message.hpp"
#include "engine/ecs/storage.hpp"
#include "engine/ecs/tick.hpp"
#include "engine/ecs/type_id.hpp"

#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

template <class... Ts> class Query;

namespace detail {
template <class... Ts> constexpr bool distinct_types() {
  if constexpr (sizeof...(Ts) < 2) {
    return true;
  } else {
    return []<class First, class... Rest>(std::type_identity<First>, std::type_identity<Rest>...) {
      return (!std::is_same_v<First, Rest> && ...) && distinct_types<Rest...>();
    }(std::type_identity<Ts>{}...);
  }
}
} // namespace detail

struct ResourceSlotBase {
  virtual ~ResourceSlotBase() = default;
  ComponentTicks ticks;
};

template <class T> struct ResourceSlot final : ResourceSlotBase {
  explicit ResourceSlot(T v) : value(std::move(v)) {}
  T value;
};

class World {
public:
  World() = default;
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  World(World&&) noexcept = default;
  World& operator=(World&&) noexcept = default;
  ~World() = default;

  // ---- entities
  Entity spawn_empty() { return entities_.alloc(); }
  template <class... Cs> Entity spawn(Cs&&... components) {
    static_assert(
        ((!std::is_same_v<std::remove_cvref_t<Cs>, Parent> && !std::is_same_v<std::remove_cvref_t<Cs>, Children>)&&...),
        "hierarchy links are made with add_child / with_children");
    static_assert(detail::distinct_types<std::remove_cvref_t<Cs>...>(), "an entity holds one component of a type");
    const Entity e = entities_.alloc();
    // A new entity has no component yet: each goes straight to the end of its storage.
    (storage_or_create<std::remove_cvref_t<Cs>>().insert_new(e, std::forward<Cs>(components), change_tick_), ...);
    return e;
  }
  // Room for `count` more entities with components Cs, for a batch that knows its size before it spawns: the
  // arrays grow once, to the size announced, instead of step by step.
  template <class... Cs> void reserve(std::size_t count) {
    entities_.reserve(count);
    const std::size_t index_end = entities_.index_end(count);
    (storage_or_create<Cs>().reserve(count, index_end), ...);
  }
  // Despawns the entity and all its descendants and unlinks it from its parent. False for a gone entity.
  bool despawn(Entity e);
  // Despawns every descendant, keeping the entity.
  void despawn_descendants(Entity e);
  [[nodiscard]] bool is_alive(Entity e) const { return entities_.contains(e); }
  [[nodiscard]] std::size_t entity_count() const { return entities_.size(); }
  [[nodiscard]] const Entities& entities() const { return entities_; }

  // ---- components
  // Inserts or replaces; false (and nothing done) for a gone entity.
  template <class... Cs> bool insert(Entity e, Cs&&... components) {
    if (!is_alive(e))
      return false;
    (insert_one(e, std::forward<Cs>(components)), ...);
    return true;
  }
  template <class T> bool remove(Entity e) {
    static_assert(!std::is_same_v<T, Parent> && !std::is_same_v<T, Children>, "use remove_parent / despawn");
    auto* s = storage<T>();
    return s != nullptr && is_alive(e) && s->remove(e);
  }
  template <class T> std::optional<T> take(Entity e) {
    auto* s = storage<T>();
    if (s == nullptr || !is_alive(e) || !s->contains(e))
      return std::nullopt;
    std::optional<T> out{std::in_place, std::move(*s->get(e))};
    s->remove(e);
    return out;
  }
  template <class T> [[nodiscard]] bool has(Entity e) const {
    const auto* s = storage<T>();
    return s != nullptr && is_alive(e) && s->contains(e);
  }
  template <class T> [[nodiscard]] const T* get(Entity e) const {
    auto* s = const_cast<World*>(this)->storage<T>();
    return (s != nullptr && is_alive(e)) ? s->get(e) : nullptr;
  }
  // Mutable access marks the component changed.
  template <class T> T* get_mut(Entity e) {
    auto* s = storage<T>();
    if (s == nullptr || !is_alive(e))
      return nullptr;
    const std::uint32_t slot = s->slot(e);
    if (slot == StorageBase::kNone || !s->contains(e))
      return nullptr;
    s->changed_at(slot) = change_tick_;
    return &s->value_at(slot);
  }
  template <class T> [[nodiscard]] std::optional<ComponentTicks> component_ticks(Entity e) const {
    const auto* s = storage<T>();
    if (s == nullptr || !is_alive(e) || !s->contains(e))
      return std::nullopt;
    return s->ticks_at(s->slot(e));
  }

  template <class T> [[nodiscard]] Storage<T>* storage() {
    const TypeIndex i = type_index<T>();
    return i < storages_.size() ? static_cast<Storage<T>*>(storages_[i].get()) : nullptr;
  }
  template <class T> [[nodiscard]] const Storage<T>* storage() const { return const_cast<World*>(this)->storage<T>(); }

  // ---- hierarchy (children keep insertion order)
  // Appends `child` to `parent`'s children, moving it from a former parent. Making an entity its own
  // ancestor is a programming error. False when either is gone.
  bool add_child(Entity parent, Entity child);
  bool insert_child(Entity parent, std::size_t index, Entity child);
  bool remove_parent(Entity child);
  [[nodiscard]] Entity parent_of(Entity e) const;
  [[nodiscard]] std::span<const Entity> children_of(Entity e) const;

  // ---- resources
  // Inserts or replaces (a replaced value counts as changed).
  template <class T> T& insert_resource(T value) {
    if (auto* slot = resource_slot<T>()) {
      slot->value = std::move(value);
      slot->ticks.changed = change_tick_;
      return slot->value;
    }
    const TypeIndex i = type_index<T>();
    if (i >= resources_.size())
      resources_.resize(std::size_t{i} + 1);
    auto slot = std::make_unique<ResourceSlot<T>>(std::move(value));
    slot->ticks = ComponentTicks{change_tick_, change_tick_};
    T& ref = slot->value;
    resources_[i] = std::move(slot);
    return ref;
  }
  // Inserts T{} only when absent; returns the resource either way.
  template <class T> T& init_resource() {
    if (auto* slot = resource_slot<T>())
      return slot->value;
    return insert_resource(T{});
  }
  template <class T> bool remove_resource() {
    const TypeIndex i = type_index<T>();
    if (i >= resources_.size() || !resources_[i])
      return false;
    resources_[i].reset();
    return true;
  }
  template <class T> [[nodiscard]] bool has_resource() const {
    return const_cast<World*>(this)->resource_slot<T>() != nullptr;
  }
  template <class T> [[nodiscard]] const T& resource() const {
    const T* r = get_resource<T>();
    ENGINE_CHECK(r != nullptr, "a resource read with resource<T>() must exist; use get_resource<T>() when optional");
    return *r;
  }
  // Marks the resource changed.
  template <class T> T& resource_mut() {
    T* r = get_resource_mut<T>();
    ENGINE_CHECK(r != nullptr, "a resource written with resource_mut<T>() must exist");
    return *r;
  }
  template <class T> [[nodiscard]] const T* get_resource() const {
    auto* slot = const_cast<World*>(this)->resource_slot<T>();
    return slot ? &slot->value : nullptr;
  }
  template <class T> T* get_resource_mut() {
    auto* slot = resource_slot<T>();
    if (slot == nullptr)
      return nullptr;
    slot->ticks.changed = change_tick_;
    return &slot->value;
  }
  template <class T> [[nodiscard]] ResourceSlot<T>* resource_slot() {
    const TypeIndex i = type_index<T>();
    return i < resources_.size() ? static_cast<ResourceSlot<T>*>(resources_[i].get()) : nullptr;
  }

  // ---- messages (the app registers them and updates them once per frame)
  template <class T> Messages<T>& add_message() { return init_resource<Messages<T>>(); }
  template <class T> void write_message(T value) {
    auto* m = get_resource_mut<Messages<T>>();
    ENGINE_CHECK(m != nullptr, "a message type must be registered (App::add_message) before it is written");
    m->write(std::move(value));
  }

  // ---- change ticks
  [[nodiscard]] Tick change_tick() const { return change_tick_; }
  // Hands out the tick for one system run; writes made outside systems carry the newer tick, so every
  // system sees them as changes.
  Tick increment_change_tick() { return change_tick_++; }

  // A query outside any system: sees every component as added and changed.
  template <class... Ts> Query<Ts...> query();

private:
  template <class C> void insert_one(Entity e, C&& component) {
    using T = std::remove_cvref_t<C>;
    static_assert(!std::is_same_v<T, Parent> && !std::is_same_v<T, Children>,
                  "hierarchy links are made with add_child / with_children");
    storage_or_create<T>().insert(e, std::forward<C>(component), change_tick_);
  }
  // Every spawn and insert comes through here: registering a new storage is a call out of line, so this inlines.
  template <class T> Storage<T>& storage_or_create() {
    const TypeIndex i = type_index<T>();
    if (i >= storages_.size() || !storages_[i]) [[unlikely]]
      add_storage(i, std::make_unique<Storage<T>>());
    return *static_cast<Storage<T>*>(storages_[i].get());
  }
  void add_storage(TypeIndex i, std::unique_ptr<StorageBase> storage);
  void despawn_one(Entity e);
  void unlink_from_parent(Entity child);

  Entities entities_;
  std::vector<std::unique_ptr<StorageBase>> storages_; // by TypeIndex; null for types never stored
  std::vector<StorageBase*> storage_list_;
  std::vector<std::unique_ptr<ResourceSlotBase>> resources_; // by TypeIndex
  Tick change_tick_ = 1;
};

} // namespace engine
