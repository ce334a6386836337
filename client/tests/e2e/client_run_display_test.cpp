// The real client program under Xvfb: the developer auto-login against the scripted server, checked through the
// server's transcript and the run's log file; the timed screenshot and exit; the profile report's render passes;
// the run script's local server; and the exit codes and reports of a start that cannot go on.
#include "child_process.hpp"
#include "temp_dir.hpp"
#include "test_server/describe.hpp"
#include "test_server/server.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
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

// A guard against a hung program only: every wait below ends on an event long before it.
constexpr auto kHangGuard = 300s;

bool has_display() {
  return std::getenv("DISPLAY") != nullptr;
}

std::uint32_t be32(const std::string& bytes, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

TEST_F(ClientRun, AutoLoginEntersTheWorld) {
  if (!has_display()) {
    GTEST_SKIP() << "needs an X server (the test script runs these under Xvfb)";
  }
  test_server::TestServer server(test_server::game_script());
  ASSERT_TRUE(server.listening()) << server.error();
  const std::string password = "hunter2-e2e";
  const auto before = log_files();
  testing::ChildProcess client(kProgram, {}, dir_, "client.out",
                               {{"VELKRIN_AUTOLOGIN", "alice:" + password},
                                {"VELKRIN_ADDR", server.address()},
                                {"SDL_VIDEODRIVER", std::nullopt}});
  ASSERT_TRUE(client.started());
  // The last step of the auto-login: the character is chosen and the world follows.
  const bool selected = server.wait_for(
      [&](const test_server::Transcript& t) {
        return test_server::count<client_msg::SelectCharacter>(t) > 0 || client.ended();
      },
      kHangGuard);
  const testing::RunResult run = client.stop(SIGTERM, kHangGuard);
  const std::string output = read_file(dir_ / "client.out");
  ASSERT_TRUE(selected) << output;
  EXPECT_TRUE(run.exited) << output; // the window's event loop turns the signal into a normal close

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
  EXPECT_EQ(log.find(password), std::string::npos);
  EXPECT_EQ(output.find(password), std::string::npos);
}

// The screenshot and the exit fall due in the same frame: the exit waits until the file is written, whatever the
// frame rate. A file that cannot be written is reported, and the exit still comes.
TEST_F(ClientRun, TimedExitKeepsTheTimedScreenshot) {
  if (!has_display()) {
    GTEST_SKIP() << "needs an X server (the test script runs these under Xvfb)";
  }
  for (const bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "writable" : "shot.png is a folder");
    fs::remove_all(dir_ / "shot.png");
    if (!writable) {
      fs::create_directory(dir_ / "shot.png");
    }
    const auto before = log_files();
    const RunResult run =
        run_client(dir_, {{"VELKRIN_SCREENSHOT", "1"}, {"VELKRIN_QUIT_AFTER", "1"}, {"SDL_VIDEODRIVER", std::nullopt}},
                   kHangGuard);
    const std::string output = read_file(dir_ / "client.out");
    ASSERT_TRUE(run.exited) << output;
    EXPECT_FALSE(run.signaled) << output;
    EXPECT_EQ(run.code, 0) << output;
    const std::string log = new_log_with(before, "[dev] screenshot -> shot.png");
    ASSERT_FALSE(log.empty()) << output;
    if (!writable) {
      EXPECT_NE(log.find("render: screenshot shot.png failed: cannot write shot.png"), std::string::npos) << log;
      continue;
    }
    // A PNG of the whole window.
    const std::string shot = read_file(dir_ / "shot.png");
    ASSERT_GT(shot.size(), 24U) << log;
    EXPECT_EQ(shot.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(be32(shot, 16), 1920U);
    EXPECT_EQ(be32(shot, 20), 1080U);
  }
}

// Two and a half seconds of frames give one report; its render-pass lines name the passes the frames drew.
TEST_F(ClientRun, ProfileListsRenderPasses) {
  if (!has_display()) {
    GTEST_SKIP() << "needs an X server (the test script runs these under Xvfb)";
  }
  const RunResult run = run_client(
      dir_, {{"VELKRIN_PROFILE", ""}, {"VELKRIN_QUIT_AFTER", "2.5"}, {"SDL_VIDEODRIVER", std::nullopt}}, kHangGuard);
  const std::string output = read_file(dir_ / "client.out");
  ASSERT_EQ(run.exit_code(), 0) << output;
  const std::string profile = read_file(dir_ / "profile.txt");
  std::vector<std::string> passes;
  std::istringstream in(profile);
  for (std::string line; std::getline(in, line);) {
    const auto us = line.find(" us  ");
    if (line.starts_with("[profile]   ") && us != std::string::npos) {
      passes.push_back(line.substr(us + 5));
    }
  }
  ASSERT_FALSE(passes.empty()) << profile;
  EXPECT_LE(passes.size(), 8U) << profile;
  for (const std::string& path : passes) {
    EXPECT_TRUE(path.starts_with("render/") && (path.ends_with("/elapsed_cpu") || path.ends_with("/elapsed_gpu")))
        << path;
  }
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return at;
}

// A port nothing listens on at the moment; 0 when the system gives none.
std::uint16_t free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    return 0;
  }
  sockaddr_in at = loopback(0);
  socklen_t len = sizeof(at);
  const bool named = bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) == 0;
  close(fd);
  return named ? ntohs(at.sin_port) : 0;
}

bool accepts_connections(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in at = loopback(port);
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) == 0;
  close(fd);
  return ok;
}

// The run script's local server: it comes up beside the client, the client logs in and enters its world, and it
// goes when the script ends.
TEST_F(ClientRun, RunScriptStartsAndStopsTheLocalServer) {
  if (!has_display()) {
    GTEST_SKIP() << "needs an X server (the test script runs these under Xvfb)";
  }
  const std::uint16_t port = free_port();
  ASSERT_NE(port, 0) << "no free port";
  const fs::path server_log = fs::path(VELKRIN_BUILD_DIR) / "run" / ("local-server-" + std::to_string(port) + ".log");
  fs::remove(server_log);
  testing::ChildProcess script(VELKRIN_RUN_SCRIPT, {"--local-server"}, dir_, "script.out",
                               {{"VELKRIN_BUILD_DIR", VELKRIN_BUILD_DIR},
                                {"VELKRIN_LOCAL_PORT", std::to_string(port)},
                                {"VELKRIN_AUTOLOGIN", "newcomer:pw"},
                                {"VELKRIN_ADDR", "127.0.0.1:" + std::to_string(port)},
                                {"SDL_VIDEODRIVER", std::nullopt}});
  ASSERT_TRUE(script.started());
  // The server's event lines end with the character chosen, after which the world follows.
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  bool selected = false;
  while (!selected && !script.ended() && std::chrono::steady_clock::now() < deadline) {
    selected = read_file(server_log).find(" SelectCharacter") != std::string::npos;
    std::this_thread::sleep_for(50ms);
  }
  const std::string events = read_file(server_log);
  EXPECT_TRUE(selected) << read_file(dir_ / "script.out") << events;
  EXPECT_TRUE(accepts_connections(port));
  const RunResult run = script.stop(SIGTERM, kHangGuard);
  EXPECT_TRUE(run.exited);
  const std::string output = read_file(dir_ / "script.out");
  EXPECT_NE(output.find("local server: 127.0.0.1:" + std::to_string(port) + " (a scripted stand-in world"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("on the join screen type 127.0.0.1:" + std::to_string(port) + " and press \"Connect\""),
            std::string::npos)
      << "another port than 25000 is reached by the typed address: " << output;
  EXPECT_FALSE(accepts_connections(port)) << "the server ended with the script";
  if (!HasFailure()) {
    fs::remove(server_log);
  }
}

// The whole usage text and nothing of the script: the join screen's own button label, and what another local port
// takes (the typed address, since the button keeps to 25000).
TEST_F(ClientRun, RunScriptHelpSaysHowToReachTheLocalServer) {
  const RunResult run = testing::run_program(VELKRIN_RUN_SCRIPT, {"--help"}, dir_, "help.out", {}, 60s);
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.code, 0);
  const std::string help = read_file(dir_ / "help.out");
  EXPECT_TRUE(help.starts_with("Usage: scripts/run-client.sh [--local-server]\n")) << help;
  for (const char* part : {"\"Local Server\" button connects", "VELKRIN_LOCAL_PORT=<port>",
                           "type 127.0.0.1:<port> into the join screen's address field and press \"Connect\".\n"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part << " in\n" << help;
  }
  EXPECT_TRUE(help.ends_with("press \"Connect\".\n")) << help;
  EXPECT_EQ(help.find("set -e"), std::string::npos) << help;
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
