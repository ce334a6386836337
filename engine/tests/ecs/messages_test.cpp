/*
 * Sends messages from writers to readers across several updates and records what each reader got
 * in a resource the test can inspect afterwards. Every reader keeps its own position, so one
 * reading a message does not take it from another. The frame counters are Local values, one per
 * system, and decide in which update a system writes or reads.
 */
#include "engine/app/app.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace engine {
namespace {

struct Ping {
  int n = 0;
};
struct Seen {
  std::vector<int> a, b;
};

TEST(Messages, EachReaderSeesEachMessageOnce) {
  App app;
  app.add_message<Ping>();
  app.init_resource<Seen>();
  app.add_systems(
      Update,
      [](MessageWriter<Ping> w, Local<int> frame) {
        // Writing stops after the second frame, yet four updates run, so a message delivered twice
        // would show up as an extra entry in the later ones.
        ++*frame;
        if (*frame <= 2)
          w.write(Ping{*frame});
      },
      [](MessageReader<Ping> r, ResMut<Seen> s) {
        for (const Ping& p : r.read())
          s->a.push_back(p.n);
      },
      [](MessageReader<Ping> r, ResMut<Seen> s) {
        for (const Ping& p : r.read())
          s->b.push_back(p.n);
        // Reading has moved this reader to the end, so nothing is left for it in this frame.
        EXPECT_TRUE(r.is_empty());
      });
  for (int i = 0; i < 4; ++i)
    app.update();
  EXPECT_EQ(app.world().resource<Seen>().a, (std::vector<int>{1, 2}));
  EXPECT_EQ(app.world().resource<Seen>().b, (std::vector<int>{1, 2}));
}

TEST(Messages, LiveForTwoFramesThenDrop) {
  App app;
  app.add_message<Ping>();
  app.init_resource<Seen>();
  app.add_systems(Update, [](MessageWriter<Ping> w, Local<int> frame) {
    if (++*frame == 1)
      w.write(Ping{7});
  });
  // Written in frame 1: a reader that first runs in frame 2 still sees it; one that first runs in frame 3
  // does not.
  app.add_systems(Update, [](MessageReader<Ping> r, ResMut<Seen> s, Local<int> frame) {
    // This system also runs in frame 1, but taking the reader without calling read() consumes
    // nothing, so the 7 is still unread in frame 2.
    if (++*frame == 2) {
      for (const Ping& p : r.read())
        s->a.push_back(p.n);
    }
  });
  app.add_systems(Update, [](MessageReader<Ping> r, ResMut<Seen> s, Local<int> frame) {
    if (++*frame == 3) {
      for (const Ping& p : r.read())
        s->b.push_back(p.n);
    }
  });
  for (int i = 0; i < 3; ++i)
    app.update();
  EXPECT_EQ(app.world().resource<Seen>().a, (std::vector<int>{7}));
  EXPECT_TRUE(app.world().resource<Seen>().b.empty());
}

TEST(Messages, AnOptionalReaderIsNoneWhereTheyAreNotRegisteredAndReadsOnlyWhatItHasNotSeen) {
  struct Read {
    std::vector<std::optional<std::size_t>> counts;
  };
  const auto reader = [](std::optional<MessageReader<Ping>> r, ResMut<Read> read) {
    // An absent reader is recorded as nullopt, which stays distinct from 0, the count of a reader
    // that exists but has nothing new.
    read->counts.push_back(r ? std::optional(r->read().size()) : std::nullopt);
  };
  App without;
  without.init_resource<Read>();
  without.add_systems(Update, reader);
  without.update();
  EXPECT_EQ(without.world().resource<Read>().counts, (std::vector<std::optional<std::size_t>>{std::nullopt}));

  App with;
  with.add_message<Ping>();
  with.init_resource<Read>();
  with.add_systems(Update, reader);
  // Both messages are written from outside any system before the first update, so the first run
  // counts 2 and the second run 0.
  with.world().resource_mut<Messages<Ping>>().write(Ping{1});
  with.world().resource_mut<Messages<Ping>>().write(Ping{2});
  with.update();
  with.update();
  EXPECT_EQ(with.world().resource<Read>().counts, (std::vector<std::optional<std::size_t>>{2, 0}));
}

TEST(MessagesDeathTest, WritingAnUnregisteredMessageIsAProgrammingError) {
  App app;
  // EXPECT_DEATH runs the statement in a child process and looks for "registered" in its error
  // output, so the abort does not end the test run.
  EXPECT_DEATH(app.world().write_message(Ping{1}), "registered");
}

} // namespace
} // namespace engine
