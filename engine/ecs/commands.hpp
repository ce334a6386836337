// Deferred world changes. A system queues them through Commands; the app applies each system's queue right
// after the system, in queue order, so later systems see the result. Entities spawned through Commands get
// their handle at once (usable in later commands) and their components when the queue is applied. A command
// aimed at an entity that is gone by then is dropped quietly.
#pragma once

#include "engine/ecs/world.hpp"

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

class CommandQueue {
public:
  template <class F> void push(F&& f) { cmds_.push_back(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))); }
  // Runs and clears the queue; commands queued while it runs (by custom commands) are applied too.
  void apply(World& world);
  [[nodiscard]] bool empty() const { return cmds_.empty(); }
  [[nodiscard]] std::size_t size() const { return cmds_.size(); }

private:
  struct Base {
    virtual ~Base() = default;
    virtual void apply(World& w) = 0;
  };
  template <class F> struct Impl final : Base {
    explicit Impl(F fn) : f(std::move(fn)) {}
    void apply(World& w) override { f(w); }
    F f;
  };
  std::vector<std::unique_ptr<Base>> cmds_;
};

class Commands;

class EntityCommands {
public:
  EntityCommands(Commands& commands, Entity e) : commands_(&commands), entity_(e) {}
  [[nodiscard]] Entity id() const { return entity_; }

  template <class... Cs> EntityCommands& insert(Cs&&... components);
  template <class... Cs> EntityCommands& remove();
  // Recursive: the entity and all its descendants.
  void despawn();
  void despawn_descendants();
  // f(ChildBuilder&): children spawned there are appended to this entity's children in spawn order.
  template <class F> EntityCommands& with_children(F&& f);
  EntityCommands& add_child(Entity child);
  EntityCommands& insert_child(std::size_t index, Entity child);
  EntityCommands& set_parent(Entity parent);
  EntityCommands& remove_parent();
  [[nodiscard]] Commands& commands() { return *commands_; }

private:
  Commands* commands_;
  Entity entity_;
};

class ChildBuilder {
public:
  ChildBuilder(Commands& commands, Entity parent) : commands_(&commands), parent_(parent) {}
  template <class... Cs> EntityCommands spawn(Cs&&... components);
  [[nodiscard]] Entity parent() const { return parent_; }
  [[nodiscard]] Commands& commands() { return *commands_; }

private:
  Commands* commands_;
  Entity parent_;
};

class Commands {
public:
  Commands(World& world, CommandQueue& queue) : world_(&world), queue_(&queue) {}

  template <class... Cs> EntityCommands spawn(Cs&&... components) {
    const Entity e = world_->spawn_empty();
    if constexpr (sizeof...(Cs) > 0) {
      queue_->push([e, ... cs = std::forward<Cs>(components)](World& w) mutable { w.insert(e, std::move(cs)...); });
    }
    return {*this, e};
  }
  // Commands for an existing entity (quietly nothing if it is gone when they apply).
  EntityCommands entity(Entity e) { return {*this, e}; }

  template <class T> void insert_resource(T value) {
    queue_->push([v = std::move(value)](World& w) mutable { w.insert_resource(std::move(v)); });
  }
  template <class T> void init_resource() {
    queue_->push([](World& w) { w.init_resource<T>(); });
  }
  template <class T> void remove_resource() {
    queue_->push([](World& w) { w.remove_resource<T>(); });
  }
  // A custom command: f(World&).
  template <class F> void queue(F&& f) { queue_->push(std::forward<F>(f)); }
  [[nodiscard]] World& world() { return *world_; }

private:
  World* world_;
  CommandQueue* queue_;
};

template <class... Cs> EntityCommands& EntityCommands::insert(Cs&&... components) {
  commands_->queue(
      [e = entity_, ... cs = std::forward<Cs>(components)](World& w) mutable { w.insert(e, std::move(cs)...); });
  return *this;
}

template <class... Cs> EntityCommands& EntityCommands::remove() {
  commands_->queue([e = entity_](World& w) { (w.remove<Cs>(e), ...); });
  return *this;
}

template <class F> EntityCommands& EntityCommands::with_children(F&& f) {
  ChildBuilder builder(*commands_, entity_);
  f(builder);
  return *this;
}

template <class... Cs> EntityCommands ChildBuilder::spawn(Cs&&... components) {
  EntityCommands child = commands_->spawn(std::forward<Cs>(components)...);
  commands_->queue([p = parent_, c = child.id()](World& w) { w.add_child(p, c); });
  return child;
}

} // namespace engine
