// I/O error values and the small result type that framing, reading and decoding return instead of throwing.
//
//   IoError{kind, text}      what went wrong; `text` is what reaches the user's status line.
//   IoResult<T>              holds a T or an IoError: `if (!r) use(r.error()); else use(*r);`
//   to_string(IoErrorKind)   a stable name of the kind, for debug lines.
#pragma once

#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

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

// A value or an I/O error. Constructed implicitly from either, so functions simply `return value;` or
// `return frame_err("...");`.
template <class T> class IoResult {
public:
  IoResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}       // NOLINT(google-explicit-constructor)
  IoResult(IoError error) : state_(std::in_place_index<1>, std::move(error)) {} // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok() && "value() of a failed IoResult: check ok() first");
    return std::get<0>(state_);
  }
  [[nodiscard]] const T& value() const& {
    assert(ok() && "value() of a failed IoResult: check ok() first");
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok() && "value() of a failed IoResult: check ok() first");
    return std::get<0>(std::move(state_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  [[nodiscard]] const IoError& error() const {
    assert(!ok() && "error() of a successful IoResult: check ok() first");
    return std::get<1>(state_);
  }

private:
  std::variant<T, IoError> state_;
};

} // namespace velkrin
