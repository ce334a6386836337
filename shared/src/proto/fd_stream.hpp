// ByteStream over an operating-system socket handle that the caller owns and has set to non-blocking mode.
// The library's only operating-system-specific code is behind this header (proto/fd_stream.cpp).
//
//   FdStream stream(socket_fd);                 // does not take ownership; close the socket yourself
//   base::Result<bool, IoError> open = read_into(stream, inbox);
#pragma once

#include "proto/stream.hpp"

#include <cstdint>

namespace velkrin {

#if defined(_WIN32)
using NativeSocket = std::uintptr_t; // SOCKET
#else
using NativeSocket = int; // file descriptor
#endif

// The I/O error for an operating-system error code (errno, or WSAGetLastError on Windows), so socket code outside
// this library reports failures the same way.
IoError socket_error(int code);

class FdStream final : public ByteStream {
public:
  explicit FdStream(NativeSocket socket) : socket_(socket) {}

  StreamRead read_some(std::span<std::uint8_t> into) override;

  [[nodiscard]] NativeSocket native() const { return socket_; }

private:
  NativeSocket socket_;
};

} // namespace velkrin
