// The application: a world, plugins and schedules, stepped one frame per update().
//
//   struct Score { int points = 0; };
//   struct Scored { int by; };                                   // a message
//   enum class Mode { Menu, Play };
//
//   void setup(Commands cmd) { cmd.spawn(Name{"ball"}, Velocity{1.0f}); }
//   void score_system(Query<Entity, const Velocity&, Without<Frozen>> q, MessageWriter<Scored> out) {
//     for (auto [e, v] : q) if (v.value > 0) out.write(Scored{1});
//   }
//   void tally(MessageReader<Scored> in, ResMut<Score> score, Local<int> frames) {
//     for (const Scored& s : in.read()) score->points += s.by;   // each reader sees a message once
//     ++*frames;
//   }
//   void start_game(Res<Score> s, NextState<Mode>& next) { if (s->points > 3) next.set(Mode::Play); }
//
//   struct GamePlugin {
//     void build(App& app) const {
//       app.init_resource<Score>();                               // only when absent
//       app.add_message<Scored>();
//       app.init_state(Mode::Menu);
//       app.add_systems(Startup, setup);
//       app.add_systems(Update, chain(sys<score_system>, sys<tally>));             // named, in this order
//       app.add_systems(Update, system(start_game, "start").run_if(in_state(Mode::Menu)));
//       app.add_systems(OnEnter(Mode::Play), [](Commands cmd) { cmd.spawn(Name{"hud"}); });
//       app.add_systems(Update, sys<pick>.after(sys<hover>).in_set(Sets::Input));
//       app.configure_sets(Update, system_set(Sets::Input).run_if(in_state(Mode::Play)));
//     }
//   };
//
//   App app = App::headless();
//   app.add_plugins(GamePlugin{});
//   app.update();                                                 // one frame; tests step by hand
//   app.world().resource<Score>().points;
//
// A frame runs the phases First, PreUpdate, StateTransition, Update, PostUpdate, Render, Last (Startup once,
// before the first). Systems run one after another on the calling thread; each system's commands are applied
// right after it. A system name (for hooks and logs) is the one given with system(f, "name") or .named(),
// the function's qualified name with sys<f>, or else the callable's type. Exit: write AppExit{code}; the
// runner (set_runner; a window module installs its event loop) stops once exit_code() holds a value.
#pragma once

#include "engine/app/schedule.hpp"
#include "engine/app/state.hpp"
#include "engine/app/system.hpp"
#include "engine/ecs/ecs.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

// Frame phases, in run order, and the start-up schedule. Named as labels, not constants: they read beside the state
// labels at a call site (`app.add_systems(Update, ...)`, `app.add_systems(OnEnter(Mode::Play), ...)`).
// NOLINTBEGIN(readability-identifier-naming)
inline constexpr ScheduleLabel Startup{0, 0};
inline constexpr ScheduleLabel First{0, 1};
inline constexpr ScheduleLabel PreUpdate{0, 2};
inline constexpr ScheduleLabel StateTransition{0, 3};
inline constexpr ScheduleLabel Update{0, 4};
inline constexpr ScheduleLabel PostUpdate{0, 5};
inline constexpr ScheduleLabel Render{0, 6};
inline constexpr ScheduleLabel Last{0, 7};
// NOLINTEND(readability-identifier-naming)

// Ask the app to stop; the first non-zero code written wins, else 0.
struct AppExit {
  int code = 0;
};

class App;

template <class P>
concept Plugin = requires(const P& p, App& app) {
  p.build(app);
};

class App {
public:
  App();
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // An app with no window: the default runner just steps frames until exit. The same as App().
  static App headless() { return {}; }

  World& world() { return world_; }
  [[nodiscard]] const World& world() const { return world_; }

  // Each plugin's build runs now, in argument order. Adding a plugin type twice is a programming error,
  // unless the type says `static constexpr bool kUnique = false;`.
  template <Plugin... Ps> App& add_plugins(Ps&&... plugins) {
    (add_plugin(std::forward<Ps>(plugins)), ...);
    return *this;
  }
  template <class P> [[nodiscard]] bool is_plugin_added() const {
    return plugins_.count(type_index<std::remove_cvref_t<P>>()) != 0;
  }

  template <class L, class... Xs> App& add_systems(const L& label, Xs&&... systems) {
    Schedule& s = schedule(label);
    (s.add(into_configs(std::forward<Xs>(systems))), ...);
    return *this;
  }
  template <class L> App& configure_sets(const L& label, SetConfig config) {
    schedule(label).configure_set(std::move(config));
    return *this;
  }

  template <class T> App& insert_resource(T value) {
    world_.insert_resource(std::move(value));
    return *this;
  }
  template <class T> App& init_resource() {
    world_.init_resource<T>();
    return *this;
  }
  // Registers Messages<T> and its once-per-frame update in First (repeat calls do nothing).
  template <class T> App& add_message() {
    if (message_types_.insert(type_index<T>()).second) {
      world_.add_message<T>();
      schedule(First).add(system([](ResMut<Messages<T>> m) { m.bypass_change_detection().update(); },
                                 "message_update<" + std::string(type_name<T>()) + ">"));
    }
    return *this;
  }
  // Registers state S with its first value (repeat calls do nothing).
  template <class S> App& init_state(S initial);

  // Hooks run around every system run and its commands, in every schedule.
  App& add_system_hooks(std::shared_ptr<SystemHooks> hooks);
  void remove_system_hooks(const SystemHooks* hooks);

  // One frame.
  void update();
  // Runs one schedule now (no-op when it has no systems).
  template <class L> void run_schedule(const L& label) { run_schedule_key(to_label(label)); }
  template <class L> Schedule& schedule(const L& label) {
    return schedule_for(to_label(label), [&] { return schedule_name(label); });
  }

  [[nodiscard]] std::optional<int> exit_code() const { return exit_code_; }
  // The runner takes over the calling thread (a window's event loop calls update() once per turn) and
  // returns the exit code. The default one steps frames until exit.
  void set_runner(std::function<int(App&)> runner) { runner_ = std::move(runner); }
  int run();

private:
  template <class P> void add_plugin(P&& plugin) {
    using D = std::remove_cvref_t<P>;
    bool unique = true;
    if constexpr (requires { D::kUnique; })
      unique = D::kUnique;
    const bool fresh = plugins_.insert(type_index<D>()).second;
    ENGINE_CHECK(fresh || !unique, "a plugin was added twice; check is_plugin_added<P>() before adding it again");
    plugin.build(*this);
  }

  static ScheduleLabel to_label(const ScheduleLabel& l) { return l; }
  template <class S> static ScheduleLabel to_label(const OnEnter<S>& l) {
    return ScheduleLabel{detail::kLabelKindBase + type_index<OnEnter<S>>(), static_cast<std::uint64_t>(l.state)};
  }
  template <class S> static ScheduleLabel to_label(const OnExit<S>& l) {
    return ScheduleLabel{detail::kLabelKindBase + type_index<OnExit<S>>(), static_cast<std::uint64_t>(l.state)};
  }
  template <class E>
  requires std::is_enum_v<E>
  static ScheduleLabel to_label(const E& l) {
    return ScheduleLabel{detail::kLabelKindBase + type_index<E>(), static_cast<std::uint64_t>(l)};
  }
  static std::string schedule_name(const ScheduleLabel& l);
  template <class S> static std::string schedule_name(const OnEnter<S>& l) {
    return "OnEnter(" + std::string(type_name<S>()) + "=" + std::to_string(static_cast<long long>(l.state)) + ")";
  }
  template <class S> static std::string schedule_name(const OnExit<S>& l) {
    return "OnExit(" + std::string(type_name<S>()) + "=" + std::to_string(static_cast<long long>(l.state)) + ")";
  }
  template <class E>
  requires std::is_enum_v<E>
  static std::string schedule_name(const E& l) {
    return std::string(type_name<E>()) + "=" + std::to_string(static_cast<long long>(l));
  }

  Schedule& schedule_for(const ScheduleLabel& key, const std::function<std::string()>& name);
  void run_schedule_key(const ScheduleLabel& key);
  void collect_exit();

  World world_;
  std::map<ScheduleLabel, std::unique_ptr<Schedule>> schedules_;
  std::set<TypeIndex> plugins_;
  std::set<TypeIndex> message_types_;
  struct StateEntry {
    TypeIndex type;
    std::function<void(App&, bool first)> transition;
  };
  std::vector<StateEntry> states_;
  std::vector<std::shared_ptr<SystemHooks>> hooks_;
  std::vector<SystemHooks*> hook_ptrs_;
  std::function<int(App&)> runner_;
  std::uint64_t exit_cursor_ = 0;
  std::optional<int> exit_code_;
  bool started_ = false;
};

template <class S> App& App::init_state(S initial) {
  const TypeIndex t = type_index<State<S>>();
  for (const auto& e : states_) {
    if (e.type == t)
      return *this;
  }
  world_.insert_resource(State<S>(initial));
  world_.insert_resource(NextState<S>{});
  world_.insert_resource(StateChange<S>{std::nullopt, initial});
  states_.push_back(StateEntry{t, [](App& app, bool first) {
                                 World& w = app.world_;
                                 if (first)
                                   app.run_schedule(OnEnter<S>{w.resource<State<S>>().get()});
                                 auto* next = w.resource_slot<NextState<S>>();
                                 if (!next->value.pending())
                                   return;
                                 const S to = *next->value.pending();
                                 next->value.reset();
                                 const S from = w.resource<State<S>>().get();
                                 if (to == from)
                                   return;
                                 w.resource_mut<StateChange<S>>() = StateChange<S>{from, to};
                                 app.run_schedule(OnExit<S>{from});
                                 StateDriver<S>::set(w.resource_mut<State<S>>(), to);
                                 app.run_schedule(OnEnter<S>{to});
                               }});
  return *this;
}

} // namespace engine
