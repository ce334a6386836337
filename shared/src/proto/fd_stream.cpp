/*
 * Performs one read on an operating-system handle and turns its outcome into a StreamRead, so the
 * framing loops never look at platform error codes. A failed call's code is fetched first, then
 * the would-block and interrupted codes are split off as ordinary states. Whatever remains passes
 * through os_failure and socket_error into an IoError. Nothing is retried here: after Interrupted
 * the caller reads again.
 */
#include "proto/fd_stream.hpp"

#include <string>
#include <system_error>

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace velkrin {

namespace {

// A code without a case of its own becomes Other; its number still reaches the caller in os_code.
IoErrorKind kind_of(int code) {
#if defined(_WIN32)
  switch (code) {
  case WSAECONNRESET:
    return IoErrorKind::ConnectionReset;
  case WSAECONNABORTED:
    return IoErrorKind::ConnectionAborted;
  case WSAETIMEDOUT:
    return IoErrorKind::TimedOut;
  case WSAENOTCONN:
    return IoErrorKind::NotConnected;
  default:
    return IoErrorKind::Other;
  }
#else
  switch (code) {
  case ECONNRESET:
    return IoErrorKind::ConnectionReset;
  case ECONNABORTED:
    return IoErrorKind::ConnectionAborted;
  case EPIPE:
    return IoErrorKind::BrokenPipe;
  case ETIMEDOUT:
    return IoErrorKind::TimedOut;
  case ENOTCONN:
    return IoErrorKind::NotConnected;
  default:
    return IoErrorKind::Other;
  }
#endif
}

} // namespace

IoError socket_error(int code) {
  return IoError{kind_of(code), std::system_category().message(code), code};
}

namespace {

StreamRead os_failure(int code) {
  return StreamRead{ReadStatus::Failed, 0, socket_error(code)};
}

} // namespace

#if defined(_WIN32)

StreamRead FdStream::read_some(std::span<std::uint8_t> into) {
  // recv takes an int length, so a larger span is clamped: 3 GiB cast directly would turn
  // negative.
  const int len = into.size() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(into.size());
  const int n = ::recv(static_cast<SOCKET>(socket_), reinterpret_cast<char*>(into.data()), len, 0);
  if (n > 0) {
    return StreamRead{ReadStatus::Data, static_cast<std::size_t>(n), {}};
  }
  if (n == 0) {
    return StreamRead{ReadStatus::Closed, 0, {}};
  }
  const int code = ::WSAGetLastError();
  if (code == WSAEWOULDBLOCK) {
    return StreamRead{ReadStatus::WouldBlock, 0, {}};
  }
  if (code == WSAEINTR) {
    return StreamRead{ReadStatus::Interrupted, 0, {}};
  }
  return os_failure(code);
}

#else

StreamRead FdStream::read_some(std::span<std::uint8_t> into) {
  // read() rather than recv(): works on any descriptor, not only sockets.
  const ssize_t n = ::read(socket_, into.data(), into.size());
  if (n > 0) {
    return StreamRead{ReadStatus::Data, static_cast<std::size_t>(n), {}};
  }
  // A zero-byte read also returns 0, so an empty span would look like a closed peer.
  if (n == 0) {
    return StreamRead{ReadStatus::Closed, 0, {}};
  }
  const int code = errno;
  // POSIX allows these two codes to differ, hence both tests.
  if (code == EAGAIN || code == EWOULDBLOCK) {
    return StreamRead{ReadStatus::WouldBlock, 0, {}};
  }
  if (code == EINTR) {
    return StreamRead{ReadStatus::Interrupted, 0, {}};
  }
  return os_failure(code);
}

#endif

} // namespace velkrin
