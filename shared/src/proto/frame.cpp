#include "proto/frame.hpp"

#include "proto/codec.hpp"

#include <array>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>
#include <utility>

namespace velkrin {

IoError frame_err(std::string text) {
  return IoError{IoErrorKind::InvalidData, std::move(text), 0};
}

namespace {

// Scratch memory above this is given back after a frame, so one huge message does not pin it for good.
constexpr std::size_t kKeptScratch = std::size_t{2} << 20;

// One pass writes the frame into per-thread scratch memory, which is then copied into one allocation of exactly
// the frame's size: a separate sizing pass would walk every map of the message twice.
template <class Msg> std::vector<std::uint8_t> encode_frame(const Msg& msg) {
  thread_local wire::ScratchBuffer scratch;
  wire::SpanWriter w(scratch);
  w.room(4);
  for (int i = 0; i < 4; ++i) {
    w.byte(0); // the length, filled in below
  }
  wire::put(w, msg);
  std::uint8_t* const begin = scratch.data();
  const auto total = static_cast<std::size_t>(w.position() - begin);
  const std::size_t payload = total - 4;
  if (!w.within_room() || payload > std::numeric_limits<std::uint32_t>::max()) {
    // Writing past the room made for it would be a programming error of the codec. No message of this protocol
    // comes near 4 GiB; a length that does not fit would corrupt the stream.
    std::fputs("serialize message\n", stderr);
    std::abort();
  }
  for (int i = 0; i < 4; ++i) {
    begin[i] = static_cast<std::uint8_t>(payload >> (24 - 8 * i));
  }
  std::vector<std::uint8_t> out(begin, begin + total);
  scratch.trim(kKeptScratch);
  return out;
}

std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

} // namespace

std::vector<std::uint8_t> encode(const ClientMessage& msg) {
  return encode_frame(msg);
}
std::vector<std::uint8_t> encode(const ServerMessage& msg) {
  return encode_frame(msg);
}

std::vector<std::uint8_t> encode_secret(const ClientMessage& msg) {
  // Sized first, then written in place: the per-thread scratch memory, which outlives the call, never sees it.
  const std::size_t payload = wire::encoded_size(msg);
  std::vector<std::uint8_t> out(4 + payload);
  for (int i = 0; i < 4; ++i) {
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(payload >> (24 - 8 * i));
  }
  wire::SizedWriter w(out.data() + 4);
  wire::put(w, msg);
  assert(w.position() == out.data() + out.size() && "the sizer and the writer agree on every value's size");
  return out;
}

template <class Msg> base::Result<std::vector<Msg>, IoError> decode_frames(std::vector<std::uint8_t>& buffer) {
  const std::uint8_t* const data = buffer.data();
  const std::size_t size = buffer.size();
  // The complete frames are counted first, so the list is allocated once at its final size.
  std::size_t complete = 0;
  bool over_cap = false;
  for (std::size_t at = 0; size - at >= 4;) {
    const std::uint32_t len = read_be32(data + at);
    if (len > kMaxFramePayload) {
      over_cap = true;
      break;
    }
    if (size - at - 4 < len) {
      break;
    }
    ++complete;
    at += std::size_t{4} + len;
  }
  std::vector<Msg> out;
  out.reserve(complete);
  std::size_t pos = 0;
  // Consumed frames are cut off once at the end: shifting the rest after every frame would be quadratic in the
  // number of small frames waiting.
  const auto consume = [&buffer, &pos] {
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(pos));
  };
  for (std::size_t i = 0; i < complete; ++i) {
    const std::uint32_t len = read_be32(data + pos);
    wire::Reader r(std::span<const std::uint8_t>(data + pos + 4, len));
    wire::read_message(r, out);
    if (r.failed()) [[unlikely]] {
      consume();
      return frame_err("undecodable frame (" + std::to_string(len) + " B): " + r.error());
    }
    pos += std::size_t{4} + len;
  }
  consume();
  if (over_cap) {
    return frame_err("frame length over cap");
  }
  return out;
}

template base::Result<std::vector<ClientMessage>, IoError> decode_frames<ClientMessage>(std::vector<std::uint8_t>&);
template base::Result<std::vector<ServerMessage>, IoError> decode_frames<ServerMessage>(std::vector<std::uint8_t>&);

base::Result<bool, IoError> read_into(ByteStream& stream, std::vector<std::uint8_t>& buffer) {
  std::array<std::uint8_t, kReadChunk> scratch; // NOLINT(cppcoreguidelines-pro-type-member-init): written before read
  for (;;) {
    const StreamRead got = stream.read_some(scratch);
    switch (got.status) {
    case ReadStatus::Data:
      assert(got.bytes > 0 && got.bytes <= scratch.size() && "a stream reports what it stored in the span");
      buffer.insert(buffer.end(), scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(got.bytes));
      if (buffer.size() > kMaxReadBuffer) {
        return frame_err("read buffer over cap");
      }
      break;
    case ReadStatus::Closed:
      return false;
    case ReadStatus::WouldBlock:
      return true;
    case ReadStatus::Interrupted:
      break;
    case ReadStatus::Failed:
      return got.error;
    }
  }
}

template <class Msg>
FramesRead<Msg> read_frames(ByteStream& stream, std::vector<std::uint8_t>& buffer, std::size_t budget) {
  FramesRead<Msg> out;
  std::array<std::uint8_t, kReadChunk> scratch; // NOLINT(cppcoreguidelines-pro-type-member-init): written before read
  std::size_t taken = 0;
  const auto end = [&out](ReadEnd how, const IoError& error = {}) {
    out.end = how;
    out.error = error;
    return std::move(out);
  };
  for (;;) {
    if (taken >= budget) {
      return end(ReadEnd::Budget);
    }
    const StreamRead got = stream.read_some(scratch);
    switch (got.status) {
    case ReadStatus::Data: {
      assert(got.bytes > 0 && got.bytes <= scratch.size() && "a stream reports what it stored in the span");
      buffer.insert(buffer.end(), scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(got.bytes));
      taken += got.bytes;
      base::Result<std::vector<Msg>, IoError> decoded = decode_frames<Msg>(buffer);
      if (!decoded) {
        return end(ReadEnd::BadFrame, decoded.error());
      }
      for (Msg& m : *decoded) {
        out.messages.push_back(std::move(m));
      }
      if (buffer.size() > kMaxReadBuffer) { // only a caller's over-full buffer gets here: one partial frame fits
        return end(ReadEnd::Failed, frame_err("read buffer over cap"));
      }
      break;
    }
    case ReadStatus::Closed:
      return end(ReadEnd::Closed);
    case ReadStatus::WouldBlock:
      return end(ReadEnd::Drained);
    case ReadStatus::Interrupted:
      break;
    case ReadStatus::Failed:
      return end(ReadEnd::Failed, got.error);
    }
  }
}

template FramesRead<ClientMessage> read_frames<ClientMessage>(ByteStream&, std::vector<std::uint8_t>&, std::size_t);
template FramesRead<ServerMessage> read_frames<ServerMessage>(ByteStream&, std::vector<std::uint8_t>&, std::size_t);

} // namespace velkrin
