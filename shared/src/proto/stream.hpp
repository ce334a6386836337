// The one thing the framing code needs of a connection: read what is waiting without blocking. Keeps the shared
// library free of any socket API; proto/fd_stream.hpp implements it for a socket descriptor, and a client on
// another socket library wraps its socket's non-blocking read the same way.
//
//   struct MyStream : ByteStream {
//     StreamRead read_some(std::span<std::uint8_t> into) override;   // one read, never blocks
//   };
#pragma once

#include "proto/io_error.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace velkrin {

enum class ReadStatus {
  Data,        // `bytes` (at least 1) were stored at the front of the span
  WouldBlock,  // nothing is waiting now
  Interrupted, // a signal cut the read short; reading again is fine
  Closed,      // the peer closed its side: no more bytes will come
  Failed,      // `error` says why
};

struct StreamRead {
  ReadStatus status = ReadStatus::Closed;
  std::size_t bytes = 0;
  IoError error{};
};

class ByteStream {
public:
  virtual ~ByteStream() = default;
  // Reads at most into.size() bytes (into is never empty) and reports what happened. Must not block.
  virtual StreamRead read_some(std::span<std::uint8_t> into) = 0;

protected:
  ByteStream() = default;
  ByteStream(const ByteStream&) = default;
  ByteStream& operator=(const ByteStream&) = default;
};

} // namespace velkrin
