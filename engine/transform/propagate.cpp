#include "engine/transform/propagate.hpp"

#include <utility>
#include <vector>

namespace engine {

void add_missing_globals(Commands cmd, Query<Entity, const Transform&, Without<GlobalTransform>> q,
                         Query<Entity, With<Visibility>, Without<InheritedVisibility>> vis) {
  for (auto [e, t] : q)
    cmd.entity(e).insert(GlobalTransform(t));
  for (Entity e : vis)
    cmd.entity(e).insert(InheritedVisibility{});
}

void propagate_transforms(Query<Entity, const Transform&, Mut<GlobalTransform>> nodes, Query<const Parent&> parents,
                          Query<const Children&> children) {
  std::vector<std::pair<Entity, glm::mat4>> stack;
  for (auto [e, local, global] : nodes) {
    if (auto p = parents.get(e); p && nodes.contains(p->get()))
      continue; // reached from its root
    global.set_if_neq(GlobalTransform(local));
    stack.emplace_back(e, global.get().to_matrix());
    while (!stack.empty()) {
      const auto [cur, matrix] = stack.back();
      stack.pop_back();
      auto kids = children.get(cur);
      if (!kids)
        continue;
      for (Entity c : *kids) {
        auto node = nodes.get(c);
        if (!node)
          continue; // no transform: its transform children are roots of their own
        auto& [ce, clocal, cglobal] = *node;
        cglobal.set_if_neq(GlobalTransform(matrix * clocal.to_matrix()));
        stack.emplace_back(ce, cglobal.get().to_matrix());
      }
    }
  }
}

void propagate_visibility(Query<Entity, const Visibility&, Mut<InheritedVisibility>> nodes,
                          Query<const Parent&> parents, Query<const Children&> children) {
  auto resolve = [](Visibility v, bool parent_visible) {
    return v == Visibility::Inherited ? parent_visible : v == Visibility::Visible;
  };
  std::vector<std::pair<Entity, bool>> stack;
  for (auto [e, vis, inherited] : nodes) {
    if (auto p = parents.get(e); p && nodes.contains(p->get()))
      continue;
    const bool visible = resolve(vis, true);
    inherited.set_if_neq(InheritedVisibility{visible});
    stack.emplace_back(e, visible);
    while (!stack.empty()) {
      const auto [cur, parent_visible] = stack.back();
      stack.pop_back();
      auto kids = children.get(cur);
      if (!kids)
        continue;
      for (Entity c : *kids) {
        auto node = nodes.get(c);
        if (!node)
          continue;
        auto& [ce, cvis, cinherited] = *node;
        const bool v = resolve(cvis, parent_visible);
        cinherited.set_if_neq(InheritedVisibility{v});
        stack.emplace_back(ce, v);
      }
    }
  }
}

void TransformPlugin::build(App& app) const {
  app.add_systems(PostUpdate,
                  chain(sys<add_missing_globals>, sys<propagate_transforms>).in_set(TransformSystems::Propagate));
  app.add_systems(PostUpdate,
                  sys<propagate_visibility>.in_set(VisibilitySystems::Propagate).after(TransformSystems::Propagate));
}

} // namespace engine
