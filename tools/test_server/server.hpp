// A scripted game server for tests and manual runs: it listens on 127.0.0.1, decodes the client's frames with the
// shared codec, keeps a transcript of what happened, and answers from a Script (test_server/script.hpp). It runs
// on a thread of its own, so a test embeds it and talks to it over real loopback TCP:
//
//   TestServer server(game_script());                      // port 0: any free port
//   client.connect(server.address());                      // "127.0.0.1:<port>"
//   server.wait_for([](const Transcript& t) { return count<client_msg::Login>(t) == 1; });
//   server.push({send(server_msg::Chat{"[SERVER]", "hello", 0, false})});  // unprompted, to every connection
//
// The program velkrin_test_server wraps it for manual runs (see main.cpp).
#pragma once

#include "test_server/script.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace velkrin::test_server {

struct Connected {
  std::size_t connection = 0;
};
struct Received {
  std::size_t connection = 0;
  ClientMessage message;
};
// Bytes from the client that did not decode (the codec's error text); the server closes that connection.
struct BadInput {
  std::size_t connection = 0;
  std::string error;
};
// The connection ended, closed by either side.
struct Disconnected {
  std::size_t connection = 0;
};

using Event = std::variant<Connected, Received, BadInput, Disconnected>;
using Transcript = std::vector<Event>;

// The received client messages of the transcript, in order.
std::vector<ClientMessage> messages(const Transcript& transcript);

template <class M> std::size_t count(const Transcript& transcript) {
  std::size_t n = 0;
  for (const auto& e : transcript) {
    if (const auto* r = std::get_if<Received>(&e); r != nullptr && std::holds_alternative<M>(r->message)) {
      ++n;
    }
  }
  return n;
}

struct ServerConfig {
  std::uint16_t port = 0;                     // 0: any free port
  std::function<void(const Event&)> observer; // called on the server's thread for every event
};

class TestServer {
public:
  explicit TestServer(Script script, ServerConfig config = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // False when the port could not be bound; `error` then says why and nothing runs.
  [[nodiscard]] bool listening() const;
  [[nodiscard]] const std::string& error() const;
  [[nodiscard]] std::uint16_t port() const;
  [[nodiscard]] std::string address() const; // "127.0.0.1:<port>"

  [[nodiscard]] Transcript transcript() const;

  // Waits until the predicate holds for the transcript or the time-out passes; returns whether it held.
  bool wait_for(const std::function<bool(const Transcript&)>& predicate,
                std::chrono::milliseconds timeout = std::chrono::seconds(120)) const;

  // Waits until the server has handed at least `bytes` to its sockets (all connections, since the start): they
  // then wait in the kernel for the peer, whether or not it reads. Returns whether that happened in time.
  [[nodiscard]] bool wait_written(std::size_t bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // Runs the actions on every open connection, from the server's thread.
  void push(Actions actions);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velkrin::test_server
