// TransformPlugin: in PostUpdate, gives every Transform a GlobalTransform and every Visibility an
// InheritedVisibility, then computes them down the hierarchy. An entity whose parent has no GlobalTransform
// (or no InheritedVisibility) counts as a root. Only subtrees where something changed are walked, and values
// are written only when they differ, so Changed<...> on the results means a real change. Systems that move things
// (animation) order themselves before TransformSystems::Propagate; readers of world positions (UI, cameras) after it.
#pragma once

#include "engine/app/app.hpp"
#include "engine/transform/transform.hpp"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace engine {

enum class TransformSystems { Propagate };
enum class VisibilitySystems { Propagate };

// The storage layouts at the last scan that found nothing to add; unchanged layouts skip the scan.
struct MissingGlobalsScan {
  std::array<std::uint64_t, 4> transforms{};
  std::array<std::uint64_t, 4> visibilities{};
};
void add_missing_globals(Commands cmd, Query<Entity, const Transform&, Without<GlobalTransform>> q,
                         Query<Entity, With<Visibility>, Without<InheritedVisibility>> vis,
                         Local<MissingGlobalsScan> scanned);
// The hierarchy flattened parents-first, with each node's storage slots, kept between runs and rebuilt only
// when the node or parent storages change layout (an insert of a new entity, a removal, a despawn, a reparent),
// so a steady frame allocates nothing. Each subtree takes one run of positions, so a run walks only the subtrees
// that hold a node whose own input or result changed.
struct PropagationOrder {
  static constexpr std::uint32_t kRoot = 0xFFFF'FFFFU;
  struct Node {
    std::uint32_t input = 0;             // slot in the input storage (Transform / Visibility)
    std::uint32_t result = 0;            // slot in the result storage (GlobalTransform / InheritedVisibility)
    std::uint32_t parent = kRoot;        // position of the parent node in `nodes`
    std::uint32_t parent_result = kRoot; // the parent's result slot, so the walk need not look its node up
  };
  std::vector<Node> nodes;
  std::vector<std::uint32_t> ends;       // per position: the position just past the node's subtree
  std::vector<std::uint32_t> input_pos;  // per input storage slot: its node's position, or nodes.size()
  std::vector<std::uint32_t> result_pos; // per result storage slot: its node's position, or nodes.size()
  // Per position, bits: its input changed since the last run (kInputChanged); its result changed since the last run,
  // or (in the run that built the order) its parent link did (kResultChanged). Set by passes over the storages' tick
  // arrays, cleared by the walk.
  static constexpr std::uint8_t kInputChanged = 1;
  static constexpr std::uint8_t kResultChanged = 2;
  std::vector<std::uint8_t> dirty;
  std::vector<std::uint8_t> changed; // per position: its result changed this run, so every node below is recomputed
  // Transforms only, per position: the local matrix's rotation-and-scale columns and translation of the node's
  // Transform, worked out when the order is built and again by the walk when the Transform changed. A node that only
  // follows its moved parent reads its kept one, in walk order, instead of its Transform.
  std::vector<glm::mat4x3> locals;
  std::uint64_t key[3] = {};
  const void* storages[3] = {};
  struct Pending {
    Entity entity;
    std::uint32_t parent = kRoot; // position of the parent node
    std::uint32_t result = 0;     // slot in the result storage
  };
  std::vector<Pending> stack; // building only
};

void propagate_transforms(Query<Entity, const Transform&, const GlobalTransform&, const Parent*> nodes,
                          Query<const Children&> children, Local<PropagationOrder> order);
void propagate_visibility(Query<Entity, const Visibility&, const InheritedVisibility&, const Parent*> nodes,
                          Query<const Children&> children, Local<PropagationOrder> order);

struct TransformPlugin {
  void build(App& app) const;
};

} // namespace engine
