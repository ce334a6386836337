#include "engine/transform/propagate.hpp"

#include <algorithm>

namespace engine {

void add_missing_globals(Commands cmd, Query<Entity, const Transform&, Without<GlobalTransform>> q,
                         Query<Entity, With<Visibility>, Without<InheritedVisibility>> vis) {
  for (auto [e, t] : q)
    cmd.entity(e).insert(GlobalTransform(t));
  for (Entity e : vis)
    cmd.entity(e).insert(InheritedVisibility{});
}

namespace {

// The walk both propagations share. A node is recomputed when its own input, its result (written by someone
// else), or its parent link changed since the last run, or when its parent was recomputed; the walk goes down
// only into subtrees that hold such a node. Roots are recomputed every run: a node that lost its parent leaves
// no change behind.
//
// Ops: Value root(input); Value child(parent value, input); Value current(result); bool store(result, value)
// (true when it changed).
template <class Value, class Nodes, class Ops>
void propagate_tree(PropagationScratch<Value>& s, Nodes& nodes, Query<Entity, Changed<Parent>>& moved,
                    Query<const Parent&>& parents, Query<const Children&>& children, const Ops& ops) {
  if (++s.stamp == 0) { // wrapped: old marks could match again
    std::fill(s.self.begin(), s.self.end(), 0U);
    std::fill(s.below.begin(), s.below.end(), 0U);
    s.stamp = 1;
  }
  const std::uint32_t stamp = s.stamp;
  auto grow = [&s](std::uint32_t index) {
    if (index >= s.self.size()) {
      const std::size_t n = std::max<std::size_t>(index + 1, s.self.size() * 2);
      s.self.resize(n, 0U);
      s.below.resize(n, 0U);
    }
  };
  // Marks the node and every ancestor up to one already marked.
  auto mark = [&](Entity e) {
    grow(e.index);
    s.self[e.index] = stamp;
    for (auto p = parents.get(e); p; p = parents.get(p->get())) {
      const Entity up = p->get();
      grow(up.index);
      if (s.below[up.index] == stamp)
        break;
      s.below[up.index] = stamp;
    }
  };

  s.roots.clear();
  for (auto [e, input, result, parent] : nodes) {
    if (parent == nullptr || !nodes.contains(parent->get())) {
      s.roots.push_back(e);
    } else if (input.is_changed() || result.is_changed()) {
      mark(e);
    }
  }
  for (Entity e : moved)
    mark(e);

  for (Entity root : s.roots) {
    auto node = nodes.get(root);
    auto& [e, input, result, parent] = *node;
    const bool forced =
        ops.store(result, ops.root(input.get())) || (e.index < s.self.size() && s.self[e.index] == stamp);
    if (!forced && (e.index >= s.below.size() || s.below[e.index] != stamp))
      continue;
    s.stack.push_back({e, ops.current(result), forced});
    while (!s.stack.empty()) {
      const auto [cur, value, force] = s.stack.back();
      s.stack.pop_back();
      auto kids = children.get(cur);
      if (!kids)
        continue;
      for (Entity c : *kids) {
        auto child = nodes.get(c);
        if (!child)
          continue; // not a node: its node children are roots of their own
        auto& [ce, cinput, cresult, cparent] = *child;
        const bool dirty = c.index < s.self.size() && s.self[c.index] == stamp;
        const bool below = c.index < s.below.size() && s.below[c.index] == stamp;
        if (force || dirty) {
          ops.store(cresult, ops.child(value, cinput.get()));
          s.stack.push_back({c, ops.current(cresult), true});
        } else if (below) {
          s.stack.push_back({c, ops.current(cresult), false});
        }
      }
    }
  }
}

struct TransformOps {
  static glm::mat4 root(const Transform& t) { return t.to_matrix(); }
  static glm::mat4 child(const glm::mat4& parent, const Transform& t) { return parent * t.to_matrix(); }
  static const glm::mat4& current(const Mut<GlobalTransform>& g) { return g.get().to_matrix(); }
  static bool store(Mut<GlobalTransform>& g, const glm::mat4& m) { return g.set_if_neq(GlobalTransform(m)); }
};

struct VisibilityOps {
  static bool root(Visibility v) { return v != Visibility::Hidden; }
  static bool child(bool parent_visible, Visibility v) {
    return v == Visibility::Inherited ? parent_visible : v == Visibility::Visible;
  }
  static bool current(const Mut<InheritedVisibility>& v) { return v.get().get(); }
  static bool store(Mut<InheritedVisibility>& v, bool visible) { return v.set_if_neq(InheritedVisibility{visible}); }
};

} // namespace

void propagate_transforms(Query<Entity, Ref<Transform>, Mut<GlobalTransform>, const Parent*> nodes,
                          Query<Entity, Changed<Parent>> moved, Query<const Parent&> parents,
                          Query<const Children&> children, Local<PropagationScratch<glm::mat4>> scratch) {
  propagate_tree(*scratch, nodes, moved, parents, children, TransformOps{});
}

void propagate_visibility(Query<Entity, Ref<Visibility>, Mut<InheritedVisibility>, const Parent*> nodes,
                          Query<Entity, Changed<Parent>> moved, Query<const Parent&> parents,
                          Query<const Children&> children, Local<PropagationScratch<bool>> scratch) {
  propagate_tree(*scratch, nodes, moved, parents, children, VisibilityOps{});
}

void TransformPlugin::build(App& app) const {
  app.add_systems(PostUpdate,
                  chain(sys<add_missing_globals>, sys<propagate_transforms>).in_set(TransformSystems::Propagate));
  app.add_systems(PostUpdate,
                  sys<propagate_visibility>.in_set(VisibilitySystems::Propagate).after(TransformSystems::Propagate));
}

} // namespace engine
