// The log file layer: one full line per event with its span context, installed through the engine's log plugin
// only when the run's log file opened.
#include "crashlog.hpp"
#include "engine/app/app.hpp"
#include "engine/log/log_plugin.hpp"
#include "log_layer.hpp"
#include "os/file_handle.hpp"
#include "temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace velkrin::client {
namespace {

namespace fs = std::filesystem;
namespace lg = engine::log;

// Reads the file as it stands, often while a layer still has it open, so the tests also show that
// lines reach the disk without a close. Binary mode keeps line ends as written. A file that can't
// be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Layers are registered with the process-wide log, so a test must have each one it adds in added_.
// One left behind would go on receiving the events of later tests.
class LogLayer : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = testing::temp_dir("loglayer");
    // Emptying the folder first keeps a run.log from an earlier, aborted run out of the way of
    // create_new().
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    lg::set_console(false);
  }
  void TearDown() override {
    // The layers go before the folder, so nothing logs to a file that is being removed.
    for (const auto* l : added_) {
      lg::remove_layer(l);
    }
    lg::set_console(true);
    fs::remove_all(dir_);
  }
  // Callers may drop the result: the log keeps the layer registered until TearDown removes it by
  // its address.
  std::shared_ptr<FileLayer> file_layer(const fs::path& path) {
    os::FileHandle::CreateError err{};
    auto layer =
        std::make_shared<FileLayer>(std::make_unique<crashlog::LogFileWriter>(os::FileHandle::create_new(path, &err)));
    add(layer);
    return layer;
  }
  void add(const std::shared_ptr<lg::Layer>& layer) {
    lg::add_layer(layer);
    added_.push_back(layer.get());
  }

  fs::path dir_;
  std::vector<const lg::Layer*> added_;
};

TEST_F(LogLayer, WritesOneFullLinePerEventWithItsSpans) {
  const fs::path path = dir_ / "run.log";
  file_layer(path);
  lg::info("before");
  {
    // The spans close in reverse order at the end of the block, so the error written after it must
    // show no span text.
    const lg::Span outer(lg::Level::Info, "system", {{"name", "dispatch_net"}});
    const lg::Span inner(lg::Level::Info, "step");
    lg::warn("inside {}", 2);
  }
  lg::write(lg::Level::Error, "velkringame::net", "after");
  // Absent from the expected lines, as debug lies below the level in force.
  lg::debug("below the level");

  const std::string text = read_file(path);
  const std::regex stamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z)");
  std::istringstream lines(text);
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) {
    // The time stamp takes 27 characters and differs in each run, so it is matched by pattern and
    // cut off before the comparison. What remains starts with the padded level: two spaces before
    // INFO, one before ERROR.
    ASSERT_TRUE(std::regex_search(l.substr(0, 27), stamp)) << l;
    got.push_back(l.substr(27));
  }
  const std::vector<std::string> expected = {
      "  INFO before",
      "  WARN system{name=dispatch_net}:step: inside 2",
      " ERROR velkringame::net: after",
  };
  EXPECT_EQ(got, expected);
  // std::getline also accepts a last line without its newline, so the end of the text is checked
  // separately.
  EXPECT_TRUE(text.ends_with('\n'));
}

// Closed spans leave their slot to the next one: a shorter or reordered span must never show an old one's text.
TEST_F(LogLayer, ReusedSpanSlotsShowOnlyTheirOwnText) {
  const fs::path path = dir_ / "run.log";
  file_layer(path);
  // The first name is much longer than the second. If the slot kept old text, the tail of the long
  // name would show behind "b" in frame 1.
  for (int frame = 0; frame < 2; ++frame) {
    const lg::Span s(lg::Level::Info, "system", {{"name", frame == 0 ? "a_rather_long_system_name" : "b"}});
    lg::info("frame {}", frame);
  }
  {
    // Held by pointer so that it can close early; plain block variables would close last to first.
    // The third span opens after a slot has become free, yet must be printed behind the second, in
    // order of opening.
    auto first = std::make_unique<lg::Span>(lg::Level::Info, "first");
    const lg::Span second(lg::Level::Info, "second", {{"k", "v"}});
    first.reset(); // closed before the span opened after it
    const lg::Span third(lg::Level::Info, "third");
    lg::info("out of order");
  }
  lg::info("no span");

  std::istringstream lines(read_file(path));
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) {
    got.push_back(l.substr(27));
  }
  const std::vector<std::string> expected = {
      "  INFO system{name=a_rather_long_system_name}: frame 0",
      "  INFO system{name=b}: frame 1",
      "  INFO second{k=v}:third: out of order",
      "  INFO no span",
  };
  EXPECT_EQ(got, expected);
}

TEST_F(LogLayer, EventTimeIsUtcWithMicroseconds) {
  using namespace std::chrono;
  // Small values show the padding: month 3 becomes "03" and 42 microseconds become "000042".
  const sys_time<microseconds> t =
      sys_days{year{2025} / 3 / 7} + hours{14} + minutes{5} + seconds{9} + microseconds{42};
  EXPECT_EQ(format_event_time(t), "2025-03-07T14:05:09.000042Z");
}

TEST_F(LogLayer, SystemsLogThroughThePluginIntoTheFile) {
  // Opens the run's log file, which the next log_layer() call takes over, so this must come before
  // the plugin is added.
  const auto opened = crashlog::init_in({dir_}, "2025-01-01_00-00-00");
  ASSERT_TRUE(opened.has_value());
  std::shared_ptr<lg::Layer> made;
  engine::App app;
  app.add_plugins(engine::LogPlugin{.custom_layer = [&] {
    made = log_layer();
    return made;
  }});
  ASSERT_NE(made, nullptr);
  // Only noted for removal. The plugin has already registered the layer, and add() would register
  // it a second time and double each line.
  added_.push_back(made.get());
  EXPECT_EQ(log_layer(), nullptr); // the file is handed out once
  app.add_systems(engine::Update, engine::system([] { lg::info("[dev] hello"); }, "hello_system"));
  app.update();
  const std::string text = read_file(*opened);
  // The system opens no span itself; the one expected here carries the name it was given in
  // engine::system.
  EXPECT_NE(text.find("  INFO system{name=hello_system}: [dev] hello\n"), std::string::npos) << text;
}

TEST_F(LogLayer, JoinedLayerPassesEverythingToBoth) {
  struct Counter final : lg::Layer {
    int spans = 0, enters = 0, exits = 0, closes = 0, events = 0;
    void on_new_span(const lg::SpanData&) override { ++spans; }
    void on_enter(lg::SpanId) override { ++enters; }
    void on_exit(lg::SpanId) override { ++exits; }
    void on_close(lg::SpanId) override { ++closes; }
    void on_event(const lg::Event&) override { ++events; }
  };
  auto a = std::make_shared<Counter>();
  auto b = std::make_shared<Counter>();
  // Only the joined layer is registered, so a and b can hear of an event through it alone, and a
  // count of 1 means passed on exactly once.
  add(std::make_shared<JoinedLayer>(a, b));
  {
    const lg::Span s(lg::Level::Info, "x");
    lg::info("e");
  }
  // Checked after the block, because exit and close happen when the span is destroyed.
  for (const auto& c : {a, b}) {
    EXPECT_EQ(c->spans, 1);
    EXPECT_EQ(c->enters, 1);
    EXPECT_EQ(c->exits, 1);
    EXPECT_EQ(c->closes, 1);
    EXPECT_EQ(c->events, 1);
  }
}

// The program joins its system-timing layer through `extra`, which is made only when there is a log file to join.
TEST_F(LogLayer, ExtraLayerIsMadeOnlyBesideTheFileAndSeesItsEvents) {
  struct Counter final : lg::Layer {
    int events = 0;
    void on_new_span(const lg::SpanData&) override {}
    void on_enter(lg::SpanId) override {}
    void on_exit(lg::SpanId) override {}
    void on_close(lg::SpanId) override {}
    void on_event(const lg::Event&) override { ++events; }
  };
  // Statics can be used in the maker without a capture. They outlive the test, which is why
  // `extra` is reset at the end.
  static std::shared_ptr<Counter> extra;
  static int made = 0;
  const LayerMaker maker = [] {
    ++made;
    extra = std::make_shared<Counter>();
    return std::shared_ptr<lg::Layer>(extra);
  };
  // This holds alone or after the plugin test, which has already taken the file it opened.
  EXPECT_EQ(log_layer(maker), nullptr); // no log file yet
  EXPECT_EQ(made, 0);

  const auto opened = crashlog::init_in({dir_}, "2025-01-01_00-00-00");
  ASSERT_TRUE(opened.has_value());
  const std::shared_ptr<lg::Layer> layer = log_layer(maker);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(made, 1);
  add(layer);
  lg::info("[dev] to both");
  EXPECT_EQ(extra->events, 1);
  EXPECT_NE(read_file(*opened).find("[dev] to both"), std::string::npos);
  extra.reset();
}

} // namespace
} // namespace velkrin::client
