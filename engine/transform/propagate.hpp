// TransformPlugin: in PostUpdate, gives every Transform a GlobalTransform and every Visibility an
// InheritedVisibility, then computes them down the hierarchy. An entity whose parent has no GlobalTransform
// (or no InheritedVisibility) counts as a root. Only subtrees where something changed are walked, and values
// are written only when they differ, so Changed<...> on the results means a real change. Systems that move things
// (animation) order themselves before TransformSystems::Propagate; readers of world positions (UI, cameras) after it.
#pragma once

#include "engine/app/app.hpp"
#include "engine/transform/transform.hpp"

#include <cstdint>
#include <vector>

namespace engine {

enum class TransformSystems { Propagate };
enum class VisibilitySystems { Propagate };

void add_missing_globals(Commands cmd, Query<Entity, const Transform&, Without<GlobalTransform>> q,
                         Query<Entity, With<Visibility>, Without<InheritedVisibility>> vis);
// Marks and scratch kept between runs, so a steady frame allocates nothing.
template <class Value> struct PropagationScratch {
  struct Step {
    Entity entity;
    Value value;
    bool force; // recompute every node below
  };
  std::vector<std::uint32_t> self;  // entity index -> stamp of the run in which it must be recomputed
  std::vector<std::uint32_t> below; // entity index -> stamp of the run in which a descendant must be
  std::uint32_t stamp = 0;
  std::vector<Entity> roots;
  std::vector<Step> stack;
};

void propagate_transforms(Query<Entity, Ref<Transform>, Mut<GlobalTransform>, const Parent*> nodes,
                          Query<Entity, Changed<Parent>> moved, Query<const Parent&> parents,
                          Query<const Children&> children, Local<PropagationScratch<glm::mat4>> scratch);
void propagate_visibility(Query<Entity, Ref<Visibility>, Mut<InheritedVisibility>, const Parent*> nodes,
                          Query<Entity, Changed<Parent>> moved, Query<const Parent&> parents,
                          Query<const Children&> children, Local<PropagationScratch<bool>> scratch);

struct TransformPlugin {
  void build(App& app) const;
};

} // namespace engine
