/*
 * Turns declared orderings into a run order and runs systems by it. add() and configure_set() only
 * store their input and mark the schedule dirty; the next run() or system_names() calls build(),
 * which resolves set keys to node indices, sorts the nodes and gathers their conditions. run()
 * then walks order_, skips systems whose conditions fail, and applies a system's queued commands
 * before the next system starts, so later systems see their effect.
 */
#include "engine/app/schedule.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace engine {

namespace detail {

void missing_resource(std::string_view type, const std::string& system) {
  // A string_view need not end in a terminator, hence the explicit length for the type name.
  std::fprintf(stderr, "engine check failed: system \"%s\" needs the resource %.*s, which does not exist\n",
               system.c_str(), static_cast<int>(type.size()), type.data());
  std::fflush(stderr);
  std::abort();
}

// Chain links need keys that no other chain shares, whichever thread asks; only uniqueness
// matters, so relaxed order is enough.
SetKey next_chain_key() {
  static std::atomic<std::uint64_t> counter{0};
  return SetKey{kChainKind, counter.fetch_add(1, std::memory_order_relaxed)};
}

} // namespace detail

void Schedule::add(SystemConfigs configs) {
  for (auto& c : configs.items()) {
    nodes_.push_back(Node{std::move(c), {}});
  }
  dirty_ = true;
}

void Schedule::configure_set(SetConfig config) {
  auto it = sets_.find(config.key_);
  if (it == sets_.end()) {
    sets_.emplace(config.key_, std::move(config));
  } else {
    SetConfig& s = it->second;
    // Repeated calls for one set add up: conditions given in two calls must both hold.
    s.before_.insert(s.before_.end(), config.before_.begin(), config.before_.end());
    s.after_.insert(s.after_.end(), config.after_.begin(), config.after_.end());
    s.conditions_.insert(s.conditions_.end(), config.conditions_.begin(), config.conditions_.end());
  }
  dirty_ = true;
}

// The stack runs from a system to the predecessor it waits for. With A, B, C on it and C needing
// B, again is B, so A is left out and B and C are printed. Each listed system must run after the
// one below it, and the last after the first.
template <class Frames> void Schedule::report_cycle(const Frames& stack, std::size_t again) const {
  std::fprintf(stderr, "engine check failed: the declared orderings of schedule \"%s\" form a cycle:\n", name_.c_str());
  bool in_cycle = false;
  for (const auto& f : stack) {
    in_cycle = in_cycle || f.node == again;
    if (in_cycle)
      std::fprintf(stderr, "  %s\n", nodes_[f.node].config.system->name().c_str());
  }
  std::fflush(stderr);
  std::abort();
}

void Schedule::build() {
  const std::size_t n = nodes_.size();
  std::map<SetKey, std::vector<std::size_t>> members;
  for (std::size_t i = 0; i < n; ++i) {
    for (const SetKey& k : nodes_[i].config.sets)
      members[k].push_back(i);
  }
  std::vector<std::vector<std::size_t>> edges(n);
  auto link = [&](std::size_t from, std::size_t to) {
    // A system ordered against a set it belongs to skips itself, which would otherwise be a cycle
    // of one.
    if (from == to)
      return;
    edges[from].push_back(to);
  };
  auto members_of = [&](const SetKey& k) -> const std::vector<std::size_t>* {
    auto it = members.find(k);
    return it == members.end() ? nullptr : &it->second;
  };
  // Orderings naming a system or set that is not in this schedule are ignored.
  for (std::size_t i = 0; i < n; ++i) {
    for (const SetKey& k : nodes_[i].config.before) {
      if (auto* m = members_of(k)) {
        for (std::size_t j : *m)
          link(i, j);
      }
    }
    for (const SetKey& k : nodes_[i].config.after) {
      if (auto* m = members_of(k)) {
        for (std::size_t j : *m)
          link(j, i);
      }
    }
  }
  for (const auto& [key, set] : sets_) {
    const auto* own = members_of(key);
    if (own == nullptr)
      continue;
    for (const SetKey& k : set.before_) {
      if (auto* m = members_of(k)) {
        for (std::size_t a : *own) {
          for (std::size_t b : *m)
            link(a, b);
        }
      }
    }
    for (const SetKey& k : set.after_) {
      if (auto* m = members_of(k)) {
        for (std::size_t a : *own) {
          for (std::size_t b : *m)
            link(b, a);
        }
      }
    }
  }

  // Each system in registration order, with whatever must run before it pulled in just ahead of it: the
  // declared orders hold and everything else keeps its registered place.
  std::vector<std::vector<std::size_t>> preds(n);
  for (std::size_t from = 0; from < n; ++from) {
    for (std::size_t to : edges[from])
      preds[to].push_back(from);
  }
  for (auto& p : preds) {
    // Several declarations can give the same edge; sorting also makes predecessors get visited in
    // registration order.
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
  }
  enum class Mark : unsigned char { None, Active, Done };
  std::vector<Mark> mark(n, Mark::None);
  order_.clear();
  struct Frame {
    std::size_t node;
    std::size_t next_pred;
  };
  std::vector<Frame> stack;
  // With systems 0, 1, 2 and 0 declared after 2, root 0 pulls in 2 first, so order_ becomes 2, 0,
  // 1. The explicit stack keeps long chains from using up the call stack.
  for (std::size_t root = 0; root < n; ++root) {
    if (mark[root] != Mark::None)
      continue;
    stack.push_back({root, 0});
    mark[root] = Mark::Active;
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next_pred < preds[f.node].size()) {
        // The index advances before the push below, as push_back may move the frames and leave f
        // dangling.
        const std::size_t p = preds[f.node][f.next_pred++];
        if (mark[p] == Mark::Active)
          report_cycle(stack, p);
        if (mark[p] == Mark::None) {
          mark[p] = Mark::Active;
          stack.push_back({p, 0});
        }
        continue;
      }
      mark[f.node] = Mark::Done;
      order_.push_back(f.node);
      stack.pop_back();
    }
  }

  for (auto& node : nodes_) {
    node.all_conditions.clear();
    for (auto& c : node.config.conditions)
      node.all_conditions.push_back(c.get());
    for (const SetKey& k : node.config.sets) {
      auto it = sets_.find(k);
      if (it == sets_.end())
        continue;
      for (auto& c : it->second.conditions_)
        node.all_conditions.push_back(c.get());
    }
  }
  dirty_ = false;
}

void Schedule::run(World& world, std::span<SystemHooks* const> hooks) {
  if (dirty_)
    build();
  ++run_count_;
  for (std::size_t idx : order_) {
    Node& node = nodes_[idx];
    bool go = true;
    for (ConditionSlot* c : node.all_conditions) {
      // A slot shared by a group is evaluated once per run, so three systems under one run_if get
      // the same answer even if the first changes what the condition reads. Evaluation stops at
      // the first false, so later conditions may not run at all.
      if (c->evaluated_in != run_count_) {
        c->result = c->system->run(world);
        c->evaluated_in = run_count_;
      }
      if (!c->result) {
        go = false;
        break;
      }
    }
    if (!go)
      continue;
    System& sys = *node.config.system;
    // A run that queued nothing has no commands step (most runs of most systems).
    if (hooks.empty()) {
      sys.run(world);
      if (sys.has_commands())
        sys.apply_deferred(world);
      continue;
    }
    for (SystemHooks* h : hooks)
      h->system_begin(sys);
    sys.run(world);
    // Hooks close in reverse, so with hooks A and B the calls nest as A, B, system, B, A.
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
      (*it)->system_end(sys);
    if (sys.has_commands()) {
      for (SystemHooks* h : hooks)
        h->commands_begin(sys);
      sys.apply_deferred(world);
      for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
        (*it)->commands_end(sys);
    }
  }
}

std::vector<std::string> Schedule::system_names() {
  if (dirty_)
    build();
  std::vector<std::string> names;
  names.reserve(order_.size());
  for (std::size_t i : order_)
    names.push_back(nodes_[i].config.system->name());
  return names;
}

} // namespace engine
