/*
 * Steps the frame: update() runs the phase schedules in a fixed order, moves the states on between
 * PreUpdate and StateTransition, and finally reads exit messages, which end the default loop in
 * run(). Schedules are created on first request and looked up by label, and one list of hooks is
 * passed to each of them.
 */
#include "engine/app/app.hpp"

#include <algorithm>

namespace engine {

App::App() {
  add_message<AppExit>();
}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

std::string App::schedule_name(const ScheduleLabel& l) {
  // Indexed by label value, so the order must match the label constants: {0,4} gives Update, while
  // {17,2} falls through to "schedule 17:2".
  static const char* const kNames[] = {"Startup", "First",      "PreUpdate", "StateTransition",
                                       "Update",  "PostUpdate", "Render",    "Last"};
  if (l.kind == 0 && l.value < std::size(kNames))
    return kNames[l.value];
  return "schedule " + std::to_string(l.kind) + ":" + std::to_string(l.value);
}

Schedule& App::schedule_for(const ScheduleLabel& key, const std::function<std::string()>& name) {
  auto it = schedules_.find(key);
  if (it == schedules_.end())
    it = schedules_.emplace(key, std::make_unique<Schedule>(name())).first;
  return *it->second;
}

void App::run_schedule_key(const ScheduleLabel& key) {
  auto it = schedules_.find(key);
  if (it == schedules_.end())
    return;
  it->second->run(world_, hook_ptrs_);
}

App& App::add_system_hooks(std::shared_ptr<SystemHooks> hooks) {
  // hook_ptrs_ mirrors hooks_: one is the span that schedules take, the other keeps the hooks
  // alive.
  hook_ptrs_.push_back(hooks.get());
  hooks_.push_back(std::move(hooks));
  return *this;
}

void App::remove_system_hooks(const SystemHooks* hooks) {
  std::erase(hook_ptrs_, hooks);
  std::erase_if(hooks_, [&](const auto& h) { return h.get() == hooks; });
}

void App::update() {
  const bool first = !started_;
  if (first) {
    started_ = true;
    run_schedule_key(Startup);
  }
  run_schedule_key(First);
  run_schedule_key(PreUpdate);
  // States registered later during this loop (by an enter system) wait for the next frame.
  const std::size_t n = states_.size();
  // On the first frame each state also enters its initial value here, after Startup and PreUpdate.
  for (std::size_t i = 0; i < n; ++i)
    states_[i].transition(*this, first);
  run_schedule_key(StateTransition);
  run_schedule_key(Update);
  run_schedule_key(PostUpdate);
  run_schedule_key(Render);
  run_schedule_key(Last);
  collect_exit();
}

void App::collect_exit() {
  const auto* m = world_.get_resource<Messages<AppExit>>();
  if (m == nullptr)
    return;
  for (const AppExit& e : MessageRange<AppExit>(*m, exit_cursor_)) {
    // Codes 0, 3, 5 in that order leave 3: a zero can be replaced, a non-zero code stays.
    if (!exit_code_ || (*exit_code_ == 0 && e.code != 0))
      exit_code_ = e.code;
  }
  exit_cursor_ = m->next_id();
}

int App::run() {
  if (runner_) {
    auto runner = std::move(runner_);
    return runner(*this);
  }
  while (!exit_code_)
    update();
  return *exit_code_;
}

} // namespace engine
