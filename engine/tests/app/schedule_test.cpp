/*
 * Builds throwaway apps whose systems append to the Trace resource, so that ordering, sets, run
 * conditions, hooks, plugins and phases can be checked as lists of strings. run_once() inserts a
 * new Trace before its update, which both resets the log and supplies the resource that a to d
 * require. Apps updated without it add Trace themselves, do without those systems, or are expected
 * to die.
 */
#include "engine/app/app.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace engine {
namespace {

struct Trace {
  std::vector<std::string> lines;
};

void a(ResMut<Trace> t) {
  t->lines.emplace_back("a");
}
void b(ResMut<Trace> t) {
  t->lines.emplace_back("b");
}
void c(ResMut<Trace> t) {
  t->lines.emplace_back("c");
}
void d(ResMut<Trace> t) {
  t->lines.emplace_back("d");
}
struct Spawned {};
void spawn_one(Commands cmd) {
  cmd.spawn(Spawned{});
}

// A set can be named by an enum value or by a value of an empty type such as Anim; both kinds can
// be ordered against each other.
enum class Sets { Early, Late };
struct Anim {};

std::vector<std::string> run_once(App& app) {
  app.world().insert_resource(Trace{});
  app.update();
  return app.world().resource<Trace>().lines;
}

using Lines = std::vector<std::string>;

TEST(Schedule, DeclaredOrderingsHoldAndTheRestKeepsRegistrationOrder) {
  App app;
  // Registered as a, b, c, d. d has to come before a, and b has to wait for c, which gives d, a,
  // c, b; a and c have no rule between them and keep their registration order.
  app.add_systems(Update, sys<a>, sys<b>.after(sys<c>), c, sys<d>.before(a));
  EXPECT_EQ(run_once(app), (Lines{"d", "a", "c", "b"}));
  // The names are listed in run order: d was registered last and stands first.
  EXPECT_EQ(app.schedule(Update).system_names().front(), "engine::{anonymous}::d");
}

TEST(Schedule, ChainsAndNamedSets) {
  App app;
  app.add_systems(Update, chain(c, b, a));
  EXPECT_EQ(run_once(app), (Lines{"c", "b", "a"}));

  App sets;
  sets.add_systems(Update, sys<a>.in_set(Sets::Late), sys<b>.in_set(Anim{}), sys<c>.in_set(Sets::Early),
                   sys<d>.after(Anim{}));
  // The sets are ordered after the systems have joined them, and the rules still apply. Early,
  // Late, Anim gives c, a, b, and d follows because it waits for Anim.
  sets.configure_sets(Update, system_set(Sets::Late).after(Sets::Early));
  sets.configure_sets(Update, system_set(Anim{}).after(Sets::Late));
  EXPECT_EQ(run_once(sets), (Lines{"c", "a", "b", "d"}));
}

TEST(Schedule, OrderingAgainstAFunctionCoversEveryInstanceAndIgnoresAbsentOnes) {
  App app;
  // b names the function a before either instance is registered and still waits for both. d is not
  // registered here, so the rule on c has no effect.
  app.add_systems(Update, sys<b>.after(a), sys<a>, sys<a>, sys<c>.after(d));
  EXPECT_EQ(run_once(app), (Lines{"a", "a", "b", "c"}));
}

TEST(ScheduleDeathTest, ACycleIsReportedWithTheSystemsInIt) {
  App app;
  app.add_systems(Update, sys<a>.after(b), sys<b>.after(a));
  // Adding the systems succeeds; the cycle comes to light at the first update. The (.|\n)* lets
  // the match run over several lines of the message.
  EXPECT_DEATH(app.update(), "cycle(.|\n)*engine::\\{anonymous\\}::a");
}

TEST(ScheduleDeathTest, AMissingResourceNamesTheSystem) {
  App app;
  // This app has no Trace, so running a must end the process, and the message carries the name
  // given here instead of the function's own.
  app.add_systems(Update, system(a, "needs_trace"));
  EXPECT_DEATH(app.update(), "needs_trace.*Trace");
}

struct Flag {
  bool on = false;
};

TEST(RunConditions, SkipTheSystemAndAGroupConditionIsEvaluatedOncePerRun) {
  App app;
  app.init_resource<Flag>();
  int evaluations = 0;
  // One condition guards three systems, so an update raises evaluations by 1 and not by 3, whether
  // or not the systems then run.
  app.add_systems(Update, systems(a, b, c).run_if([&evaluations](Res<Flag> f) {
    ++evaluations;
    return f->on;
  }));
  // The optional parameter lets the condition ask about a resource that may be absent. run_once()
  // inserts Trace, so d runs in both frames.
  app.add_systems(Update, system(d).run_if([](std::optional<Res<Trace>> t) { return t.has_value(); }));
  EXPECT_EQ(run_once(app), (Lines{"d"}));
  EXPECT_EQ(evaluations, 1);
  app.world().resource_mut<Flag>().on = true;
  EXPECT_EQ(run_once(app), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(evaluations, 2);
}

TEST(RunConditions, SetConditionsApplyToTheirMembers) {
  App app;
  app.init_resource<Flag>();
  app.add_systems(Update, sys<a>.in_set(Sets::Early), sys<b>);
  app.configure_sets(Update, system_set(Sets::Early).run_if([](Res<Flag> f) { return f->on; }));
  EXPECT_EQ(run_once(app), (Lines{"b"}));
}

TEST(Local, EachRegistrationHasItsOwn) {
  App app;
  std::vector<int> seen;
  // The same lambda is registered twice. Separate counters give 1, 1, 2, 2 over two updates; a
  // shared one would give 1, 2, 3, 4.
  auto counter = [&seen](Local<int> n) { seen.push_back(++*n); };
  app.add_systems(Update, counter, counter);
  app.update();
  app.update();
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 2, 2}));
}

// Turns each hook call into one line, a prefix for the kind of call and then the system's name, so
// that calls and their order compare as text.
struct Recorder final : SystemHooks {
  std::vector<std::string> events;
  void system_begin(const System& s) override { events.push_back("begin " + s.name()); }
  void system_end(const System& s) override { events.push_back("end " + s.name()); }
  void commands_begin(const System& s) override { events.push_back("cmds " + s.name()); }
  void commands_end(const System& s) override { events.push_back("cmds-end " + s.name()); }
};

TEST(SystemHooks, WrapEachRunAndEachCommandsStep) {
  App app;
  auto rec = std::make_shared<Recorder>();
  app.add_system_hooks(rec);
  app.init_resource<Trace>();
  app.add_systems(Update, system(a, "first"), sys<spawn_one>);
  // Its condition is false, so neither begin nor end may be recorded for it.
  app.add_systems(Update, system([](Res<Trace>) {}).run_if([] { return false; }));
  app.update();
  std::vector<std::string> update_events;
  for (const auto& e : rec->events) {
    // Drops events of systems named message_update, which this test does not add itself.
    if (e.find("message_update") == std::string::npos)
      update_events.push_back(e);
  }
  // a queues nothing and gets no commands step; spawn_one gets one, after its own end.
  EXPECT_EQ(update_events, (Lines{"begin first", "end first", "begin engine::{anonymous}::spawn_one",
                                  "end engine::{anonymous}::spawn_one", "cmds engine::{anonymous}::spawn_one",
                                  "cmds-end engine::{anonymous}::spawn_one"}));
  app.remove_system_hooks(rec.get());
  rec->events.clear();
  app.update();
  EXPECT_TRUE(rec->events.empty());
}

TEST(SystemHooks, CommandsStepOnlyAfterARunThatQueued) {
  struct Case {
    const char* name;
    std::function<void(Commands&, int)> run; // the frame's commands
    Lines events;                            // of two frames
  };
  // A bare spawn() does not count as queued work and brings no commands step, whereas inserting a
  // component into the entity just spawned does.
  const std::vector<Case> cases = {
      {"queues nothing", [](Commands&, int) {}, {"begin s", "end s", "begin s", "end s"}},
      {"only spawns an empty entity",
       [](Commands& cmd, int) { (void)cmd.spawn(); },
       {"begin s", "end s", "begin s", "end s"}},
      {"queues every frame",
       [](Commands& cmd, int) { cmd.queue([](World& w) { w.spawn(Spawned{}); }); },
       {"begin s", "end s", "cmds s", "cmds-end s", "begin s", "end s", "cmds s", "cmds-end s"}},
      {"queues in the second frame",
       [](Commands& cmd, int frame) {
         if (frame == 1) {
           cmd.entity(cmd.spawn().id()).insert(Spawned{});
         }
       },
       {"begin s", "end s", "begin s", "end s", "cmds s", "cmds-end s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    auto rec = std::make_shared<Recorder>();
    app.add_system_hooks(rec);
    int frame = 0;
    // The lambda reads frame by reference. The loop below raises it after update(), so the system
    // sees 0 and then 1.
    app.add_systems(Update, system([&](Commands cmd) { c.run(cmd, frame); }, "s"));
    std::size_t spawned = 0;
    for (; frame < 2; ++frame) {
      app.update();
    }
    // The pointer may be null when no Spawned was ever stored; spawned then stays 0.
    if (const auto* storage = app.world().storage<Spawned>()) {
      spawned = storage->size();
    }
    Lines mine;
    for (const auto& e : rec->events) {
      // Event lines end in a space and the system's name, so this keeps the system called s and
      // drops the others.
      if (e.ends_with(" s")) {
        mine.push_back(e);
      }
    }
    EXPECT_EQ(mine, c.events);
    // What was queued is applied all the same, also without hooks.
    const auto steps = static_cast<std::size_t>(std::count(mine.begin(), mine.end(), "cmds s"));
    // A commands step stores one Spawned in these cases, so both counts must agree: 2 when queued
    // every frame, 1 when queued in the second frame, otherwise 0.
    EXPECT_EQ(spawned, steps);
    App plain;
    int plain_frame = 0;
    plain.add_systems(Update, system([&](Commands cmd) { c.run(cmd, plain_frame); }, "s"));
    for (; plain_frame < 2; ++plain_frame) {
      plain.update();
    }
    const auto* storage = plain.world().storage<Spawned>();
    EXPECT_EQ(storage != nullptr ? storage->size() : 0, steps);
  }
}

TEST(AppExit, FirstNonZeroCodeWinsAndTheDefaultRunnerStops) {
  App app;
  int frames = 0;
  app.add_systems(Update, [&frames](MessageWriter<AppExit> exit) {
    if (++frames == 3) {
      // Three codes in one frame: 0 is passed over and 4 was written before 5, so run() returns 4.
      // The frame count of 3 shows that no further update follows.
      exit.write(AppExit{0});
      exit.write(AppExit{4});
      exit.write(AppExit{5});
    }
  });
  EXPECT_EQ(app.run(), 4);
  EXPECT_EQ(frames, 3);
}

TEST(App, CustomRunnerDrivesUpdates) {
  App app;
  int frames = 0;
  app.add_systems(Update, [&frames] { ++frames; });
  app.set_runner([](App& self) {
    for (int i = 0; i < 5; ++i)
      self.update();
    // The runner's return value becomes the result of run(), with no AppExit written.
    return 9;
  });
  EXPECT_EQ(app.run(), 9);
  EXPECT_EQ(frames, 5);
}

struct PluginA {
  void build(App& app) const { app.world().init_resource<Trace>().lines.emplace_back("A"); }
};
struct PluginB {
  // init_resource hands back the Trace that PluginA created and does not replace it, so B is
  // appended after A.
  void build(App& app) const { app.world().init_resource<Trace>().lines.emplace_back("B"); }
};

TEST(Plugins, BuildWhenAddedInOrder) {
  App app;
  app.add_plugins(PluginA{}, PluginB{});
  // No update has run yet: the lines are there because add_plugins calls build() itself.
  EXPECT_EQ(app.world().resource<Trace>().lines, (Lines{"A", "B"}));
  EXPECT_TRUE(app.is_plugin_added<PluginA>());
  // The death test makes this call in a child process, so app here does not change.
  EXPECT_DEATH(app.add_plugins(PluginA{}), "added twice");
}

TEST(App, StartupRunsOnceBeforeTheFirstFrameAndPhasesRunInOrder) {
  App app;
  app.init_resource<Trace>();
  auto log = [](const char* s) { return [s](ResMut<Trace> t) { t->lines.emplace_back(s); }; };
  // Registered in exactly the reverse of the expected order, so the result can come only from the
  // order of the phases.
  app.add_systems(Last, log("last"));
  app.add_systems(Render, log("render"));
  app.add_systems(PostUpdate, log("post"));
  app.add_systems(Update, log("update"));
  app.add_systems(StateTransition, log("transition"));
  app.add_systems(PreUpdate, log("pre"));
  app.add_systems(First, log("first"));
  app.add_systems(Startup, log("startup"));
  app.update();
  app.update();
  EXPECT_EQ(app.world().resource<Trace>().lines,
            (Lines{"startup", "first", "pre", "transition", "update", "post", "render", "last", "first", "pre",
                   "transition", "update", "post", "render", "last"}));
}

} // namespace
} // namespace engine
