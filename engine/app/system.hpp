// Systems: functions whose parameters say what they use. The parameter types are read from the signature and
// each is fetched from the world when the system runs:
//   Res<T>, ResMut<T>, std::optional<Res<T>>, std::optional<ResMut<T>>, Local<T>, Query<...>, Commands,
//   MessageReader<T> (or std::optional of it), MessageWriter<T>, State<S>, NextState<S>&, World& (exclusive access).
// A system returning bool can serve as a run condition.
#pragma once

#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/world.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace engine {

struct SystemContext {
  TickWindow ticks;
  CommandQueue* commands;
  const std::string* name;
};

class System {
public:
  virtual ~System() = default;
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  [[nodiscard]] const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  // Whether the system queues commands (only those get a commands step after each run).
  [[nodiscard]] bool has_deferred() const { return has_deferred_; }
  // Whether its last run left commands to apply.
  [[nodiscard]] bool has_commands() const { return !commands_.empty(); }
  [[nodiscard]] Tick last_run() const { return last_run_; }

  // Runs once; the result matters only for run conditions (plain systems give true).
  bool run(World& world) {
    SystemContext ctx{TickWindow{last_run_, world.increment_change_tick()}, &commands_, &name_};
    const bool result = run_impl(world, ctx);
    last_run_ = ctx.ticks.this_run;
    return result;
  }
  void apply_deferred(World& world) { commands_.apply(world); }

protected:
  System(std::string name, bool has_deferred) : name_(std::move(name)), has_deferred_(has_deferred) {}
  virtual bool run_impl(World& world, SystemContext& ctx) = 0;

private:
  std::string name_;
  bool has_deferred_;
  Tick last_run_ = 0;
  CommandQueue commands_;
};

// System-local state: default-constructed with the system, kept between its runs.
template <class T> class Local {
public:
  explicit Local(T* value) : value_(value) {}
  T* operator->() const { return value_; }
  T& operator*() const { return *value_; }
  [[nodiscard]] T& get() const { return *value_; }

private:
  T* value_;
};

namespace detail {

[[noreturn]] void missing_resource(std::string_view type, const std::string& system);

template <class T> ResourceSlot<T>& require_resource(World& w, const SystemContext& c) {
  auto* slot = w.resource_slot<T>();
  if (slot == nullptr) [[unlikely]]
    missing_resource(type_name<T>(), *c.name);
  return *slot;
}

template <class> inline constexpr bool kAlwaysFalse = false;

} // namespace detail

// How one parameter type is kept between runs (State) and fetched for a run. Specialise for new kinds.
template <class P> struct SystemParam {
  static_assert(detail::kAlwaysFalse<P>,
                "unsupported system parameter type: use Res<T>, ResMut<T>, std::optional<Res<T>>, Local<T>, "
                "Query<...>, Commands, MessageReader<T>, std::optional<MessageReader<T>>, MessageWriter<T>, "
                "State<S>, NextState<S>& or World&");
};

template <class T> struct SystemParam<Res<T>> {
  struct State {};
  static Res<T> fetch(State&, World& w, SystemContext& c) {
    auto& slot = detail::require_resource<T>(w, c);
    return Res<T>(&slot.value, &slot.ticks.added, &slot.ticks.changed, c.ticks);
  }
};

template <class T> struct SystemParam<ResMut<T>> {
  struct State {};
  static ResMut<T> fetch(State&, World& w, SystemContext& c) {
    auto& slot = detail::require_resource<T>(w, c);
    return ResMut<T>(&slot.value, &slot.ticks.added, &slot.ticks.changed, c.ticks);
  }
};

template <class T> struct SystemParam<std::optional<Res<T>>> {
  struct State {};
  static std::optional<Res<T>> fetch(State&, World& w, SystemContext& c) {
    auto* slot = w.resource_slot<T>();
    if (slot == nullptr)
      return std::nullopt;
    return Res<T>(&slot->value, &slot->ticks.added, &slot->ticks.changed, c.ticks);
  }
};

template <class T> struct SystemParam<std::optional<ResMut<T>>> {
  struct State {};
  static std::optional<ResMut<T>> fetch(State&, World& w, SystemContext& c) {
    auto* slot = w.resource_slot<T>();
    if (slot == nullptr)
      return std::nullopt;
    return ResMut<T>(&slot->value, &slot->ticks.added, &slot->ticks.changed, c.ticks);
  }
};

template <class T> struct SystemParam<Local<T>> {
  using State = T;
  static Local<T> fetch(State& s, World&, SystemContext&) { return Local<T>(&s); }
};

template <> struct SystemParam<Commands> {
  struct State {};
  static constexpr bool kDeferred = true;
  static Commands fetch(State&, World& w, SystemContext& c) { return {w, *c.commands}; }
};

template <> struct SystemParam<World&> {
  struct State {};
  static World& fetch(State&, World& w, SystemContext&) { return w; }
};

template <class... Ts> struct SystemParam<Query<Ts...>> {
  struct State {};
  static Query<Ts...> fetch(State&, World& w, SystemContext& c) { return Query<Ts...>(w, c.ticks); }
};

template <class T> struct SystemParam<MessageReader<T>> {
  using State = std::uint64_t; // id of the first message not yet read
  static MessageReader<T> fetch(State& cursor, World& w, SystemContext& c) {
    return MessageReader<T>(&detail::require_resource<Messages<T>>(w, c).value, &cursor);
  }
};

// For a system that also runs where no one registered the messages (none then).
template <class T> struct SystemParam<std::optional<MessageReader<T>>> {
  using State = std::uint64_t;
  static std::optional<MessageReader<T>> fetch(State& cursor, World& w, SystemContext&) {
    auto* slot = w.resource_slot<Messages<T>>();
    if (slot == nullptr)
      return std::nullopt;
    return MessageReader<T>(&slot->value, &cursor);
  }
};

template <class T> struct SystemParam<MessageWriter<T>> {
  struct State {};
  static MessageWriter<T> fetch(State&, World& w, SystemContext& c) {
    return MessageWriter<T>(&detail::require_resource<Messages<T>>(w, c).value);
  }
};

namespace detail {

template <class P> constexpr bool param_is_deferred() {
  if constexpr (requires { SystemParam<P>::kDeferred; }) {
    return SystemParam<P>::kDeferred;
  } else {
    return false;
  }
}

// Parameters are taken by value, except the few that are references by nature (World&, NextState<S>&).
template <class A>
using ParamKey = std::conditional_t<std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>, A,
                                    std::remove_cvref_t<A>>;

template <class F> struct FnSig : FnSig<decltype(&std::remove_cvref_t<F>::operator())> {};
template <class R, class... A> struct FnSig<R (*)(A...)> {
  using Ret = R;
  using Params = std::tuple<ParamKey<A>...>;
};
template <class R, class... A> struct FnSig<R (*)(A...) noexcept> : FnSig<R (*)(A...)> {};
template <class R, class... A> struct FnSig<R(A...)> : FnSig<R (*)(A...)> {};
template <class C, class R, class... A> struct FnSig<R (C::*)(A...) const> : FnSig<R (*)(A...)> {};
template <class C, class R, class... A> struct FnSig<R (C::*)(A...)> : FnSig<R (*)(A...)> {};
template <class C, class R, class... A> struct FnSig<R (C::*)(A...) const noexcept> : FnSig<R (*)(A...)> {};
template <class C, class R, class... A> struct FnSig<R (C::*)(A...) noexcept> : FnSig<R (*)(A...)> {};

template <class F, class R, class ParamTuple> class FunctionSystem;

template <class F, class R, class... Ps> class FunctionSystem<F, R, std::tuple<Ps...>> final : public System {
public:
  FunctionSystem(F f, std::string name) : System(std::move(name), (param_is_deferred<Ps>() || ...)), f_(std::move(f)) {}

protected:
  bool run_impl(World& w, SystemContext& c) override {
    return std::apply(
        [&](auto&... st) -> bool {
          if constexpr (std::is_void_v<R>) {
            f_(SystemParam<Ps>::fetch(st, w, c)...);
            return true;
          } else {
            static_assert(std::is_same_v<R, bool>, "a system returns void, or bool when it is a run condition");
            return f_(SystemParam<Ps>::fetch(st, w, c)...);
          }
        },
        states_);
  }

private:
  F f_;
  std::tuple<typename SystemParam<Ps>::State...> states_{};
};

} // namespace detail

template <class F> std::unique_ptr<System> make_system(F&& f, std::string name) {
  using Fn = std::decay_t<F>;
  using Sig = detail::FnSig<Fn>;
  return std::make_unique<detail::FunctionSystem<Fn, typename Sig::Ret, typename Sig::Params>>(std::forward<F>(f),
                                                                                               std::move(name));
}

} // namespace engine
