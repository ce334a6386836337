// The error that framing, reading, decoding and the sockets return (in a base::Result) instead of throwing.
//
//   IoError{kind, text}      what went wrong; `text` is what reaches the user's status line.
//   to_string(IoErrorKind)   a stable name of the kind, for debug lines.
#pragma once

#include <string>
#include <string_view>

namespace velkrin {

enum class IoErrorKind {
  InvalidData,       // a malformed frame or an over-cap buffer (frame_err)
  ConnectionReset,   // the peer reset the connection
  ConnectionAborted, // the local side aborted the connection
  BrokenPipe,        // the connection is gone
  TimedOut,
  NotConnected,
  Other, // any other operating-system error; `os_code` holds its number
};

struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  std::string text;
  int os_code = 0; // errno (or the socket error code on Windows); 0 when the error is not the OS's

  bool operator==(const IoError&) const = default;
};

constexpr std::string_view to_string(IoErrorKind kind) {
  switch (kind) {
  case IoErrorKind::InvalidData:
    return "InvalidData";
  case IoErrorKind::ConnectionReset:
    return "ConnectionReset";
  case IoErrorKind::ConnectionAborted:
    return "ConnectionAborted";
  case IoErrorKind::BrokenPipe:
    return "BrokenPipe";
  case IoErrorKind::TimedOut:
    return "TimedOut";
  case IoErrorKind::NotConnected:
    return "NotConnected";
  case IoErrorKind::Other:
    break;
  }
  return "Other";
}

} // namespace velkrin
