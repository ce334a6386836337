// Application states. State<S> holds the current value; NextState<S>::set requests a change (the last request
// of a frame wins), which the app applies in the StateTransition phase before Update: the OnExit(old)
// systems run, then the value changes, then the OnEnter(new) systems run. A request for the current value
// changes nothing. The initial value's OnEnter runs in the first frame's StateTransition, after Startup.
#pragma once

#include "engine/app/system.hpp"

#include <optional>

namespace engine {

template <class S> class State {
public:
  explicit State(S s) : current_(s) {}
  [[nodiscard]] S get() const { return current_; }
  bool operator==(S s) const { return current_ == s; }

private:
  template <class> friend struct StateDriver;
  S current_;
};

// The app's way to change State<S>; game code requests changes through NextState<S>.
template <class S> struct StateDriver {
  static void set(State<S>& st, S to) { st.current_ = to; }
};

template <class S> class NextState {
public:
  void set(S s) { pending_ = s; }
  [[nodiscard]] const std::optional<S>& pending() const { return pending_; }
  void reset() { pending_.reset(); }

private:
  std::optional<S> pending_;
};

// The change the app is applying or applied last: OnExit and OnEnter systems that depend on where it comes from or
// goes read it. Set before the OnExit systems run; `from` is none for the initial value's OnEnter.
template <class S> struct StateChange {
  std::optional<S> from;
  S to;
};

// Constructors, not aggregates: `OnEnter(Mode::Play)` then also parses where parenthesised aggregate initialisation
// is missing (clang before 16, the parser of the lint's clang-tidy).
template <class S> struct OnEnter {
  constexpr explicit OnEnter(S s) : state(s) {}
  S state;
};

template <class S> struct OnExit {
  constexpr explicit OnExit(S s) : state(s) {}
  S state;
};

// Parameter State<S>: the current value, read-only.
template <class S> struct SystemParam<State<S>> {
  struct NoState {};
  using State = NoState;
  static engine::State<S> fetch(State&, World& w, SystemContext& c) {
    return detail::require_resource<engine::State<S>>(w, c).value;
  }
};

// Parameter NextState<S>&: request a change.
template <class S> struct SystemParam<NextState<S>&> {
  struct State {};
  static NextState<S>& fetch(State&, World& w, SystemContext& c) {
    auto& slot = detail::require_resource<NextState<S>>(w, c);
    slot.ticks.changed = c.ticks.this_run;
    return slot.value;
  }
};

// Run condition: the state exists and is `s`.
template <class S> auto in_state(S s) {
  return [s](std::optional<Res<State<S>>> state) { return state.has_value() && (*state)->get() == s; };
}

} // namespace engine
