/*
 * Records what a log layer is told about spans and events, and compares it line by line with the
 * expected order. The fixture attaches a recording layer, the tests log directly or through an App
 * with LogPlugin, and then read the recorded lines. Level, console switch and layers belong to the
 * whole process and not to a test, so a test that changes them has to put them back.
 */
#include "engine/log/log.hpp"
#include "engine/log/log_plugin.hpp"

#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace engine {
namespace {

// Records spans by name and "name" field, and events with their span scope.
struct Recorder final : log::Layer {
  // Held by the callbacks while they touch names and lines; the tests read lines without it, after
  // the logging calls have returned.
  std::mutex m;
  // Later callbacks bring just the id, so the label is kept from on_new_span on. Entries are not
  // erased, which lets on_close still find its label.
  std::map<log::SpanId, std::string> names;
  std::vector<std::string> lines;
  void on_new_span(const log::SpanData& s) override {
    std::string label(s.name);
    for (const auto& f : s.fields)
      label.append(" ").append(f.name).append("=").append(f.value);
    std::lock_guard l(m);
    names[s.id] = label;
    lines.push_back("new " + label);
  }
  void on_enter(log::SpanId id) override { add("enter ", id); }
  void on_exit(log::SpanId id) override { add("exit ", id); }
  void on_close(log::SpanId id) override { add("close ", id); }
  // Writes level, scope and message, as in "WARN [outer name=x] inside 2". Without a span the
  // scope is empty and two spaces remain: "ERROR  after".
  void on_event(const log::Event& e) override {
    std::lock_guard l(m);
    std::string scope;
    for (auto id : e.scope)
      scope += "[" + names[id] + "]";
    lines.push_back(std::string(log::level_name(e.level)) + " " + scope + " " + std::string(e.message));
  }
  void add(const char* what, log::SpanId id) {
    std::lock_guard l(m);
    lines.push_back(what + names[id]);
  }
};

class LogTest : public ::testing::Test {
protected:
  LogTest() {
    log::set_console(false);
    log::set_level(log::Level::Info);
    log::add_layer(rec);
  }
  ~LogTest() override {
    log::remove_layer(rec.get());
    log::set_console(true);
  }
  std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
};

using Lines = std::vector<std::string>;

TEST_F(LogTest, LevelsFilterEventsAndSpansGiveThemScope) {
  log::debug("hidden {}", 1);
  {
    log::Span outer(log::Level::Info, "outer", {{"name", "x"}});
    // Below the Info level, so it stays inactive: it adds no lines and does not show up in the
    // scope of the warning.
    log::Span quiet(log::Level::Debug, "quiet");
    EXPECT_FALSE(quiet.active());
    log::warn("inside {}", 2);
  }
  log::error("after");
  EXPECT_EQ(rec->lines, (Lines{"new outer name=x", "enter outer name=x", "WARN [outer name=x] inside 2",
                               "exit outer name=x", "close outer name=x", "ERROR  after"}));
}

TEST_F(LogTest, SpansCostNothingWithoutLayers) {
  log::remove_layer(rec.get());
  EXPECT_FALSE(log::spans_wanted(log::Level::Info));
  log::Span s(log::Level::Info, "system");
  EXPECT_FALSE(s.active());
}

TEST_F(LogTest, PluginWrapsEachSystemAndItsCommandsInSpans) {
  App app;
  app.add_plugins(LogPlugin{});
  // The queued command runs after the spawner's own span has closed, so its message must carry a
  // system_commands span instead.
  app.add_systems(Update, system([](Commands cmd) { cmd.queue([](World&) { log::info("applied"); }); }, "spawner"),
                  system([] { log::info("ran"); }, "plain"));
  app.update();
  Lines mine;
  for (const auto& l : rec->lines) {
    // Drops the spans of systems that this test did not add.
    if (l.find("message_update") == std::string::npos)
      mine.push_back(l);
  }
  EXPECT_EQ(mine, (Lines{"new system name=spawner", "enter system name=spawner", "exit system name=spawner",
                         "close system name=spawner", "new system_commands name=spawner",
                         "enter system_commands name=spawner", "INFO [system_commands name=spawner] applied",
                         "exit system_commands name=spawner", "close system_commands name=spawner",
                         "new system name=plain", "enter system name=plain", "INFO [system name=plain] ran",
                         "exit system name=plain", "close system name=plain"}));
}

TEST_F(LogTest, PluginInstallsItsCustomLayer) {
  auto extra = std::make_shared<Recorder>();
  App app;
  app.add_plugins(LogPlugin{.level = log::Level::Warn, .custom_layer = [extra] { return extra; }});
  log::info("dropped");
  log::warn("kept");
  EXPECT_EQ(extra->lines, (Lines{"WARN  kept"}));
  // The fixture removes its own recorder only, and the layer would outlive the App.
  log::remove_layer(extra.get());
  log::set_level(log::Level::Info);
}

} // namespace
} // namespace engine
