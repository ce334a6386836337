// TransformPlugin: in PostUpdate, gives every Transform a GlobalTransform and every Visibility an
// InheritedVisibility, then computes them down the hierarchy. An entity whose parent has no GlobalTransform
// (or no InheritedVisibility) counts as a root. Values are written only when they differ, so Changed<...>
// on the results means a real change. Systems that move things (animation) order themselves before
// TransformSystems::Propagate; readers of world positions (UI, cameras) after it.
#pragma once

#include "engine/app/app.hpp"
#include "engine/transform/transform.hpp"

namespace engine {

enum class TransformSystems { Propagate };
enum class VisibilitySystems { Propagate };

void add_missing_globals(Commands cmd, Query<Entity, const Transform&, Without<GlobalTransform>> q,
                         Query<Entity, With<Visibility>, Without<InheritedVisibility>> vis);
void propagate_transforms(Query<Entity, const Transform&, Mut<GlobalTransform>> nodes, Query<const Parent&> parents,
                          Query<const Children&> children);
void propagate_visibility(Query<Entity, const Visibility&, Mut<InheritedVisibility>> nodes,
                          Query<const Parent&> parents, Query<const Children&> children);

struct TransformPlugin {
  void build(App& app) const;
};

} // namespace engine
