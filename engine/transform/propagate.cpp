#include "engine/transform/propagate.hpp"

#include <algorithm>
#include <cstdint>

namespace engine {

namespace {

// Layout versions of an input storage and its result storage: while both stay as they were when a scan found
// nothing missing, nothing can be missing now.
template <class Input, class Result> std::array<std::uint64_t, 4> layouts(World& w) {
  const StorageBase* in = w.storage<Input>();
  const StorageBase* out = w.storage<Result>();
  return {reinterpret_cast<std::uintptr_t>(in), in != nullptr ? in->layout_version() : 0,
          reinterpret_cast<std::uintptr_t>(out), out != nullptr ? out->layout_version() : 0};
}

} // namespace

void add_missing_globals(Commands cmd, Query<Entity, const Transform&, Without<GlobalTransform>> q,
                         Query<Entity, With<Visibility>, Without<InheritedVisibility>> vis,
                         Local<MissingGlobalsScan> scanned) {
  const auto transforms = layouts<Transform, GlobalTransform>(q.world());
  if (transforms != scanned->transforms) {
    bool any = false;
    for (auto [e, t] : q) {
      cmd.entity(e).insert(GlobalTransform(t));
      any = true;
    }
    scanned->transforms = any ? std::array<std::uint64_t, 4>{} : transforms;
  }
  const auto visibilities = layouts<Visibility, InheritedVisibility>(q.world());
  if (visibilities != scanned->visibilities) {
    bool any = false;
    for (Entity e : vis) {
      cmd.entity(e).insert(InheritedVisibility{});
      any = true;
    }
    scanned->visibilities = any ? std::array<std::uint64_t, 4>{} : visibilities;
  }
}

namespace {

// The walk both propagations share. A node is recomputed when its own input or its result (written by someone
// else) or its parent link changed since the last run, or when its parent was recomputed. Roots are recomputed
// every run: a node that lost its parent leaves no change mark.
//
// Ops: Value root(input); Value child(parent value, input); Value current(result); bool store(result, value)
// (true when it changed).
template <class Input, class Result, class Nodes, class Ops>
void propagate_tree(PropagationOrder& o, Nodes& nodes, Query<const Children&>& children, const Ops& ops) {
  World& w = nodes.world();
  Storage<Input>* inputs = w.storage<Input>();
  Storage<Result>* results = w.storage<Result>();
  if (inputs == nullptr || results == nullptr) {
    return;
  }
  const Storage<Parent>* parents = w.storage<Parent>();
  const std::uint64_t key[3] = {inputs->layout_version(), results->layout_version(),
                                parents != nullptr ? parents->layout_version() : 0};
  const void* storages[3] = {inputs, results, parents};
  const bool rebuild = !std::equal(key, key + 3, o.key) || !std::equal(storages, storages + 3, o.storages);
  const TickWindow window = nodes.ticks();
  if (rebuild) {
    std::copy(key, key + 3, o.key);
    std::copy(storages, storages + 3, o.storages);
    o.nodes.clear();
    o.moved.clear();
    o.stack.clear();
    for (auto [e, input, result, parent] : nodes) {
      if (parent == nullptr || !nodes.contains(parent->get())) {
        o.stack.emplace_back(e, PropagationOrder::kRoot);
      }
    }
    // Depth first from each root, so every node comes after its parent.
    while (!o.stack.empty()) {
      const auto [e, parent_pos] = o.stack.back();
      o.stack.pop_back();
      const auto pos = static_cast<std::uint32_t>(o.nodes.size());
      // A new parent link changes the layout of the parent storage, so it is seen only while rebuilding.
      const std::uint32_t link = parents != nullptr ? parents->slot(e) : StorageBase::kNone;
      const bool moved = link != StorageBase::kNone && parents->entities()[link] == e &&
                         parents->ticks_at(link).changed > window.last_run;
      o.nodes.push_back({inputs->slot(e), results->slot(e), parent_pos});
      o.moved.push_back(static_cast<std::uint8_t>(moved));
      if (auto kids = children.get(e)) {
        for (Entity c : *kids) {
          if (nodes.contains(c)) // a child that is not a node makes its node children roots of their own
            o.stack.emplace_back(c, pos);
        }
      }
    }
    o.forced.assign(o.nodes.size(), 0);
  }

  const Input* in = inputs->values();
  const Tick* in_changed = inputs->changed_data();
  Result* out = results->values();
  Tick* out_changed = results->changed_data();
  const PropagationOrder::Node* list = o.nodes.data();
  std::uint8_t* forced = o.forced.data();
  const std::size_t n = o.nodes.size();
  // The walk jumps between storage slots: the values a few nodes ahead are asked for early, so their cache lines
  // are on the way while this node is computed.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < n; ++i) {
    if (Ops::kPrefetch && i + kAhead < n) {
      const PropagationOrder::Node next = list[i + kAhead];
      __builtin_prefetch(&in[next.input]);
      __builtin_prefetch(&out[next.result]);
      __builtin_prefetch(reinterpret_cast<const char*>(&out[next.result]) + sizeof(Result) - 1);
      __builtin_prefetch(&in_changed[next.input]);
      __builtin_prefetch(&out_changed[next.result]);
    }
    const PropagationOrder::Node node = list[i];
    const bool self = in_changed[node.input] > window.last_run || out_changed[node.result] > window.last_run ||
                      (rebuild && o.moved[i] != 0);
    if (node.parent == PropagationOrder::kRoot) {
      const bool stored = ops.store(out[node.result], ops.root(in[node.input]));
      if (stored) {
        out_changed[node.result] = window.this_run;
      }
      forced[i] = static_cast<std::uint8_t>(stored || self);
    } else if (self || forced[node.parent] != 0) {
      if (ops.store(out[node.result], ops.child(ops.current(out[list[node.parent].result]), in[node.input]))) {
        out_changed[node.result] = window.this_run;
      }
      forced[i] = 1;
    } else {
      forced[i] = 0;
    }
  }
}

struct TransformOps {
  static constexpr bool kPrefetch = true; // matrices: the walk's time goes into fetching them
  static glm::mat4 root(const Transform& t) { return t.to_matrix(); }
  // parent * t.to_matrix() without the products with the child matrix's zero entries (the same sums otherwise).
  static glm::mat4 child(const glm::mat4& parent, const Transform& t) {
    const glm::mat3 r = glm::mat3_cast(t.rotation);
    glm::mat4 m;
    for (int j = 0; j < 3; ++j) {
      const glm::vec3 c = r[j] * t.scale[j];
      m[j] = parent[0] * c.x + parent[1] * c.y + parent[2] * c.z;
    }
    m[3] = parent[0] * t.translation.x + parent[1] * t.translation.y + parent[2] * t.translation.z + parent[3];
    return m;
  }
  static const glm::mat4& current(const GlobalTransform& g) { return g.to_matrix(); }
  static bool store(GlobalTransform& g, const glm::mat4& m) {
    if (g.to_matrix() == m) {
      return false;
    }
    g = GlobalTransform(m);
    return true;
  }
};

struct VisibilityOps {
  static constexpr bool kPrefetch = false; // a byte per node: the tick arrays are read in step anyway
  static bool root(Visibility v) { return v != Visibility::Hidden; }
  static bool child(bool parent_visible, Visibility v) {
    return v == Visibility::Inherited ? parent_visible : v == Visibility::Visible;
  }
  static bool current(const InheritedVisibility& v) { return v.get(); }
  static bool store(InheritedVisibility& v, bool visible) {
    if (v.get() == visible) {
      return false;
    }
    v = InheritedVisibility{visible};
    return true;
  }
};

} // namespace

void propagate_transforms(Query<Entity, const Transform&, const GlobalTransform&, const Parent*> nodes,
                          Query<const Children&> children, Local<PropagationOrder> order) {
  propagate_tree<Transform, GlobalTransform>(*order, nodes, children, TransformOps{});
}

void propagate_visibility(Query<Entity, const Visibility&, const InheritedVisibility&, const Parent*> nodes,
                          Query<const Children&> children, Local<PropagationOrder> order) {
  propagate_tree<Visibility, InheritedVisibility>(*order, nodes, children, VisibilityOps{});
}

void TransformPlugin::build(App& app) const {
  app.add_systems(PostUpdate,
                  chain(sys<add_missing_globals>, sys<propagate_transforms>).in_set(TransformSystems::Propagate));
  app.add_systems(PostUpdate,
                  sys<propagate_visibility>.in_set(VisibilitySystems::Propagate).after(TransformSystems::Propagate));
}

} // namespace engine
