// The real client program: the developer auto-login against the scripted server under Xvfb with a timed
// screenshot and exit, checked through the server's transcript, the run's log file and "shot.png"; and the exit
// codes and reports of a start that cannot go on.
#include "child_process.hpp"
#include "temp_dir.hpp"
#include "test_server/describe.hpp"
#include "test_server/server.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velkrin::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kProgram = VELKRIN_CLIENT_PROGRAM;

using testing::read_file;
using testing::RunResult;

// Runs the client in `dir` with the environment changed by `set`; its output goes to "client.out".
RunResult run_client(const fs::path& dir, const std::map<std::string, std::optional<std::string>>& set,
                     std::chrono::seconds timeout) {
  return testing::run_program(kProgram, {}, dir, "client.out", set, timeout);
}

fs::path logs_folder() {
  return kProgram.parent_path() / "logs";
}

std::set<fs::path> log_files() {
  std::set<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(logs_folder(), ec)) {
    out.insert(entry.path());
  }
  return out;
}

// The text of the log files that appeared since `before` and hold `marker` (runs share the program's "logs").
std::string new_log_with(const std::set<fs::path>& before, const std::string& marker) {
  for (const fs::path& path : log_files()) {
    if (before.contains(path)) {
      continue;
    }
    std::string text = read_file(path);
    if (text.find(marker) != std::string::npos) {
      return text;
    }
  }
  return {};
}

class ClientRun : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = testing::temp_dir("clientrun");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
#ifdef VELKRIN_STANDIN_ASSETS
    fs::create_directory_symlink(VELKRIN_STANDIN_ASSETS, dir_ / "assets");
#endif
  }
  void TearDown() override {
    if (!HasFailure()) {
      fs::remove_all(dir_);
    }
  }
  fs::path dir_;
};

TEST_F(ClientRun, AutoLoginScreenshotAndTimedExit) {
  if (std::getenv("DISPLAY") == nullptr) {
    GTEST_SKIP() << "needs an X server (the test script runs these under Xvfb)";
  }
  test_server::TestServer server(test_server::game_script());
  ASSERT_TRUE(server.listening()) << server.error();
  const std::string password = "hunter2-e2e";
  const auto before = log_files();
  const RunResult run = run_client(dir_,
                                   {{"VELKRIN_AUTOLOGIN", "alice:" + password},
                                    {"VELKRIN_ADDR", server.address()},
                                    {"VELKRIN_SCREENSHOT", "3"},
                                    {"VELKRIN_QUIT_AFTER", "8"},
                                    {"SDL_VIDEODRIVER", std::nullopt}},
                                   60s);
  const std::string output = read_file(dir_ / "client.out");
  ASSERT_TRUE(run.exited) << output;
  EXPECT_FALSE(run.signaled) << output;
  EXPECT_EQ(run.code, 0) << output;

  // The server may still be reading the last frames when the program has ended.
  ASSERT_TRUE(server.wait_for([](const test_server::Transcript& t) {
    return !t.empty() && std::holds_alternative<test_server::Disconnected>(t.back());
  }));
  std::vector<std::string> received;
  bool list_on_entry = false; // entering the character list asks for the roster once
  for (const auto& m : test_server::messages(server.transcript())) {
    if (!list_on_entry && std::holds_alternative<client_msg::ListCharacters>(m)) {
      list_on_entry = true;
      continue;
    }
    received.emplace_back(test_server::message_name(m));
  }
  const std::vector<std::string> expected = {"CreateAccount", "Login", "CreateCharacter", "ListCharacters",
                                             "SelectCharacter"};
  EXPECT_EQ(received, expected) << output;

  const std::string log = new_log_with(before, "[dev] auto-connecting to " + server.address());
  ASSERT_FALSE(log.empty()) << output;
  EXPECT_TRUE(log.starts_with("VelkrinGame client build C155S62 starting\nexe_dir: ")) << log;
  EXPECT_NE(log.find("\nasset_dir: assets\n"), std::string::npos) << log;
  EXPECT_NE(log.find("INFO system{name=velkrin::client::screenshot_system}: [dev] screenshot -> shot.png"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(password), std::string::npos);
  EXPECT_EQ(output.find(password), std::string::npos);

  // A PNG of the whole window.
  const std::string shot = read_file(dir_ / "shot.png");
  ASSERT_GT(shot.size(), 24U);
  EXPECT_EQ(shot.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto be32 = [&](std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(shot[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(shot[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(shot[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(shot[at + 3]));
  };
  EXPECT_EQ(be32(16), 1920U);
  EXPECT_EQ(be32(20), 1080U);
}

TEST_F(ClientRun, NoDisplayExitsWithAnError) {
  const RunResult run = run_client(
      dir_, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}}, 60s);
  ASSERT_TRUE(run.exited);
  EXPECT_FALSE(run.signaled);
  EXPECT_NE(run.code, 0);
  EXPECT_NE(read_file(dir_ / "client.out").find("could not start"), std::string::npos);
}

TEST_F(ClientRun, CrashTestWritesThePanicReport) {
  const auto before = log_files();
  const RunResult run = run_client(dir_, {{"VELKRIN_CRASH_TEST", ""}}, 60s);
  ASSERT_TRUE(run.exited);
  EXPECT_TRUE(run.signaled); // the report's default handler ends in abort
  EXPECT_EQ(run.code, SIGABRT);
  const std::string output = read_file(dir_ / "client.out");
  EXPECT_NE(output.find("crash test"), std::string::npos) << output;
  const std::string log = new_log_with(before, "\ncrash test\n===== BACKTRACE =====\n");
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log.starts_with("\n===== PANIC =====\npanicked at ")) << log;
  EXPECT_NE(log.find("velkrin::client::run_client()"), std::string::npos) << log; // names, thanks to exported symbols
}

} // namespace
} // namespace velkrin::client
