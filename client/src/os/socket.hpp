// TCP sockets for the server connection: resolving "host:port", connecting with a time-out, non-blocking mode,
// no-delay and non-blocking writes. The only socket calls of the client live behind this header.
#pragma once

#include "base/result.hpp"
#include "proto/fd_stream.hpp"
#include "proto/io_error.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin::client::os {

// An open socket, closed when the value goes.
class Socket {
public:
#if defined(_WIN32)
  static constexpr NativeSocket kNone = ~NativeSocket{0};
#else
  static constexpr NativeSocket kNone = -1;
#endif

  Socket() = default;
  explicit Socket(NativeSocket handle) : handle_(handle) {}
  ~Socket() {
    close();
  }
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  [[nodiscard]] bool valid() const;
  [[nodiscard]] NativeSocket native() const {
    return handle_;
  }
  void close();

  // False when the mode could not be set.
  bool set_nonblocking();
  bool set_nodelay();

private:
  NativeSocket handle_ = kNone;
};

// A resolved socket address (IPv4 or IPv6).
class SocketAddress {
public:
  SocketAddress();
  ~SocketAddress();
  SocketAddress(const SocketAddress& other);
  SocketAddress& operator=(const SocketAddress& other);

  // A numeric address with a port; nothing when the text is not an IP address.
  static std::optional<SocketAddress> parse_ip(std::string_view ip, std::uint16_t port);

private:
  friend std::vector<SocketAddress> resolved_from(const void* list);
  friend base::Result<Socket, IoError> connect_timeout(const SocketAddress& address, std::chrono::milliseconds timeout);
  struct Storage;
  std::unique_ptr<Storage> storage_;
};

// Resolves "host:port" (the host a name, an IPv4 address or a bracketed IPv6 address) with the system resolver,
// in the resolver's order. Errors carry the resolver's own text.
base::Result<std::vector<SocketAddress>, IoError> resolve(std::string_view address);

// Connects within the time-out; the socket comes back in blocking mode.
base::Result<Socket, IoError> connect_timeout(const SocketAddress& address, std::chrono::milliseconds timeout);

// Tries at most `max_tries` of the addresses in order; the first success, else the last failure ("no addresses
// resolved" when none was tried).
base::Result<Socket, IoError> connect_first(std::span<const SocketAddress> addresses, std::size_t max_tries,
                                            std::chrono::milliseconds timeout);

enum class WriteStatus { Wrote, WouldBlock, Interrupted, Failed };

struct WriteResult {
  WriteStatus status = WriteStatus::Failed;
  std::size_t bytes = 0; // with Wrote; 0 means the socket took nothing
  IoError error;         // with Failed
};

// One non-blocking write; never raises a broken-pipe signal.
WriteResult write_some(const Socket& socket, std::span<const std::uint8_t> bytes);

} // namespace velkrin::client::os
