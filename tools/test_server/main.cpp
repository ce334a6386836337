// velkrin_test_server: the scripted test server as a program, for running the client against by hand.
//
//   velkrin_test_server [--port N] [--mode NAME] [--account NAME:PASSWORD[:admin]]... [--closed] [--crowd SCALE]
//
// Modes: "game" (the default: accounts, characters, a world snapshot, chat echo), "wrong-version",
// "close-mid-frame", "over-cap", "garbage", "never-accept", "silent", "stop-mid-frame", "refuse-then-close".
// --account adds an account to the game, --closed refuses new accounts, --crowd puts SCALE times 100 players,
// 300 mobs, 6 houses and 30 corpses around the spawn. Prints "listening 127.0.0.1:<port>", then one line per
// event; runs until interrupted.
#include "test_server/describe.hpp"
#include "test_server/server.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace {

std::atomic<bool> g_stop{false};

void on_signal(int /*sig*/) {
  g_stop = true;
}

int usage() {
  std::fputs("usage: velkrin_test_server [--port N] [--mode NAME] [--account NAME:PASSWORD[:admin]]... [--closed] "
             "[--crowd SCALE]\n",
             stderr);
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  using namespace velkrin::test_server;
  std::uint16_t port = 0;
  std::string mode = "game";
  FakeGame game;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      const long value = std::strtol(argv[++i], nullptr, 10);
      if (value < 0 || value > 65535) {
        return usage();
      }
      port = static_cast<std::uint16_t>(value);
    } else if (arg == "--mode" && has_value) {
      mode = argv[++i];
    } else if (arg == "--account" && has_value) {
      const std::string_view entry = argv[++i];
      const auto colon = entry.find(':');
      if (colon == std::string_view::npos || colon == 0) {
        return usage();
      }
      std::string_view password = entry.substr(colon + 1);
      bool admin = false;
      if (password.ends_with(":admin")) {
        password.remove_suffix(6);
        admin = true;
      }
      game.accounts[std::string(entry.substr(0, colon))] = FakeAccount{std::string(password), admin, {}};
    } else if (arg == "--crowd" && has_value) {
      const long scale = std::strtol(argv[++i], nullptr, 10);
      if (scale < 0 || scale > 64) {
        return usage();
      }
      game.crowd = crowd_at_scale(static_cast<std::uint32_t>(scale));
    } else if (arg == "--closed") {
      game.account_creation_open = false;
    } else {
      return usage();
    }
  }

  Script script;
  if (mode == "game") {
    script = game_script(std::move(game));
  } else if (const auto m = misbehaviour_from_name(mode)) {
    script = misbehaving(*m);
  } else {
    return usage();
  }

  ServerConfig config;
  config.port = port;
  config.observer = [](const Event& event) {
    std::printf("%s\n", describe(event).c_str());
    std::fflush(stdout);
  };
  TestServer server(std::move(script), std::move(config));
  if (!server.listening()) {
    std::fprintf(stderr, "cannot listen: %s\n", server.error().c_str());
    return 1;
  }
  std::printf("listening %s\n", server.address().c_str());
  std::fflush(stdout);

  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}
