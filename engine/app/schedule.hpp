// Schedules: ordered lists of systems with run conditions. Order respects every declared ordering (before /
// after a system or a named set, chains) and is otherwise the registration order.
#pragma once

#include "engine/app/system.hpp"

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

// ---- labels

// Identifies a schedule: a frame phase, a state's enter/exit hook, or a user enum value.
struct ScheduleLabel {
  std::uint64_t kind = 0;
  std::uint64_t value = 0;
  // NOLINTNEXTLINE(modernize-use-nullptr): clang-tidy 14 takes a defaulted <=> for a literal 0
  constexpr auto operator<=>(const ScheduleLabel&) const = default;
};

// Identifies a set of systems: a named set (an enum value or an empty struct), one system function, or the
// anonymous link of a chain.
struct SetKey {
  std::uint64_t kind = 0;
  std::uint64_t value = 0;
  // NOLINTNEXTLINE(modernize-use-nullptr): as above
  constexpr auto operator<=>(const SetKey&) const = default;
};

namespace detail {
inline constexpr std::uint64_t kFnKind = 1;
inline constexpr std::uint64_t kChainKind = 2;
inline constexpr std::uint64_t kLabelKindBase = 16;

template <class F> SetKey fn_key(F* f) {
  return SetKey{kFnKind, reinterpret_cast<std::uintptr_t>(f)};
}
SetKey next_chain_key();

template <auto F> constexpr std::string_view raw_fn_name() {
  return __PRETTY_FUNCTION__;
}
} // namespace detail

// A named set label: an enum value (WorldSets::Input) or an empty struct (AnimSystems{}).
template <class L>
concept SetLabel = std::is_enum_v<L> ||
    (std::is_empty_v<L>&& std::is_trivially_default_constructible_v<L> && !requires { &L::operator(); });

template <SetLabel L> SetKey set_key(const L& label) {
  std::uint64_t value = 0;
  if constexpr (std::is_enum_v<L>)
    value = static_cast<std::uint64_t>(label);
  return SetKey{detail::kLabelKindBase + type_index<L>(), value};
}

// A system function with its name taken at compile time: app.add_systems(Update, sys<dispatch_net>).
class SystemConfigs;
template <auto F> struct StaticFn {
  static constexpr std::string_view name() { return detail::cut_with(detail::raw_fn_name<F>(), "F = "); }
  // The same configuration methods as SystemConfigs, so sys<f>.after(...) reads naturally.
  template <class X> [[nodiscard]] SystemConfigs after(const X& x) const;
  template <class X> [[nodiscard]] SystemConfigs before(const X& x) const;
  template <class L> [[nodiscard]] SystemConfigs in_set(const L& label) const;
  template <class C> [[nodiscard]] SystemConfigs run_if(C&& condition) const;
  [[nodiscard]] SystemConfigs named(std::string name) const;
};
// NOLINTNEXTLINE(readability-identifier-naming): read as a function at call sites, `sys<setup_hud>`.
template <auto F> inline constexpr StaticFn<F> sys{};

namespace detail {
template <auto F> SetKey order_key_static(const StaticFn<F>&) {
  return fn_key(F);
}
template <auto F> SystemConfigs static_configs(const StaticFn<F>&);
} // namespace detail

// ---- configuration

struct ConditionSlot {
  std::unique_ptr<System> system;
  std::uint64_t evaluated_in = ~std::uint64_t{0}; // the schedule run whose result `result` holds
  bool result = false;
};

struct SystemConfig {
  std::unique_ptr<System> system;
  std::vector<SetKey> sets; // includes the function identity, when known
  std::vector<SetKey> before;
  std::vector<SetKey> after;
  std::vector<std::shared_ptr<ConditionSlot>> conditions;
};

namespace detail {
template <class X> SetKey order_key(const X& x) {
  if constexpr (std::is_pointer_v<X> && std::is_function_v<std::remove_pointer_t<X>>) {
    return fn_key(x);
  } else if constexpr (std::is_function_v<X>) {
    return fn_key(&x);
  } else if constexpr (requires { X::name(); }) {
    return order_key_static(x);
  } else {
    static_assert(SetLabel<X>, "order against a system function, sys<f>, an enum set label or an empty struct label");
    return set_key(x);
  }
}
template <class C> std::shared_ptr<ConditionSlot> make_condition(C&& c) {
  auto slot = std::make_shared<ConditionSlot>();
  slot->system = make_system(std::forward<C>(c), std::string("condition ") + std::string(type_name<std::decay_t<C>>()));
  return slot;
}
} // namespace detail

// One or several systems registered together. Methods apply to every system in it; a run condition given to a
// group is evaluated once per schedule run for the whole group.
class SystemConfigs {
public:
  SystemConfigs() = default;
  explicit SystemConfigs(SystemConfig c) { items_.push_back(std::move(c)); }

  template <class X> SystemConfigs after(const X& x) && {
    for (auto& i : items_)
      i.after.push_back(detail::order_key(x));
    return std::move(*this);
  }
  template <class X> SystemConfigs before(const X& x) && {
    for (auto& i : items_)
      i.before.push_back(detail::order_key(x));
    return std::move(*this);
  }
  template <SetLabel L> SystemConfigs in_set(const L& label) && {
    for (auto& i : items_)
      i.sets.push_back(set_key(label));
    return std::move(*this);
  }
  template <class C> SystemConfigs run_if(C&& condition) && {
    auto slot = detail::make_condition(std::forward<C>(condition));
    for (auto& i : items_)
      i.conditions.push_back(slot);
    return std::move(*this);
  }
  // Overrides the name of a single system.
  SystemConfigs named(std::string name) && {
    ENGINE_CHECK(items_.size() == 1, "named() gives a name to one system, not to a group");
    items_.front().system->set_name(std::move(name));
    return std::move(*this);
  }

  std::vector<SystemConfig>& items() { return items_; }

private:
  std::vector<SystemConfig> items_;
};

// Turns a system function, sys<f>, a lambda or an existing SystemConfigs into SystemConfigs.
template <class X> SystemConfigs into_configs(X&& x) {
  using D = std::remove_cvref_t<X>;
  if constexpr (std::is_same_v<D, SystemConfigs>) {
    return std::forward<X>(x);
  } else if constexpr (std::is_pointer_v<D> && std::is_function_v<std::remove_pointer_t<D>>) {
    SystemConfig c;
    c.system = make_system(x, std::string(type_name<D>()));
    c.sets.push_back(detail::fn_key(x));
    return SystemConfigs(std::move(c));
  } else if constexpr (std::is_function_v<std::remove_reference_t<X>>) {
    return into_configs(&x);
  } else if constexpr (requires { D::name(); }) {
    return detail::static_configs(x);
  } else {
    SystemConfig c;
    c.system = make_system(std::forward<X>(x), std::string(type_name<D>()));
    return SystemConfigs(std::move(c));
  }
}

namespace detail {
template <auto F> SystemConfigs static_configs(const StaticFn<F>&) {
  SystemConfig c;
  c.system = make_system(F, std::string(StaticFn<F>::name()));
  c.sets.push_back(fn_key(F));
  return SystemConfigs(std::move(c));
}
} // namespace detail

template <auto F> template <class X> SystemConfigs StaticFn<F>::after(const X& x) const {
  return detail::static_configs(*this).after(x);
}
template <auto F> template <class X> SystemConfigs StaticFn<F>::before(const X& x) const {
  return detail::static_configs(*this).before(x);
}
template <auto F> template <class L> SystemConfigs StaticFn<F>::in_set(const L& label) const {
  return detail::static_configs(*this).in_set(label);
}
template <auto F> template <class C> SystemConfigs StaticFn<F>::run_if(C&& condition) const {
  return detail::static_configs(*this).run_if(std::forward<C>(condition));
}
template <auto F> SystemConfigs StaticFn<F>::named(std::string name) const {
  return detail::static_configs(*this).named(std::move(name));
}

// A system with a chosen name: system(f, "name"). system(f) alone is the same as passing f.
template <class X> SystemConfigs system(X&& x, std::string name = {}) {
  SystemConfigs c = into_configs(std::forward<X>(x));
  if (!name.empty())
    return std::move(c).named(std::move(name));
  return c;
}

// Several systems with no order among them.
template <class... Xs> SystemConfigs systems(Xs&&... xs) {
  SystemConfigs out;
  (
      [&](SystemConfigs c) {
        for (auto& i : c.items())
          out.items().push_back(std::move(i));
      }(into_configs(std::forward<Xs>(xs))),
      ...);
  return out;
}

// Several systems that run in the given order.
template <class... Xs> SystemConfigs chain(Xs&&... xs) {
  SystemConfigs out = systems(std::forward<Xs>(xs)...);
  SetKey prev{};
  bool first = true;
  for (auto& i : out.items()) {
    const SetKey link = detail::next_chain_key();
    if (!first)
      i.after.push_back(prev);
    i.sets.push_back(link);
    prev = link;
    first = false;
  }
  return out;
}

// Ordering and run conditions for every system in a named set: app.configure_sets(Update, system_set(X).after(Y)).
class SetConfig {
public:
  explicit SetConfig(SetKey key) : key_(key) {}
  template <class X> SetConfig after(const X& x) && {
    after_.push_back(detail::order_key(x));
    return std::move(*this);
  }
  template <class X> SetConfig before(const X& x) && {
    before_.push_back(detail::order_key(x));
    return std::move(*this);
  }
  template <class C> SetConfig run_if(C&& condition) && {
    conditions_.push_back(detail::make_condition(std::forward<C>(condition)));
    return std::move(*this);
  }

private:
  friend class Schedule;
  SetKey key_;
  std::vector<SetKey> before_, after_;
  std::vector<std::shared_ptr<ConditionSlot>> conditions_;
};

template <SetLabel L> SetConfig system_set(const L& label) {
  return SetConfig(set_key(label));
}

// ---- hooks

// Called around each system run and around applying its commands (timing, tracing). Hooks must not touch
// the world.
class SystemHooks {
public:
  virtual ~SystemHooks() = default;
  virtual void system_begin(const System& system) = 0;
  virtual void system_end(const System& system) = 0;
  virtual void commands_begin(const System& system) = 0;
  virtual void commands_end(const System& system) = 0;
};

// ---- schedule

class Schedule {
public:
  explicit Schedule(std::string name) : name_(std::move(name)) {}

  void add(SystemConfigs configs);
  void configure_set(SetConfig config);
  void run(World& world, std::span<SystemHooks* const> hooks);
  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] std::size_t size() const { return nodes_.size(); }
  // System names in run order (builds the order if needed).
  std::vector<std::string> system_names();

private:
  struct Node {
    SystemConfig config;
    std::vector<ConditionSlot*> all_conditions; // own, then those of its sets
  };
  void build();
  template <class Frames> [[noreturn]] void report_cycle(const Frames& stack, std::size_t again) const;

  std::string name_;
  std::vector<Node> nodes_;
  std::map<SetKey, SetConfig> sets_;
  std::vector<std::size_t> order_;
  bool dirty_ = false;
  std::uint64_t run_count_ = 0;
};

} // namespace engine
