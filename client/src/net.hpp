// The client's one connection to the game server, held as a resource for the whole process. Connecting runs on a
// short-lived worker thread so the frame loop never blocks; `net_poll_system` completes the attempt, writes what
// is queued, reads and decodes once per frame; every failure becomes a status text for the dispatcher. There is no
// automatic reconnection.
//
//   net.connect("127.0.0.1:25000");        // a screen or the auto-login
//   net.send(client_msg::Chat{"hello"});   // false (dropped) while not connected
#pragma once

#include "engine/app/app.hpp"
#include "engine/time/time.hpp"
#include "proto/client_message.hpp"
#include "proto/server_message.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin::client {

namespace os {
class Socket;
}

// Unwritten bytes that may queue for sending; past this the connection counts as lost.
inline constexpr std::size_t kMaxPendingSend = 1'048'576;
// Bytes one poll reads at most; the rest waits in the socket for the next poll. Well above what a crowded world
// sends between two slow frames, yet a peer that never pauses cannot hold the frame.
inline constexpr std::size_t kMaxReadPerPoll = 8 * 1'048'576;
// A connection attempt with no usable outcome after this long ends with "connection timed out".
inline constexpr std::chrono::seconds kConnectGiveUp{10};
// Per-address connect time-out on the worker, and how many resolved addresses it tries.
inline constexpr std::chrono::seconds kAddressConnectTimeout{4};
inline constexpr std::size_t kMaxAddressesTried = 4;

class NetClient {
public:
  NetClient();
  ~NetClient();
  NetClient(NetClient&&) noexcept;
  NetClient& operator=(NetClient&&) noexcept;
  NetClient(const NetClient&) = delete;
  NetClient& operator=(const NetClient&) = delete;

  // Starts a new attempt to reach "host:port", abandoning any previous connection (a connected one is sent
  // Logout first).
  void connect(std::string_view address);
  // Completes a running attempt or, when connected, writes pending bytes, reads and decodes. Never waits.
  void poll();
  // False when there is no open stream (the message is dropped); otherwise queues one frame and flushes.
  bool send(const ClientMessage& message);
  // Writes as much of the outbox as the socket takes now; true while the connection is usable.
  bool flush_outbox();
  // Sends Logout when connected, then closes and forgets the connection; the status and `incoming` stay.
  void disconnect();

  [[nodiscard]] bool connecting() const { return connecting_; }
  [[nodiscard]] bool connected() const { return connected_; }

  std::vector<std::uint8_t> inbox;     // read, not yet cut into frames
  std::vector<std::uint8_t> outbox;    // encoded, not yet written
  std::vector<ServerMessage> incoming; // decoded, in arrival order, until the dispatcher takes them
  std::optional<std::string> status;   // a connection status for the dispatcher to take
  std::optional<engine::Instant> connect_started;

private:
  struct Pending;

  void poll_connecting();
  void poll_connected();
  void close_stream();

  std::unique_ptr<Pending> pending_connect_;
  std::unique_ptr<os::Socket> stream_;
  bool connecting_ = false;
  bool connected_ = false;
};

// Calls `poll`; runs every frame in every state, chained before the dispatcher.
void net_poll_system(engine::ResMut<NetClient> net);

} // namespace velkrin::client
