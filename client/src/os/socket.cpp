/*
 * Turns "host:port" text into addresses, connects to them in order and writes bytes to the
 * connection. The addresses from resolve go to connect_first, which hands them to connect_timeout
 * one at a time and returns the first Socket that connects. Small helpers at the top hide how
 * Winsock and POSIX differ in their error codes. A code must be read straight after the failing
 * call, since a later call may overwrite it.
 */
#include "os/socket.hpp"

#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace velkrin::client::os {
namespace {

#if defined(_WIN32)
using RawSocket = SOCKET;
#else
using RawSocket = int;
#endif
RawSocket raw(NativeSocket s) {
  return static_cast<RawSocket>(s);
}

#if defined(_WIN32)
int last_error() {
  return ::WSAGetLastError();
}
bool would_block(int code) {
  return code == WSAEWOULDBLOCK;
}
bool interrupted(int code) {
  return code == WSAEINTR;
}
bool in_progress(int code) {
  return code == WSAEWOULDBLOCK || code == WSAEINPROGRESS;
}
constexpr int kTimedOut = WSAETIMEDOUT;

// The local static runs WSAStartup once per process, even when several threads arrive together.
// Its result is dropped; if it failed, the socket calls that follow report the error.
void ensure_winsock() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
#else
int last_error() {
  return errno;
}
bool would_block(int code) {
  return code == EAGAIN || code == EWOULDBLOCK;
}
bool interrupted(int code) {
  return code == EINTR;
}
bool in_progress(int code) {
  return code == EINPROGRESS;
}
constexpr int kTimedOut = ETIMEDOUT;
void ensure_winsock() {}
#endif

IoError os_error(int code) {
  return socket_error(code);
}

IoError plain_error(std::string text) {
  return IoError{IoErrorKind::Other, std::move(text), 0};
}

} // namespace

// Defined here so that the header needs no system socket headers. sockaddr_storage has room for
// either family, and len keeps the real size, which connect needs.
struct SocketAddress::Storage {
  sockaddr_storage addr{};
  socklen_t len = 0;
};

SocketAddress::SocketAddress() : storage_(std::make_unique<Storage>()) {}
SocketAddress::~SocketAddress() = default;
// Copies are deep. No move operations are declared, so std::move on an address copies too, and
// storage_ is never null.
SocketAddress::SocketAddress(const SocketAddress& other) : storage_(std::make_unique<Storage>(*other.storage_)) {}
SocketAddress& SocketAddress::operator=(const SocketAddress& other) {
  if (this != &other) {
    *storage_ = *other.storage_;
  }
  return *this;
}

std::optional<SocketAddress> SocketAddress::parse_ip(std::string_view ip, std::uint16_t port) {
  ensure_winsock();
  const std::string text(ip);
  SocketAddress out;
  sockaddr_in v4{};
  // inet_pton returns 1 only for a well-formed address, so a host name falls through both
  // attempts. htons puts the port in network byte order: 80 is stored as the bytes 0x00 0x50.
  if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    std::memcpy(&out.storage_->addr, &v4, sizeof v4);
    out.storage_->len = sizeof v4;
    return out;
  }
  sockaddr_in6 v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    std::memcpy(&out.storage_->addr, &v6, sizeof v6);
    out.storage_->len = sizeof v6;
    return out;
  }
  return std::nullopt;
}

// `list` is an addrinfo chain, passed as void* so that the header need not name the type. Other
// address families are skipped, the order is kept, and the caller still has to free the list.
std::vector<SocketAddress> resolved_from(const void* list) {
  std::vector<SocketAddress> out;
  for (const auto* ai = static_cast<const addrinfo*>(list); ai != nullptr; ai = ai->ai_next) {
    if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) || ai->ai_addrlen > sizeof(sockaddr_storage)) {
      continue;
    }
    SocketAddress a;
    std::memcpy(&a.storage_->addr, ai->ai_addr, ai->ai_addrlen);
    a.storage_->len = static_cast<socklen_t>(ai->ai_addrlen);
    out.push_back(std::move(a));
  }
  return out;
}

Socket::Socket(Socket&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

bool Socket::valid() const {
  return handle_ != kNone;
}

void Socket::close() {
  if (handle_ == kNone) {
    return;
  }
#if defined(_WIN32)
  ::closesocket(raw(handle_));
#else
  ::close(handle_);
#endif
  handle_ = kNone;
}

bool Socket::set_nonblocking() {
#if defined(_WIN32)
  u_long on = 1;
  return ::ioctlsocket(raw(handle_), FIONBIO, &on) == 0;
#else
  // F_SETFL replaces the whole set of flags, so the current ones are read first and one bit is
  // added.
  const int flags = ::fcntl(handle_, F_GETFL);
  return flags >= 0 && ::fcntl(handle_, F_SETFL, flags | O_NONBLOCK) == 0;
#endif
}

bool Socket::set_nodelay() {
  int on = 1;
  return ::setsockopt(raw(handle_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

base::Result<std::vector<SocketAddress>, IoError> resolve(std::string_view address) {
  ensure_winsock();
  // The last colon splits the text, so "[::1]:25" gives the host "[::1]" and the port "25"; the
  // brackets come off below.
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    return plain_error("invalid socket address");
  }
  std::string_view host = address.substr(0, colon);
  const std::string_view port_text = address.substr(colon + 1);
  std::uint16_t port = 0;
  // The whole text must be used up: "80x" fails the end check, and "70000" does not fit in 16
  // bits.
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc{} || end != port_text.data() + port_text.size() || port_text.empty()) {
    return plain_error("invalid port value");
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (auto ip = SocketAddress::parse_ip(host, port)) {
    return std::vector<SocketAddress>{*ip};
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string host_text(host);
  const std::string port_string(port_text);
  const int rc = ::getaddrinfo(host_text.c_str(), port_string.c_str(), &hints, &list);
  if (rc != 0) {
#if defined(_WIN32)
    return plain_error(std::system_category().message(rc));
#else
    return plain_error(rc == EAI_SYSTEM ? std::system_category().message(errno) : ::gai_strerror(rc));
#endif
  }
  std::vector<SocketAddress> out = resolved_from(list);
  ::freeaddrinfo(list);
  return out;
}

// A blocking connect has no time limit of its own, so the connect is started in non-blocking mode
// and then polled. On an early return `socket` closes itself.
base::Result<Socket, IoError> connect_timeout(const SocketAddress& address, std::chrono::milliseconds timeout) {
  ensure_winsock();
  const auto& storage = *address.storage_;
  Socket socket(static_cast<NativeSocket>(::socket(storage.addr.ss_family, SOCK_STREAM, 0)));
  if (!socket.valid()) {
    return os_error(last_error());
  }
#if !defined(_WIN32)
  ::fcntl(socket.native(), F_SETFD, FD_CLOEXEC);
#endif
  if (!socket.set_nonblocking()) {
    return os_error(last_error());
  }
  const auto* sa = reinterpret_cast<const sockaddr*>(&storage.addr);
  if (::connect(raw(socket.native()), sa, storage.len) != 0) {
    const int code = last_error();
    if (!in_progress(code)) {
      return os_error(code);
    }
    // A fixed deadline keeps interruptions from stretching the wait: with 5000 ms and a signal
    // after 2000, the next poll gets about 3000. When poll runs out, the loop comes round and
    // reports the time-out.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return IoError{IoErrorKind::TimedOut, std::system_category().message(kTimedOut), kTimedOut};
      }
#if defined(_WIN32)
      WSAPOLLFD p{raw(socket.native()), POLLOUT, 0};
      const int n = ::WSAPoll(&p, 1, static_cast<INT>(left.count()));
#else
      pollfd p{socket.native(), POLLOUT, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left.count()));
#endif
      if (n > 0) {
        break;
      }
      if (n < 0 && !interrupted(last_error())) {
        return os_error(last_error());
      }
    }
    // A ready socket only means that the attempt has ended; SO_ERROR tells how, and a refused
    // connection shows up here.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(raw(socket.native()), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) {
      return os_error(last_error());
    }
    if (err != 0) {
      return os_error(err);
    }
  }
#if defined(_WIN32)
  u_long off = 0;
  ::ioctlsocket(raw(socket.native()), FIONBIO, &off);
#else
  const int flags = ::fcntl(socket.native(), F_GETFL);
  ::fcntl(socket.native(), F_SETFL, flags & ~O_NONBLOCK);
#endif
  return socket;
}

base::Result<Socket, IoError> connect_first(std::span<const SocketAddress> addresses, std::size_t max_tries,
                                            std::chrono::milliseconds timeout) {
  IoError last = plain_error("no addresses resolved");
  std::size_t tried = 0;
  for (const SocketAddress& address : addresses) {
    // With max_tries 2, `tried` is 0 and 1 for the first two addresses, and 2 stops the third.
    // Each attempt gets the full time-out, so the total wait can reach twice that.
    if (tried++ == max_tries) {
      break;
    }
    base::Result<Socket, IoError> result = connect_timeout(address, timeout);
    if (result) {
      return result;
    }
    last = result.error();
  }
  return last;
}

// The socket must have been set non-blocking for WouldBlock to be reported; connect_timeout
// returns it in blocking mode. Wrote may cover only part of the bytes, and the rest is left to the
// caller.
WriteResult write_some(const Socket& socket, std::span<const std::uint8_t> bytes) {
#if defined(_WIN32)
  const int len = bytes.size() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(bytes.size());
  const int n = ::send(raw(socket.native()), reinterpret_cast<const char*>(bytes.data()), len, 0);
#else
  // MSG_NOSIGNAL turns a connection closed by the peer into an error code instead of a SIGPIPE,
  // which by default ends the process.
  const ssize_t n = ::send(socket.native(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
#endif
  if (n >= 0) {
    return WriteResult{WriteStatus::Wrote, static_cast<std::size_t>(n), {}};
  }
  const int code = last_error();
  if (would_block(code)) {
    return WriteResult{WriteStatus::WouldBlock, 0, {}};
  }
  if (interrupted(code)) {
    return WriteResult{WriteStatus::Interrupted, 0, {}};
  }
  return WriteResult{WriteStatus::Failed, 0, os_error(code)};
}

} // namespace velkrin::client::os
