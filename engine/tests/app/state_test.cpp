/*
 * Drives an app with a Screen state through single frames and checks where the exit and enter
 * systems run among the other phases. The fixture's systems log the phase and the state they see.
 * frame() stores the requests that the Update systems will pass to NextState, runs one update and
 * returns that frame's log. Update comes after the transition, so a request takes effect in the
 * following frame and a test needs one more frame() to see it.
 */
#include "engine/app/app.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace engine {
namespace {

enum class Screen { Intro, Login, Game };

struct Trace {
  std::vector<std::string> lines;
};
struct Requests {
  std::vector<Screen> in_update; // requested by the Update systems, in order, this frame
};

const char* name(Screen s) {
  switch (s) {
  case Screen::Intro:
    return "Intro";
  case Screen::Login:
    return "Login";
  case Screen::Game:
    return "Game";
  }
  return "?";
}

class StateTest : public ::testing::Test {
protected:
  // These systems are registered before the test body runs, so a system that a test adds logs
  // after the fixture's line in the same schedule. The expected "leaving" and "game only" lines
  // depend on that.
  StateTest() {
    app.init_resource<Trace>();
    app.init_resource<Requests>();
    app.init_state(Screen::Intro);
    for (Screen s : {Screen::Intro, Screen::Login, Screen::Game}) {
      app.add_systems(OnEnter(s), [s](ResMut<Trace> t) { t->lines.push_back(std::string("enter ") + name(s)); });
      app.add_systems(OnExit(s), [s](ResMut<Trace> t) { t->lines.push_back(std::string("exit ") + name(s)); });
    }
    app.add_systems(Startup, [](ResMut<Trace> t) { t->lines.emplace_back("startup"); });
    app.add_systems(PreUpdate,
                    [](State<Screen> s, ResMut<Trace> t) { t->lines.push_back(std::string("pre ") + name(s.get())); });
    app.add_systems(
        Update, [](State<Screen> s, ResMut<Trace> t) { t->lines.push_back(std::string("update ") + name(s.get())); });
    // Two requesters in one frame: the later one's request wins.
    for (int i = 0; i < 2; ++i) {
      // System i passes on request i if the frame has that many. With {Game, Login}, system 0 sets
      // Game and system 1 then sets Login over it; a third request would have no system to pass it
      // on.
      app.add_systems(Update, [i](ResMut<Requests> r, NextState<Screen>& next) {
        if (r->in_update.size() > static_cast<std::size_t>(i))
          next.set(r->in_update[static_cast<std::size_t>(i)]);
      });
    }
  }
  // Replaces the previous frame's requests, so a call without arguments asks for nothing.
  std::vector<std::string> frame(std::vector<Screen> requests = {}) {
    app.world().resource_mut<Trace>().lines.clear();
    app.world().resource_mut<Requests>().in_update = std::move(requests);
    app.update();
    return app.world().resource<Trace>().lines;
  }
  App app;
};

using Lines = std::vector<std::string>;

TEST_F(StateTest, InitialEnterRunsAfterStartupBeforeUpdate) {
  EXPECT_EQ(frame(), (Lines{"startup", "pre Intro", "enter Intro", "update Intro"}));
  EXPECT_EQ(frame(), (Lines{"pre Intro", "update Intro"}));
}

TEST_F(StateTest, RequestAppliesNextFrameBeforeUpdateExitThenEnter) {
  // Uses up the first frame, with its startup and initial enter lines, so that the logs below show
  // the requested change alone.
  frame();
  EXPECT_EQ(frame({Screen::Login}), (Lines{"pre Intro", "update Intro"}));
  EXPECT_EQ(frame(), (Lines{"pre Intro", "exit Intro", "enter Login", "update Login"}));
  EXPECT_EQ(frame(), (Lines{"pre Login", "update Login"}));
}

TEST_F(StateTest, LastWriteWinsAndARequestForTheCurrentStateDoesNothing) {
  frame();
  frame({Screen::Game, Screen::Login});
  EXPECT_EQ(frame(), (Lines{"pre Intro", "exit Intro", "enter Login", "update Login"}));
  frame({Screen::Login});
  EXPECT_EQ(frame(), (Lines{"pre Login", "update Login"}));
  // A request for the current state is used up, not kept waiting, even though it causes no exit or
  // enter.
  EXPECT_FALSE(app.world().resource<NextState<Screen>>().pending());
}

TEST_F(StateTest, ExitAndEnterSystemsSeeWhereTheChangeGoes) {
  app.add_systems(OnExit(Screen::Login), [](Res<StateChange<Screen>> c, ResMut<Trace> t) {
    t->lines.push_back(std::string("leaving ") + name(*c->from) + " for " + name(c->to));
  });
  app.add_systems(OnEnter(Screen::Intro), [](Res<StateChange<Screen>> c, ResMut<Trace> t) {
    // The initial enter has no previous state, so from can be empty here and is checked first. An
    // exit has a state to leave, so the system above reads it directly.
    t->lines.push_back(std::string("into Intro from ") + (c->from ? name(*c->from) : "nothing"));
  });
  EXPECT_EQ(frame(), (Lines{"startup", "pre Intro", "enter Intro", "into Intro from nothing", "update Intro"}));
  frame({Screen::Login});
  frame();
  frame({Screen::Intro});
  EXPECT_EQ(frame(), (Lines{"pre Login", "exit Login", "leaving Login for Intro", "enter Intro",
                            "into Intro from Login", "update Intro"}));
}

TEST_F(StateTest, InStateGatesSystems) {
  app.add_systems(Update,
                  system([](ResMut<Trace> t) { t->lines.emplace_back("game only"); }).run_if(in_state(Screen::Game)));
  frame({Screen::Game});
  // The condition is evaluated after the transition of the same frame, so the gated system already
  // runs in the frame that enters Game.
  EXPECT_EQ(frame(), (Lines{"pre Intro", "exit Intro", "enter Game", "update Game", "game only"}));
}

TEST(InState, IsFalseWhenTheStateIsNotRegistered) {
  App app;
  int runs = 0;
  // No init_state here: the condition answers false, and the update does not fail over the absent
  // state.
  app.add_systems(Update, system([&runs] { ++runs; }).run_if(in_state(Screen::Intro)));
  app.update();
  EXPECT_EQ(runs, 0);
}

} // namespace
} // namespace engine
