#include "engine/app/app.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace engine {
namespace {

struct Trace {
  std::vector<std::string> lines;
};

void a(ResMut<Trace> t) {
  t->lines.push_back("a");
}
void b(ResMut<Trace> t) {
  t->lines.push_back("b");
}
void c(ResMut<Trace> t) {
  t->lines.push_back("c");
}
void d(ResMut<Trace> t) {
  t->lines.push_back("d");
}
void spawn_one(Commands cmd) {
  cmd.spawn();
}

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
  app.add_systems(Update, sys<a>, sys<b>.after(sys<c>), c, sys<d>.before(a));
  EXPECT_EQ(run_once(app), (Lines{"d", "a", "c", "b"}));
  EXPECT_EQ(app.schedule(Update).system_names().front(), "engine::{anonymous}::d");
}

TEST(Schedule, ChainsAndNamedSets) {
  App app;
  app.add_systems(Update, chain(c, b, a));
  EXPECT_EQ(run_once(app), (Lines{"c", "b", "a"}));

  App sets;
  sets.add_systems(Update, sys<a>.in_set(Sets::Late), sys<b>.in_set(Anim{}), sys<c>.in_set(Sets::Early),
                   sys<d>.after(Anim{}));
  sets.configure_sets(Update, system_set(Sets::Late).after(Sets::Early));
  sets.configure_sets(Update, system_set(Anim{}).after(Sets::Late));
  EXPECT_EQ(run_once(sets), (Lines{"c", "a", "b", "d"}));
}

TEST(Schedule, OrderingAgainstAFunctionCoversEveryInstanceAndIgnoresAbsentOnes) {
  App app;
  app.add_systems(Update, sys<b>.after(a), sys<a>, sys<a>, sys<c>.after(d));
  EXPECT_EQ(run_once(app), (Lines{"a", "a", "b", "c"}));
}

TEST(ScheduleDeathTest, ACycleIsReportedWithTheSystemsInIt) {
  App app;
  app.add_systems(Update, sys<a>.after(b), sys<b>.after(a));
  EXPECT_DEATH(app.update(), "cycle(.|\n)*engine::\\{anonymous\\}::a");
}

TEST(ScheduleDeathTest, AMissingResourceNamesTheSystem) {
  App app;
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
  app.add_systems(Update, systems(a, b, c).run_if([&evaluations](Res<Flag> f) {
    ++evaluations;
    return f->on;
  }));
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
  auto counter = [&seen](Local<int> n) { seen.push_back(++*n); };
  app.add_systems(Update, counter, counter);
  app.update();
  app.update();
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 2, 2}));
}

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
  app.add_systems(Update, system([](Res<Trace>) {}).run_if([] { return false; }));
  app.update();
  std::vector<std::string> update_events;
  for (const auto& e : rec->events) {
    if (e.find("message_update") == std::string::npos)
      update_events.push_back(e);
  }
  EXPECT_EQ(update_events, (Lines{"begin first", "end first", "begin engine::{anonymous}::spawn_one",
                                  "end engine::{anonymous}::spawn_one", "cmds engine::{anonymous}::spawn_one",
                                  "cmds-end engine::{anonymous}::spawn_one"}));
  app.remove_system_hooks(rec.get());
  rec->events.clear();
  app.update();
  EXPECT_TRUE(rec->events.empty());
}

TEST(AppExit, FirstNonZeroCodeWinsAndTheDefaultRunnerStops) {
  App app;
  int frames = 0;
  app.add_systems(Update, [&frames](MessageWriter<AppExit> exit) {
    if (++frames == 3) {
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
    return 9;
  });
  EXPECT_EQ(app.run(), 9);
  EXPECT_EQ(frames, 5);
}

struct PluginA {
  void build(App& app) const { app.world().init_resource<Trace>().lines.push_back("A"); }
};
struct PluginB {
  void build(App& app) const { app.world().init_resource<Trace>().lines.push_back("B"); }
};

TEST(Plugins, BuildWhenAddedInOrder) {
  App app;
  app.add_plugins(PluginA{}, PluginB{});
  EXPECT_EQ(app.world().resource<Trace>().lines, (Lines{"A", "B"}));
  EXPECT_TRUE(app.is_plugin_added<PluginA>());
  EXPECT_DEATH(app.add_plugins(PluginA{}), "added twice");
}

TEST(App, StartupRunsOnceBeforeTheFirstFrameAndPhasesRunInOrder) {
  App app;
  app.init_resource<Trace>();
  auto log = [](const char* s) { return [s](ResMut<Trace> t) { t->lines.push_back(s); }; };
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
