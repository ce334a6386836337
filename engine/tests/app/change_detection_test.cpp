/*
 * Runs small apps frame by frame and compares what reader systems logged, to pin down when a write
 * to a component or resource counts as a change. step() empties the Seen log, runs one update and
 * returns that frame's lines. A reader registered before the writer meets a write one frame later
 * than a reader registered after it, so the order of the add_systems calls is part of what is
 * expected.
 */
#include "engine/app/app.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace engine {
namespace {

struct Hp {
  int value = 0;
  bool operator==(const Hp&) const = default;
};
struct Counter {
  int value = 0;
  bool operator==(const Counter&) const = default;
};
struct Seen {
  std::vector<std::string> lines;
};

std::vector<std::string> step(App& app) {
  app.world().resource_mut<Seen>().lines.clear();
  app.update();
  return app.world().resource<Seen>().lines;
}

using Lines = std::vector<std::string>;

// Writer in the middle; readers before and after it see each write exactly once.
TEST(ChangeDetection, ChangedAcrossFramesAndSystems) {
  App app;
  app.init_resource<Seen>();
  app.init_resource<Counter>(); // frame number
  const Entity e = app.world().spawn(Hp{1});
  auto reader = [](const char* who) {
    return [who](Query<Entity, const Hp&, Changed<Hp>> q, ResMut<Seen> s) {
      for (auto [ent, hp] : q)
        s->lines.push_back(std::string(who) + " " + std::to_string(hp.value));
    };
  };
  app.add_systems(Update, reader("before"));
  app.add_systems(Update, [](Query<Mut<Hp>> q, ResMut<Counter> frame) {
    // Counted before the loop, so the first update is frame 1 and matches no branch; hp is first
    // written in frame 2.
    ++frame->value;
    for (auto hp : q) {
      if (frame->value == 2)
        hp->value = 2; // marks
      if (frame->value == 3)
        hp.bypass_change_detection().value = 3; // unseen
      if (frame->value == 4)
        hp.set_if_neq(Hp{3}); // equal: unseen
      if (frame->value == 5)
        (void)hp.get(); // read only
    }
  });
  app.add_systems(Update, reader("after"));

  EXPECT_EQ(step(app), (Lines{"before 1", "after 1"})); // first run sees everything as new
  EXPECT_EQ(step(app), (Lines{"after 2"}));
  EXPECT_EQ(step(app), (Lines{"before 2"})); // the reader before the writer sees frame 2's write now
  // Frames 4 to 6. The bypassed write of frame 3 left the value at 3, so set_if_neq in frame 4
  // compares 3 with 3 and marks nothing. Iterating over Mut<Hp> does not mark either.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(step(app), Lines{});
  app.world().get_mut<Hp>(e)->value = 9; // a write from outside any system
  EXPECT_EQ(step(app), (Lines{"before 9", "after 9"}));
}

TEST(ChangeDetection, AddedOnceForEachSystem) {
  App app;
  app.init_resource<Seen>();
  app.add_systems(Update, [](Query<Entity, Added<Hp>> q, ResMut<Seen> s) {
    for (Entity e : q)
      s->lines.push_back("before " + to_string(e));
  });
  // The spawn queued in frame 2 is applied before the next system runs, which logs it in the same
  // frame. The first system has already run by then and finds the entity in frame 3.
  app.add_systems(Update, [](Commands cmd, Local<int> frame) {
    if (++*frame == 2)
      cmd.spawn(Hp{});
  });
  app.add_systems(Update, [](Query<Entity, Ref<Hp>> q, ResMut<Seen> s) {
    for (auto [e, hp] : q) {
      if (hp.is_added())
        s->lines.push_back("after " + to_string(e));
    }
  });
  EXPECT_EQ(step(app), Lines{});
  EXPECT_EQ(step(app), (Lines{"after 0v0"}));
  EXPECT_EQ(step(app), (Lines{"before 0v0"}));
  EXPECT_EQ(step(app), Lines{});
}

TEST(ChangeDetection, ResourcesMarkOnlyRealWrites) {
  App app;
  app.init_resource<Seen>();
  app.init_resource<Counter>();
  int frame = 0;
  app.add_systems(Update, [&frame](ResMut<Counter> c) {
    ++frame;
    if (frame == 2)
      c->value = 1;
    if (frame == 3)
      c.bypass_change_detection().value = 2;
    // The bypassed write did store 2 one frame earlier, so this compares equal and leaves no mark.
    if (frame == 4)
      c.set_if_neq(Counter{2});
    if (frame == 5)
      (void)c.get();
  });
  app.add_systems(Update, [](Res<Counter> c, ResMut<Seen> s) {
    if (c.is_changed())
      s->lines.push_back("changed " + std::to_string(c->value));
  });
  EXPECT_EQ(step(app), (Lines{"changed 0"})); // added counts as changed on a first run
  EXPECT_EQ(step(app), (Lines{"changed 1"}));
  EXPECT_EQ(step(app), Lines{});
  EXPECT_EQ(step(app), Lines{});
  EXPECT_EQ(step(app), Lines{});
  app.world().resource_mut<Counter>().value = 5;
  EXPECT_EQ(step(app), (Lines{"changed 5"}));
}

} // namespace
} // namespace engine
