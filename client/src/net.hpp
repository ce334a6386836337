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
inline constexpr std::size_t kMaxReadPerPoll = std::size_t{8} * 1'048'576;
// A connection attempt with no usable outcome after this long ends with "connection timed out"; so does an open
// connection whose server has not sent its first whole message this long after `connect` (every server greets).
inline constexpr std::chrono::seconds kConnectGiveUp{10};
// A frame begun and not completed for this long ends the connection with "connection timed out": a server sends
// a frame whole within moments, so one stuck half-way is a server that stopped. Between whole frames a server may
// be quiet as long as it likes.
inline constexpr std::chrono::seconds kIncompleteFrameGiveUp{30};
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
  // Completes a running attempt or, when connected, writes pending bytes, reads and decodes. Never waits. The
  // time-outs are measured against `now` (the monotonic clock's, unless a test gives its own).
  void poll();
  void poll(engine::Instant now);
  // False when there is no open stream (the message is dropped); otherwise queues one frame and flushes. A
  // password in the message leaves no copy behind: its frame is wiped once written, and a message handed over
  // whole has its passwords wiped too.
  bool send(const ClientMessage& message);
  bool send(ClientMessage&& message);
  // Writes as much of the outbox as the socket takes now; true while the connection is usable.
  bool flush_outbox();
  // Sends Logout when connected, then closes and forgets the connection; the status and `incoming` stay.
  void disconnect();

  [[nodiscard]] bool connecting() const { return connecting_; }
  [[nodiscard]] bool connected() const { return connected_; }

  std::vector<std::uint8_t> inbox; // read, not yet cut into frames
  // Encoded, not yet written. Every byte that leaves it (written, dropped, or moved when it grows) is zeroed where
  // it lay, so what was sent stays nowhere in memory; its spare capacity holds only zeros.
  std::vector<std::uint8_t> outbox;
  std::vector<ServerMessage> incoming; // decoded, in arrival order, until the dispatcher takes them
  std::optional<std::string> status;   // a connection status for the dispatcher to take
  std::optional<engine::Instant> connect_started;
  // When the first bytes of the frame still incomplete in `inbox` arrived; none while `inbox` is empty.
  std::optional<engine::Instant> frame_started;

private:
  struct Pending;

  void poll_connecting(engine::Instant now);
  void poll_connected(engine::Instant now);
  void close_stream();
  void clear_outbox();

  std::unique_ptr<Pending> pending_connect_;
  std::unique_ptr<os::Socket> stream_;
  bool connecting_ = false;
  bool connected_ = false;
  bool heard_ = false; // a whole message has come on this connection
};

// Calls `poll`; runs every frame in every state, chained before the dispatcher.
void net_poll_system(engine::ResMut<NetClient> net);

} // namespace velkrin::client
