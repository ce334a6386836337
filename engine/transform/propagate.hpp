// TransformPlugin: in PostUpdate, gives every Transform a GlobalTransform and every Visibility an
// InheritedVisibility, then computes them down the hierarchy. An entity whose parent has no GlobalTransform
// (or no InheritedVisibility) counts as a root. Only subtrees where something changed are walked, and values
// are written only when they differ, so Changed<...> on the results means a real change. Systems that move things
// (animation) order themselves before TransformSystems::Propagate; readers of world positions (UI, cameras) after it.
#pragma once

#include "engine/app/app.hpp"
#include "engine/ecs/rows.hpp"
#include "engine/transform/transform.hpp"

#include <cstdint>
#include <vector>

namespace engine {

enum class TransformSystems { Propagate };
enum class VisibilitySystems { Propagate };

// Each Transform without a GlobalTransform gets one, each Visibility an InheritedVisibility. A scan that found
// nothing missing holds while the storages of both queries keep their layouts.
struct MissingGlobalsScan {
  LayoutWatch<Query<Entity, const Transform&, Without<GlobalTransform>>> transforms;
  LayoutWatch<Query<Entity, With<Visibility>, Without<InheritedVisibility>>> visibilities;
};
void add_missing_globals(Commands cmd, Query<Entity, const Transform&, Without<GlobalTransform>> q,
                         Query<Entity, With<Visibility>, Without<InheritedVisibility>> vis,
                         Local<MissingGlobalsScan> scanned);

// The nodes of a propagation: an input (Transform or Visibility), the result it writes (GlobalTransform or
// InheritedVisibility) and the parent link.
using TransformNodes = Query<Entity, const Transform&, Mut<GlobalTransform>, const Parent*>;
using VisibilityNodes = Query<Entity, const Visibility&, Mut<InheritedVisibility>, const Parent*>;

// The hierarchy flattened parents-first, with each node's rows, kept between runs and rebuilt only when a storage
// of the nodes' query changes layout (an insert of a new entity, a removal, a despawn, a reparent), so a steady
// frame allocates nothing. Each subtree takes one run of positions, so a run walks only the subtrees that hold a
// node whose own input or result changed.
struct PropagationOrder {
  static constexpr std::uint32_t kRoot = 0xFFFF'FFFFU;
  struct Node {
    std::uint32_t input = 0;             // row of the input (Transform / Visibility)
    std::uint32_t result = 0;            // row of the result (GlobalTransform / InheritedVisibility)
    std::uint32_t parent = kRoot;        // position of the parent node in `nodes`
    std::uint32_t parent_result = kRoot; // the parent's result row, so the walk need not look its node up
  };
  std::vector<Node> nodes;
  std::vector<std::uint32_t> ends;       // per position: the position just past the node's subtree
  std::vector<std::uint32_t> input_pos;  // per input row: its node's position, or nodes.size()
  std::vector<std::uint32_t> result_pos; // per result row: its node's position, or nodes.size()
  // Per position, bits: its input changed since the last run (kInputChanged); its result changed since the last run,
  // or (in the run that built the order) its parent link did (kResultChanged). Set from the inputs' and results'
  // changed rows, cleared by the walk.
  static constexpr std::uint8_t kInputChanged = 1;
  static constexpr std::uint8_t kResultChanged = 2;
  std::vector<std::uint8_t> dirty;
  std::vector<std::uint8_t> changed; // per position: its result changed this run, so every node below is recomputed
  // Transforms only, per position: the local matrix's rotation-and-scale columns and translation of the node's
  // Transform, worked out when the order is built and again by the walk when the Transform changed. A node that only
  // follows its moved parent reads its kept one, in walk order, instead of its Transform.
  std::vector<glm::mat4x3> locals;
  struct Pending {
    Entity entity;
    std::uint32_t parent = kRoot; // position of the parent node
    std::uint32_t result = 0;     // result row
  };
  std::vector<Pending> stack; // building only
};
template <class Nodes> struct KeptOrder {
  PropagationOrder order;
  LayoutWatch<Nodes> layout;
};

// Reads Transform, Parent and Children; writes GlobalTransform where the product differs (marking it).
void propagate_transforms(TransformNodes nodes, Query<const Children&> children, Local<KeptOrder<TransformNodes>> kept);
// Reads Visibility, Parent and Children; writes InheritedVisibility where it differs (marking it).
void propagate_visibility(VisibilityNodes nodes, Query<const Children&> children,
                          Local<KeptOrder<VisibilityNodes>> kept);

struct TransformPlugin {
  void build(App& app) const;
};

} // namespace engine
