#include "engine/transform/propagate.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Bit k set when ticks[k] (k < 8) is newer than `last`, found without branching: most ticks are unchanged, and a
// branch per tick would guess wrong at every scattered change. Ticks count system runs from 1 and never come near
// 2^63, so last_run - tick is negative exactly when the tick is newer.
inline unsigned newer_of_eight(const Tick* ticks, __m128i last) {
  const auto two = [last](const Tick* t) {
    return static_cast<unsigned>(
        _mm_movemask_pd(_mm_castsi128_pd(_mm_sub_epi64(last, _mm_loadu_si128(reinterpret_cast<const __m128i*>(t))))));
  };
  return two(ticks) | two(ticks + 2) << 2U | two(ticks + 4) << 4U | two(ticks + 6) << 6U;
}
#endif

// Calls on_newer(slot) for each slot whose tick is newer than the last run. The tick arrays are read in slot order,
// which costs far less than looking each node's ticks up in walk order.
template <class OnNewer>
inline void for_newer(const Tick* ticks, std::size_t slots, Tick last_run, const OnNewer& on_newer) {
  std::size_t s = 0;
#if defined(__SSE2__)
  const __m128i last = _mm_set1_epi64x(static_cast<long long>(last_run));
  for (; s + 8 <= slots; s += 8) {
    for (unsigned mask = newer_of_eight(ticks + s, last); mask != 0; mask &= mask - 1) {
      on_newer(s + static_cast<unsigned>(__builtin_ctz(mask)));
    }
  }
#endif
  for (; s < slots; ++s) {
    if (ticks[s] > last_run) {
      on_newer(s);
    }
  }
}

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
      return std::min(n, i + static_cast<std::size_t>(__builtin_ctzll(word)) / 8);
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
// Ops: Value root(input); Value child(parent value, input); Value current(result); bool store(result, value)
// (true when it changed).
template <class Input, class Result, class Nodes, class Ops>
void propagate_tree(PropagationOrder& o, Nodes& nodes, const Ops& ops) {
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
    o.ends.clear();
    o.stack.clear();
    // A node has both storages' components (a live entity is in a storage under its own handle only), asked of the
    // storages directly: a query's lookup takes all its terms' arrays afresh for every entity asked.
    const auto is_node = [inputs, results](Entity e) { return inputs->contains(e) && results->contains(e); };
    for (auto [e, input, result, parent] : nodes) {
      if (parent == nullptr || !is_node(parent->get())) {
        o.stack.push_back({e, PropagationOrder::kRoot, results->slot(e)});
      }
    }
    // Roots and siblings are taken in the order of their result slots (the stack pops the last first): the walk
    // then runs through the storages mostly forwards, since a tree's nodes usually get their slots together.
    const auto later_slot_first = [](const PropagationOrder::Pending& a, const PropagationOrder::Pending& b) {
      return a.result > b.result;
    };
    std::sort(o.stack.begin(), o.stack.end(), later_slot_first);
    o.dirty.clear();
    Storage<Children>* kid_lists = w.storage<Children>();
    // Depth first from each root, so every node comes after its parent and each subtree is one run of positions.
    while (!o.stack.empty()) {
      const PropagationOrder::Pending next = o.stack.back();
      const Entity e = next.entity;
      o.stack.pop_back();
      const auto pos = static_cast<std::uint32_t>(o.nodes.size());
      // A new parent link changes the layout of the parent storage, so it is seen only while rebuilding.
      const std::uint32_t link = parents != nullptr ? parents->slot(e) : StorageBase::kNone;
      const bool moved = link != StorageBase::kNone && parents->entities()[link] == e &&
                         parents->ticks_at(link).changed > window.last_run;
      o.nodes.push_back(
          {inputs->slot(e), next.result, next.parent,
           next.parent != PropagationOrder::kRoot ? o.nodes[next.parent].result : PropagationOrder::kRoot});
      o.ends.push_back(0);
      o.dirty.push_back(moved ? PropagationOrder::kResultChanged : 0);
      if (const Children* kids = kid_lists != nullptr ? kid_lists->get(e) : nullptr) {
        const std::size_t first = o.stack.size();
        for (Entity c : *kids) {
          if (is_node(c)) // a child that is not a node makes its node children roots of their own
            o.stack.push_back({c, pos, results->slot(c)});
        }
        std::sort(o.stack.begin() + static_cast<std::ptrdiff_t>(first), o.stack.end(), later_slot_first);
      }
    }
    const auto n = static_cast<std::uint32_t>(o.nodes.size());
    for (std::uint32_t i = n; i-- > 0;) {
      o.ends[i] += i + 1; // held the sizes of the node's finished child subtrees
      if (const std::uint32_t parent = o.nodes[i].parent; parent != PropagationOrder::kRoot) {
        o.ends[parent] += o.ends[i] - i;
      }
    }
    o.input_pos.assign(inputs->size(), n);
    o.result_pos.assign(results->size(), n);
    for (std::uint32_t i = 0; i < n; ++i) {
      o.input_pos[o.nodes[i].input] = i;
      o.result_pos[o.nodes[i].result] = i;
    }
    o.dirty.resize(std::size_t{n} + 8, 0);
    o.changed.assign(n, 0);
    if constexpr (Ops::kKeepsLocals) {
      o.locals.resize(n);
      const Input* in = inputs->values();
      for (std::uint32_t i = 0; i < n; ++i) {
        Ops::local(in[o.nodes[i].input], o.locals[i]);
      }
    }
  }

  const std::size_t n = o.nodes.size();
  std::uint8_t* dirty = o.dirty.data();
  const Input* in = inputs->values();
  const std::uint32_t* input_pos = o.input_pos.data();
  [[maybe_unused]] glm::mat4x3* locals = o.locals.data();
  const std::uint32_t* result_pos = o.result_pos.data();
  // Only marks: a changed input's local matrix is worked out in the walk, where `locals` is read in order anyway;
  // written here, in slot order, every one was a store to a line not in the cache.
  for_newer(inputs->changed_data(), o.input_pos.size(), window.last_run,
            [&](std::size_t s) { dirty[input_pos[s]] |= PropagationOrder::kInputChanged; });
  for_newer(results->changed_data(), o.result_pos.size(), window.last_run,
            [&](std::size_t s) { dirty[result_pos[s]] |= PropagationOrder::kResultChanged; });
  dirty[n] = 0; // where the slots of non-nodes point

  Result* out = results->values();
  Tick* out_changed = results->changed_data();
  const PropagationOrder::Node* list = o.nodes.data();
  std::uint8_t* changed = o.changed.data();
  // The walk jumps between storage slots: the values a few nodes ahead are asked for early, so their cache lines
  // are on the way while this node is computed.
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
          __builtin_prefetch(&in[next.input]);
          __builtin_prefetch(reinterpret_cast<const char*>(&in[next.input]) + sizeof(Input) - 1);
        }
        __builtin_prefetch(&out[next.result]);
        __builtin_prefetch(reinterpret_cast<const char*>(&out[next.result]) + sizeof(Result) - 1);
        __builtin_prefetch(&out_changed[next.result], 1);
      }
      const PropagationOrder::Node node = list[j];
      const bool self = dirty[j] != 0;
      bool stored = false;
      if (node.parent == PropagationOrder::kRoot) {
        if (self || rebuild) {
          stored = ops.store(out[node.result], ops.root(in[node.input]));
        }
        changed[j] = static_cast<std::uint8_t>(stored || (rebuild && self));
        dirty[j] = 0;
      } else if (self || (j != i && changed[node.parent] != 0)) {
        const auto& parent = ops.current(out[node.parent_result]);
        if constexpr (Ops::kKeepsLocals) {
          if ((dirty[j] & PropagationOrder::kInputChanged) != 0) {
            Ops::local(in[node.input], locals[j]);
          }
          stored = ops.store(out[node.result], ops.child(parent, locals[j]));
        } else {
          stored = ops.store(out[node.result], ops.child(parent, in[node.input]));
        }
        changed[j] = static_cast<std::uint8_t>(stored || rebuild);
        dirty[j] = 0;
      } else {
        changed[j] = 0;
        dirty[j] = 0;
      }
      if (stored) {
        out_changed[node.result] = window.this_run;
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
  static bool store(GlobalTransform& g, const Columns& m) {
    const float* old = &g.to_matrix()[0][0];
    __m128 differ = _mm_cmpneq_ps(_mm_loadu_ps(old), m.c[0]);
    differ = _mm_or_ps(differ, _mm_cmpneq_ps(_mm_loadu_ps(old + 4), m.c[1]));
    differ = _mm_or_ps(differ, _mm_cmpneq_ps(_mm_loadu_ps(old + 8), m.c[2]));
    differ = _mm_or_ps(differ, _mm_cmpneq_ps(_mm_loadu_ps(old + 12), m.c[3]));
    if (_mm_movemask_ps(differ) == 0) {
      return false;
    }
    glm::mat4 value;
    for (int j = 0; j < 4; ++j) {
      _mm_storeu_ps(&value[j][0], m.c[j]);
    }
    g = GlobalTransform(value);
    return true;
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
  static bool store(GlobalTransform& g, const glm::mat4& m) {
    if (g.to_matrix() == m) {
      return false;
    }
    g = GlobalTransform(m);
    return true;
  }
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
                          Query<const Children&> /*children: read through its storage*/,
                          Local<PropagationOrder> order) {
  propagate_tree<Transform, GlobalTransform>(*order, nodes, TransformOps{});
}

void propagate_visibility(Query<Entity, const Visibility&, const InheritedVisibility&, const Parent*> nodes,
                          Query<const Children&> /*children: read through its storage*/,
                          Local<PropagationOrder> order) {
  propagate_tree<Visibility, InheritedVisibility>(*order, nodes, VisibilityOps{});
}

void TransformPlugin::build(App& app) const {
  app.add_systems(PostUpdate,
                  chain(sys<add_missing_globals>, sys<propagate_transforms>).in_set(TransformSystems::Propagate));
  app.add_systems(PostUpdate,
                  sys<propagate_visibility>.in_set(VisibilitySystems::Propagate).after(TransformSystems::Propagate));
}

} // namespace engine
