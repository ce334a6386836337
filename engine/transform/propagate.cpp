#include "engine/transform/propagate.hpp"

#include "engine/cpu/cpu.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

void add_missing_globals(Commands cmd, Query<Entity, const Transform&, Without<GlobalTransform>> q,
                         Query<Entity, With<Visibility>, Without<InheritedVisibility>> vis,
                         Local<MissingGlobalsScan> scanned) {
  if (scanned->transforms.moved(q).any()) {
    bool any = false;
    for (auto [e, t] : q) {
      cmd.entity(e).insert(GlobalTransform(t));
      any = true;
    }
    if (any) {
      scanned->transforms.forget(); // scanned again once the commands made the globals
    }
  }
  if (scanned->visibilities.moved(vis).any()) {
    bool any = false;
    for (Entity e : vis) {
      cmd.entity(e).insert(InheritedVisibility{});
      any = true;
    }
    if (any) {
      scanned->visibilities.forget();
    }
  }
}

namespace {

// First position at or after `i` with a change bit set, or `n`. The array has 8 zero bytes past `n`.
inline std::size_t next_dirty(const std::uint8_t* dirty, std::size_t i, std::size_t n) {
  constexpr std::uint8_t kBits = PropagationOrder::kInputChanged | PropagationOrder::kResultChanged;
  constexpr std::uint64_t kWordBits = 0x0101'0101'0101'0101ULL * kBits;
  while (i < n && (i & 7U) != 0) {
    if ((dirty[i] & kBits) != 0) {
      return i;
    }
    ++i;
  }
  while (i < n) {
    std::uint64_t word;
    std::memcpy(&word, dirty + i, sizeof word);
    word &= kWordBits;
    if (word != 0) {
      // The first byte in memory is the word's lowest on a little-endian processor, its highest otherwise.
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(word) : std::countl_zero(word);
      return std::min(n, i + static_cast<std::size_t>(bit) / 8);
    }
    i += 8;
  }
  return n;
}

// The walk both propagations share. A node is recomputed when its own input or its result (written by someone
// else) changed since the last run, or when its parent's result changed in this run; so only the subtrees under
// a dirty node are walked. The run that rebuilds the order recomputes every root and whatever lies under a node
// it recomputed: a node that lost its parent, or whose parent stopped or started being a node, leaves no change
// mark of its own. Outside such runs a node keeps its parent and its parent's role, since any change of either
// changes a storage's layout.
//
// Ops: Value root(input); Value child(parent value, input); Value current(result); bool same(result, value);
// void assign(result, value).
template <class Input, class Result, class Nodes, class Ops>
void propagate_tree(PropagationOrder& o, LayoutWatch<Nodes>& layout, Nodes& nodes, Query<const Children&>& children,
                    const Ops& ops) {
  const Column<Input, false> inputs = nodes.template column<Input>();
  const Column<Result, true> results = nodes.template column<Result>();
  const Column<Parent, false> parents = nodes.template column<Parent>();
  const bool rebuild = layout.moved(nodes).any();
  if (rebuild) {
    o.nodes.clear();
    o.ends.clear();
    o.stack.clear();
    // A node has both storages' components.
    const auto is_node = [&](Entity e) { return inputs.contains(e) && results.contains(e); };
    for (auto [e, input, result, parent] : nodes) {
      if (parent == nullptr || !is_node(parent->get())) {
        o.stack.push_back({e, PropagationOrder::kRoot, results.row_of(e)});
      }
    }
    // Roots and siblings are taken in the order of their result rows (the stack pops the last first): the walk
    // then runs through the storages mostly forwards, since a tree's nodes usually get their rows together.
    const auto later_row_first = [](const PropagationOrder::Pending& a, const PropagationOrder::Pending& b) {
      return a.result > b.result;
    };
    std::sort(o.stack.begin(), o.stack.end(), later_row_first);
    o.dirty.clear();
    const Column<Children, false> kid_lists = children.column<Children>();
    // Depth first from each root, so every node comes after its parent and each subtree is one run of positions.
    while (!o.stack.empty()) {
      const PropagationOrder::Pending next = o.stack.back();
      const Entity e = next.entity;
      o.stack.pop_back();
      const auto pos = static_cast<std::uint32_t>(o.nodes.size());
      // A new parent link changes the layout of the parent storage, so it is seen only while rebuilding.
      const std::uint32_t link = parents.row_of(e);
      const bool moved = link != StorageBase::kNone && parents.owner(link) == e && parents.changed(link);
      o.nodes.push_back(
          {inputs.row_of(e), next.result, next.parent,
           next.parent != PropagationOrder::kRoot ? o.nodes[next.parent].result : PropagationOrder::kRoot});
      o.ends.push_back(0);
      o.dirty.push_back(moved ? PropagationOrder::kResultChanged : 0);
      if (const Children* kids = kid_lists.find(e)) {
        const std::size_t first = o.stack.size();
        for (Entity c : *kids) {
          if (is_node(c)) // a child that is not a node makes its node children roots of their own
            o.stack.push_back({c, pos, results.row_of(c)});
        }
        std::sort(o.stack.begin() + static_cast<std::ptrdiff_t>(first), o.stack.end(), later_row_first);
      }
    }
    const auto n = static_cast<std::uint32_t>(o.nodes.size());
    for (std::uint32_t i = n; i-- > 0;) {
      o.ends[i] += i + 1; // held the sizes of the node's finished child subtrees
      if (const std::uint32_t parent = o.nodes[i].parent; parent != PropagationOrder::kRoot) {
        o.ends[parent] += o.ends[i] - i;
      }
    }
    o.input_pos.assign(inputs.size(), n);
    o.result_pos.assign(results.size(), n);
    for (std::uint32_t i = 0; i < n; ++i) {
      o.input_pos[o.nodes[i].input] = i;
      o.result_pos[o.nodes[i].result] = i;
    }
    o.dirty.resize(std::size_t{n} + 8, 0);
    o.changed.assign(n, 0);
    if constexpr (Ops::kKeepsLocals) {
      o.locals.resize(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        Ops::local(inputs[o.nodes[i].input], o.locals[i]);
      }
    }
  }

  const std::size_t n = o.nodes.size();
  std::uint8_t* dirty = o.dirty.data();
  const std::uint32_t* input_pos = o.input_pos.data();
  [[maybe_unused]] glm::mat4x3* locals = o.locals.data();
  const std::uint32_t* result_pos = o.result_pos.data();
  // Only marks: a changed input's local matrix is worked out in the walk, where `locals` is read in order anyway;
  // written here, in row order, every one was a store to a line not in the cache.
  inputs.for_each_changed([&](std::uint32_t r) { dirty[input_pos[r]] |= PropagationOrder::kInputChanged; });
  results.for_each_changed([&](std::uint32_t r) { dirty[result_pos[r]] |= PropagationOrder::kResultChanged; });
  dirty[n] = 0; // where the rows of non-nodes point

  const PropagationOrder::Node* list = o.nodes.data();
  std::uint8_t* changed = o.changed.data();
  const auto store = [&](std::uint32_t row, const auto& value) {
    if (Ops::same(results[row], value)) {
      return false;
    }
    Ops::assign(results.write(row), value);
    return true;
  };
  // The walk jumps between rows: the values a few nodes ahead are asked for early, so their cache lines are on the
  // way while this node is computed. Measured on against off, alternating in one process: propagate_transforms 1.17x
  // faster in the game with 500 players (bench/frame), 1.18x with 2,000 characters (bench/crowd), 1.03x with 1,000,
  // the same with 500.
  constexpr std::size_t kAhead = 8;
  std::size_t i = rebuild ? 0 : next_dirty(dirty, 0, n);
  while (i < n) {
    // A rebuild walks everything; otherwise the subtree of the next dirty node, whose own parent is unchanged.
    const std::size_t end = rebuild ? n : o.ends[i];
    for (std::size_t j = i; j < end; ++j) {
      if (Ops::kPrefetch && j + kAhead < end) {
        const PropagationOrder::Node next = list[j + kAhead];
        if (!Ops::kKeepsLocals || next.parent == PropagationOrder::kRoot ||
            (dirty[j + kAhead] & PropagationOrder::kInputChanged) != 0) {
          cpu::prefetch_object(inputs.address(next.input));
        }
        cpu::prefetch_object(results.address(next.result));
        cpu::prefetch(results.tick_address(next.result));
      }
      const PropagationOrder::Node node = list[j];
      const bool self = dirty[j] != 0;
      bool stored = false;
      if (node.parent == PropagationOrder::kRoot) {
        if (self || rebuild) {
          stored = store(node.result, ops.root(inputs[node.input]));
        }
        changed[j] = static_cast<std::uint8_t>(stored || (rebuild && self));
        dirty[j] = 0;
      } else if (self || (j != i && changed[node.parent] != 0)) {
        const auto& parent = ops.current(results[node.parent_result]);
        if constexpr (Ops::kKeepsLocals) {
          if ((dirty[j] & PropagationOrder::kInputChanged) != 0) {
            Ops::local(inputs[node.input], locals[j]);
          }
          stored = store(node.result, ops.child(parent, locals[j]));
        } else {
          stored = store(node.result, ops.child(parent, inputs[node.input]));
        }
        changed[j] = static_cast<std::uint8_t>(stored || rebuild);
        dirty[j] = 0;
      } else {
        changed[j] = 0;
        dirty[j] = 0;
      }
    }
    i = next_dirty(dirty, end, n);
  }
}

// The local matrix of t.to_matrix() without its constant row: glm::mat3_cast's columns, each times its scale,
// then the translation. Written entry by entry into `m`: built as a value, the compiler assembled its columns on
// the stack and read them back whole, which stalls on every node whose Transform changed.
inline void local_matrix(const Transform& t, glm::mat4x3& m) {
  const glm::quat& q = t.rotation;
  const float qxx = q.x * q.x;
  const float qyy = q.y * q.y;
  const float qzz = q.z * q.z;
  const float qxz = q.x * q.z;
  const float qxy = q.x * q.y;
  const float qyz = q.y * q.z;
  const float qwx = q.w * q.x;
  const float qwy = q.w * q.y;
  const float qwz = q.w * q.z;
  const float sx = t.scale.x;
  const float sy = t.scale.y;
  const float sz = t.scale.z;
  m[0][0] = (1.0F - 2.0F * (qyy + qzz)) * sx;
  m[0][1] = (2.0F * (qxy + qwz)) * sx;
  m[0][2] = (2.0F * (qxz - qwy)) * sx;
  m[1][0] = (2.0F * (qxy - qwz)) * sy;
  m[1][1] = (1.0F - 2.0F * (qxx + qzz)) * sy;
  m[1][2] = (2.0F * (qyz + qwx)) * sy;
  m[2][0] = (2.0F * (qxz + qwy)) * sz;
  m[2][1] = (2.0F * (qyz - qwx)) * sz;
  m[2][2] = (1.0F - 2.0F * (qxx + qyy)) * sz;
  m[3][0] = t.translation.x;
  m[3][1] = t.translation.y;
  m[3][2] = t.translation.z;
}

#if defined(__SSE2__)
// A matrix's columns in SSE registers. Each lane computes the very sums and products, in the same order and
// without fused multiply-adds, that the glm expressions of the plain version below compute for its entry, so the
// results are the same bit for bit; and the 64-byte comparison is one lane compare per column instead of sixteen
// branches.
struct Columns {
  __m128 c[4];
};

template <int K> inline __m128 spread(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(K, K, K, K));
}

struct TransformOps {
  static constexpr bool kPrefetch = true; // matrices: the walk's time goes into fetching them
  static constexpr bool kKeepsLocals = true;
  static void local(const Transform& t, glm::mat4x3& m) { local_matrix(t, m); }
  // t.to_matrix(): the scaled rotation's columns (their fourth entries 0 times the scale), then the translation.
  static Columns root(const Transform& t) {
    glm::mat4x3 l;
    local_matrix(t, l);
    Columns m;
    m.c[0] = _mm_setr_ps(l[0].x, l[0].y, l[0].z, 0.0F * t.scale.x);
    m.c[1] = _mm_setr_ps(l[1].x, l[1].y, l[1].z, 0.0F * t.scale.y);
    m.c[2] = _mm_setr_ps(l[2].x, l[2].y, l[2].z, 0.0F * t.scale.z);
    m.c[3] = _mm_setr_ps(l[3].x, l[3].y, l[3].z, 1.0F);
    return m;
  }
  // parent * t.to_matrix() without the products with the child matrix's zero entries (the same sums otherwise):
  // column j is parent[0] * l[j].x + parent[1] * l[j].y + parent[2] * l[j].z, summed left to right, plus parent[3]
  // for the translation.
  static Columns child(const float* parent, const glm::mat4x3& l) {
    const __m128 p0 = _mm_loadu_ps(parent);
    const __m128 p1 = _mm_loadu_ps(parent + 4);
    const __m128 p2 = _mm_loadu_ps(parent + 8);
    // The twelve entries in three loads, each spread from its register rather than loaded on its own.
    const float* e = &l[0].x;
    const __m128 a = _mm_loadu_ps(e);
    const __m128 b = _mm_loadu_ps(e + 4);
    const __m128 c = _mm_loadu_ps(e + 8);
    const auto column = [&](__m128 x, __m128 y, __m128 z) {
      return _mm_add_ps(_mm_add_ps(_mm_mul_ps(p0, x), _mm_mul_ps(p1, y)), _mm_mul_ps(p2, z));
    };
    Columns m;
    m.c[0] = column(spread<0>(a), spread<1>(a), spread<2>(a));
    m.c[1] = column(spread<3>(a), spread<0>(b), spread<1>(b));
    m.c[2] = column(spread<2>(b), spread<3>(b), spread<0>(c));
    m.c[3] = _mm_add_ps(column(spread<1>(c), spread<2>(c), spread<3>(c)), _mm_loadu_ps(parent + 12));
    return m;
  }
  static const float* current(const GlobalTransform& g) { return &g.to_matrix()[0][0]; }
  // Float equality as glm's ==: +0 equals -0, NaN equals nothing.
  static bool same(const GlobalTransform& g, const Columns& m) {
    const float* old = &g.to_matrix()[0][0];
    __m128 differ = _mm_cmpneq_ps(_mm_loadu_ps(old), m.c[0]);
    differ = _mm_or_ps(differ, _mm_cmpneq_ps(_mm_loadu_ps(old + 4), m.c[1]));
    differ = _mm_or_ps(differ, _mm_cmpneq_ps(_mm_loadu_ps(old + 8), m.c[2]));
    differ = _mm_or_ps(differ, _mm_cmpneq_ps(_mm_loadu_ps(old + 12), m.c[3]));
    return _mm_movemask_ps(differ) == 0;
  }
  static void assign(GlobalTransform& g, const Columns& m) {
    glm::mat4 value;
    for (int j = 0; j < 4; ++j) {
      _mm_storeu_ps(&value[j][0], m.c[j]);
    }
    g = GlobalTransform(value);
  }
};
#else
struct TransformOps {
  static constexpr bool kPrefetch = true; // matrices: the walk's time goes into fetching them
  static constexpr bool kKeepsLocals = true;
  static void local(const Transform& t, glm::mat4x3& m) { local_matrix(t, m); }
  static glm::mat4 root(const Transform& t) { return t.to_matrix(); }
  // parent * t.to_matrix() without the products with the child matrix's zero entries (the same sums otherwise).
  static glm::mat4 child(const glm::mat4& parent, const glm::mat4x3& l) {
    glm::mat4 m;
    for (int j = 0; j < 3; ++j) {
      m[j] = parent[0] * l[j].x + parent[1] * l[j].y + parent[2] * l[j].z;
    }
    m[3] = parent[0] * l[3].x + parent[1] * l[3].y + parent[2] * l[3].z + parent[3];
    return m;
  }
  static const glm::mat4& current(const GlobalTransform& g) { return g.to_matrix(); }
  static bool same(const GlobalTransform& g, const glm::mat4& m) { return g.to_matrix() == m; }
  static void assign(GlobalTransform& g, const glm::mat4& m) { g = GlobalTransform(m); }
};
#endif

struct VisibilityOps {
  static constexpr bool kPrefetch = false; // a byte per node
  static constexpr bool kKeepsLocals = false;
  static bool root(Visibility v) { return v != Visibility::Hidden; }
  static bool child(bool parent_visible, Visibility v) {
    return v == Visibility::Inherited ? parent_visible : v == Visibility::Visible;
  }
  static bool current(const InheritedVisibility& v) { return v.get(); }
  static bool same(const InheritedVisibility& v, bool visible) { return v.get() == visible; }
  static void assign(InheritedVisibility& v, bool visible) { v = InheritedVisibility{visible}; }
};

} // namespace

void propagate_transforms(TransformNodes nodes, Query<const Children&> children,
                          Local<KeptOrder<TransformNodes>> kept) {
  propagate_tree<Transform, GlobalTransform>(kept->order, kept->layout, nodes, children, TransformOps{});
}

void propagate_visibility(VisibilityNodes nodes, Query<const Children&> children,
                          Local<KeptOrder<VisibilityNodes>> kept) {
  propagate_tree<Visibility, InheritedVisibility>(kept->order, kept->layout, nodes, children, VisibilityOps{});
}

void TransformPlugin::build(App& app) const {
  app.add_systems(PostUpdate,
                  chain(sys<add_missing_globals>, sys<propagate_transforms>).in_set(TransformSystems::Propagate));
  app.add_systems(PostUpdate,
                  sys<propagate_visibility>.in_set(VisibilitySystems::Propagate).after(TransformSystems::Propagate));
}

} // namespace engine
