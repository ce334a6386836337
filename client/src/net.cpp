#include "net.hpp"

#include "os/socket.hpp"
#include "panic.hpp"
#include "proto/frame.hpp"
#include "proto/wipe.hpp"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

namespace velkrin::client {
namespace {

using ConnectResult = base::Result<os::Socket, IoError>;

// The one-shot channel between a connect worker and the NetClient that started it.
struct ConnectSlot {
  std::mutex mutex;
  std::optional<ConnectResult> value;
  bool sender_done = false;   // a value was sent, or the worker ended without sending one
  bool receiver_gone = false; // a newer connect, a disconnect or a time-out dropped the receiving end
};

// The worker's end. A worker that ends without sending leaves the channel closed and empty.
class ConnectSender {
public:
  explicit ConnectSender(std::shared_ptr<ConnectSlot> slot) : slot_(std::move(slot)) {}
  ~ConnectSender() {
    if (slot_) {
      const std::lock_guard lock(slot_->mutex);
      slot_->sender_done = true;
    }
  }
  ConnectSender(ConnectSender&&) noexcept = default;
  ConnectSender& operator=(ConnectSender&&) noexcept = default;
  ConnectSender(const ConnectSender&) = delete;
  ConnectSender& operator=(const ConnectSender&) = delete;

  // False when the receiving end is gone; the result (and a stream in it) is then dropped here.
  bool send(ConnectResult result) {
    std::optional<ConnectResult> dropped;
    const std::lock_guard lock(slot_->mutex);
    slot_->sender_done = true;
    if (slot_->receiver_gone) {
      dropped.emplace(std::move(result)); // closed when this function returns, after the lock is released
      return false;
    }
    slot_->value.emplace(std::move(result));
    return true;
  }

private:
  std::shared_ptr<ConnectSlot> slot_;
};

void connect_worker(ConnectSender sender, const std::string& address) {
  base::Result<std::vector<os::SocketAddress>, IoError> addresses = os::resolve(address);
  if (!addresses) {
    sender.send(addresses.error());
    return;
  }
  sender.send(os::connect_first(*addresses, kMaxAddressesTried, kAddressConnectTimeout));
}

std::string debug_form(const IoError& e) {
  return fmt::format("IoError {{ kind: {}, code: {}, text: {:?} }}", to_string(e.kind), e.os_code, e.text);
}

std::string debug_form(const base::Result<bool, IoError>& r) {
  if (r) {
    return *r ? "Ok(true)" : "Ok(false)";
  }
  return "Err(" + debug_form(r.error()) + ")";
}

enum class Outcome { None, Value, Died };

template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

// Which messages carry a password.
bool carries_secret(const ClientMessage& message) {
  return std::holds_alternative<client_msg::Login>(message) ||
         std::holds_alternative<client_msg::CreateAccount>(message) ||
         std::holds_alternative<client_msg::ChangePassword>(message) ||
         std::holds_alternative<client_msg::AdminCreateAccount>(message);
}

void wipe_secrets(ClientMessage& message) {
  std::visit(Overloaded{
                 [](client_msg::Login& m) { wipe(m.password); },
                 [](client_msg::CreateAccount& m) { wipe(m.password); },
                 [](client_msg::ChangePassword& m) {
                   wipe(m.old_password);
                   wipe(m.new_password);
                 },
                 [](client_msg::AdminCreateAccount& m) { wipe(m.password); },
                 [](auto&) {},
             },
             message);
}

// Appends to the outbox without leaving a copy of its bytes in memory it gives up when it grows.
void append_outbox(std::vector<std::uint8_t>& outbox, std::span<const std::uint8_t> bytes) {
  if (outbox.capacity() - outbox.size() < bytes.size()) {
    std::vector<std::uint8_t> grown;
    grown.reserve(std::max(outbox.size() + bytes.size(), 2 * outbox.capacity()));
    grown.assign(outbox.begin(), outbox.end());
    wipe_bytes(outbox.data(), outbox.size());
    outbox.swap(grown);
  }
  outbox.insert(outbox.end(), bytes.begin(), bytes.end());
}

} // namespace

// The receiving end of the running attempt's channel, behind a mutex so any engine thread may poll it.
struct NetClient::Pending {
  explicit Pending(std::shared_ptr<ConnectSlot> s) : slot(std::move(s)) {}
  ~Pending() {
    const std::lock_guard lock(slot->mutex);
    slot->receiver_gone = true;
  }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  // Takes the value without waiting.
  Outcome try_recv(std::optional<ConnectResult>& out) {
    const std::lock_guard guard(mutex);
    const std::lock_guard lock(slot->mutex);
    if (slot->value) {
      out.emplace(std::move(*slot->value));
      slot->value.reset();
      return Outcome::Value;
    }
    return slot->sender_done ? Outcome::Died : Outcome::None;
  }

  std::mutex mutex;
  std::shared_ptr<ConnectSlot> slot;
};

NetClient::NetClient() = default;
NetClient::~NetClient() = default;
NetClient::NetClient(NetClient&&) noexcept = default;
NetClient& NetClient::operator=(NetClient&&) noexcept = default;

void NetClient::connect(std::string_view address) {
  status.reset();
  disconnect();

  connecting_ = true;
  connect_started = engine::now();
  auto slot = std::make_shared<ConnectSlot>();
  pending_connect_ = std::make_unique<Pending>(slot);
  try {
    std::thread(connect_worker, ConnectSender(std::move(slot)), std::string(address)).detach();
  } catch (const std::system_error&) {
    panic("failed to spawn thread");
  }
}

void NetClient::poll() {
  poll(engine::now());
}

void NetClient::poll(engine::Instant now) {
  if (connecting_) {
    poll_connecting(now);
  } else if (connected_) {
    poll_connected(now);
  }
}

void NetClient::poll_connecting(engine::Instant now) {
  std::optional<ConnectResult> outcome;
  if (!pending_connect_) {
    outcome.emplace(IoError{IoErrorKind::Other, "connect lost", 0});
  } else if (pending_connect_->try_recv(outcome) == Outcome::Died) {
    outcome.emplace(IoError{IoErrorKind::Other, "connect worker died", 0});
  }

  if (connect_started && now - *connect_started > kConnectGiveUp) {
    connecting_ = false;
    pending_connect_.reset();
    status = "connection timed out";
    return; // a stream that came too late closes with `outcome`
  }
  if (!outcome) {
    return;
  }
  connecting_ = false;
  pending_connect_.reset();
  if (!*outcome) {
    status = outcome->error().text;
    return;
  }
  auto socket = std::make_unique<os::Socket>(std::move(**outcome));
  if (!socket->set_nonblocking()) {
    status = "socket setup failed";
    return;
  }
  socket->set_nodelay(); // a failure only costs latency
  close_stream();
  stream_ = std::move(socket);
  connected_ = true;
}

void NetClient::poll_connected(engine::Instant now) {
  if (!flush_outbox()) {
    close_stream();
    connected_ = false;
    status = "Connection lost";
    std::fputs("[net] poll: flush_outbox failed -> Connection lost\n", stderr);
    return;
  }
  FdStream reader(stream_->native());
  FramesRead<ServerMessage> read = read_frames<ServerMessage>(reader, inbox, kMaxReadPerPoll);
  if (read.end == ReadEnd::BadFrame) {
    close_stream();
    connected_ = false;
    status = "Protocol error: " + read.error.text;
    return;
  }
  // Frames that arrived before a close still count: a refusal's reason is often the last thing a server sends.
  const bool completed = !read.messages.empty();
  heard_ = heard_ || completed;
  for (ServerMessage& m : read.messages) {
    incoming.push_back(std::move(m));
  }
  if (read.end == ReadEnd::Closed || read.end == ReadEnd::Failed) {
    const base::Result<bool, IoError> outcome =
        read.end == ReadEnd::Closed ? base::Result<bool, IoError>(false) : base::Result<bool, IoError>(read.error);
    std::fputs(fmt::format("[net] poll: read_into -> {} -> Connection lost\n", debug_form(outcome)).c_str(), stderr);
    close_stream();
    connected_ = false;
    status = "Connection lost";
    return;
  }
  // What is left in the inbox is one frame begun; one that follows a completed frame began in this read.
  if (inbox.empty()) {
    frame_started.reset();
  } else if (completed || !frame_started) {
    frame_started = now;
  }
  const bool unheard = !heard_ && connect_started && now - *connect_started > kConnectGiveUp;
  const bool stuck = frame_started && now - *frame_started > kIncompleteFrameGiveUp;
  if (unheard || stuck) {
    close_stream();
    connected_ = false;
    status = "connection timed out";
  }
}

bool NetClient::send(const ClientMessage& message) {
  if (!stream_) {
    return false;
  }
  if (!carries_secret(message)) {
    append_outbox(outbox, encode(message));
    return flush_outbox();
  }
  std::vector<std::uint8_t> frame = encode_secret(message);
  append_outbox(outbox, frame);
  wipe_bytes(frame.data(), frame.size());
  return flush_outbox();
}

bool NetClient::send(ClientMessage&& message) {
  const bool sent = send(std::as_const(message));
  wipe_secrets(message);
  return sent;
}

bool NetClient::flush_outbox() {
  if (!stream_) {
    return false;
  }
  while (!outbox.empty()) {
    const os::WriteResult w = os::write_some(*stream_, outbox);
    switch (w.status) {
    case os::WriteStatus::Wrote: {
      if (w.bytes == 0) {
        return false;
      }
      const std::size_t before = outbox.size();
      outbox.erase(outbox.begin(), outbox.begin() + static_cast<std::ptrdiff_t>(w.bytes));
      wipe_bytes(outbox.data() + outbox.size(), before - outbox.size()); // the stale tail the rest moved out of
      break;
    }
    case os::WriteStatus::WouldBlock:
      return outbox.size() <= kMaxPendingSend;
    case os::WriteStatus::Interrupted:
      break;
    case os::WriteStatus::Failed:
      std::fputs(fmt::format("[net] flush_outbox write error: {}\n", debug_form(w.error)).c_str(), stderr);
      return false;
    }
  }
  return true;
}

void NetClient::disconnect() {
  if (connected_) {
    send(client_msg::Logout{});
  }
  close_stream();
  connecting_ = false;
  connected_ = false;
  heard_ = false;
  pending_connect_.reset();
  connect_started.reset();
  frame_started.reset();
  inbox.clear();
}

void NetClient::close_stream() {
  stream_.reset();
  clear_outbox(); // nothing in it can be sent any more, and it may hold a password
}

void NetClient::clear_outbox() {
  wipe_bytes(outbox.data(), outbox.size());
  outbox.clear();
}

void net_poll_system(engine::ResMut<NetClient> net) {
  net->poll();
}

} // namespace velkrin::client
