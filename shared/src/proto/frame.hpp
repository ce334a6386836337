// Framing of the game protocol: each message travels as a 4-byte big-endian payload length and the payload.
// Both ends use this file: the client encodes ClientMessage and decodes ServerMessage, the server the reverse.
//
// Sending:   std::vector<std::uint8_t> frame = encode(msg);  // one allocation; append it to the send queue
// Receiving, once per poll on a non-blocking stream:
//   base::Result<bool, IoError> open = read_into(stream, inbox);    // error, false (peer closed) or true
//   if (open && *open) {
//     base::Result<std::vector<ServerMessage>, IoError> msgs = decode_frames<ServerMessage>(inbox);
//     if (!msgs) close_with(msgs.error().text);                     // "frame length over cap", "undecodable ..."
//   }
// Every error is a value, never an exception; decode errors and over-cap buffers have kind InvalidData.
#pragma once

#include "base/result.hpp"
#include "proto/client_message.hpp"
#include "proto/io_error.hpp"
#include "proto/server_message.hpp"
#include "proto/stream.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velkrin {

// Largest payload a received frame may announce.
inline constexpr std::size_t kMaxFramePayload = 1'048'576;
// Largest number of unread bytes that may wait between two polls: one full frame and its length.
inline constexpr std::size_t kMaxReadBuffer = kMaxFramePayload + 4;
// Size of the scratch buffer read_into reads through.
inline constexpr std::size_t kReadChunk = 8192;

// An InvalidData error whose text is exactly `text`.
IoError frame_err(std::string text);

// One whole frame (length, then payload), allocated once at its final size. Never fails. The receiver's
// payload cap is not checked here.
std::vector<std::uint8_t> encode(const ClientMessage& msg);
std::vector<std::uint8_t> encode(const ServerMessage& msg);
// The same for a message that carries a password, written straight into the frame it returns: the frame is the
// only copy of its bytes, for the caller to wipe once they are sent. Slower (a sizing pass first).
std::vector<std::uint8_t> encode_secret(const ClientMessage& msg);

// Removes every complete frame from the front of `buffer` and returns their messages in order; a partial frame
// stays for the next call. Fails with "frame length over cap" (a length above kMaxFramePayload, even before its
// payload arrived) or "undecodable frame ({L} B): {description}"; then the messages of this call are dropped, the
// frames before the bad one are removed and the bad one stays at the front. Bytes after a message inside its
// frame are ignored. Defined for Msg = ClientMessage and Msg = ServerMessage.
template <class Msg> base::Result<std::vector<Msg>, IoError> decode_frames(std::vector<std::uint8_t>& buffer);

extern template base::Result<std::vector<ClientMessage>, IoError>
decode_frames<ClientMessage>(std::vector<std::uint8_t>&);
extern template base::Result<std::vector<ServerMessage>, IoError>
decode_frames<ServerMessage>(std::vector<std::uint8_t>&);

// How a read_frames call ended.
enum class ReadEnd {
  Drained,  // nothing more is waiting now
  Budget,   // the call's byte budget is spent; more may be waiting
  Closed,   // the peer closed the connection
  Failed,   // the stream failed, or the buffer went over kMaxReadBuffer (`error`)
  BadFrame, // a frame was over the length cap or did not decode (`error`, the texts of decode_frames)
};

template <class Msg> struct FramesRead {
  std::vector<Msg> messages; // the frames this call completed, in order (with BadFrame, not those read with it)
  ReadEnd end = ReadEnd::Drained;
  IoError error{};
};

// Reads what `stream` has waiting, like read_into, but cuts each frame off `buffer` as soon as it is complete, so
// between reads the buffer holds at most one partial frame and a burst of valid frames never fills it. Reading
// stops once `budget` bytes were read in this call, so a peer that never pauses cannot hold the caller. The caps
// stay: a length above kMaxFramePayload or an undecodable frame ends the call with BadFrame at once. Defined for
// Msg = ClientMessage and Msg = ServerMessage.
template <class Msg>
FramesRead<Msg> read_frames(ByteStream& stream, std::vector<std::uint8_t>& buffer, std::size_t budget);

extern template FramesRead<ClientMessage> read_frames<ClientMessage>(ByteStream&, std::vector<std::uint8_t>&,
                                                                     std::size_t);
extern template FramesRead<ServerMessage> read_frames<ServerMessage>(ByteStream&, std::vector<std::uint8_t>&,
                                                                     std::size_t);

// Appends everything `stream` has waiting to `buffer`, reading through a kReadChunk scratch buffer until the
// stream would block. Returns true (still open), false (the peer closed; bytes read before stay in `buffer`), the
// stream's error, or "read buffer over cap" once `buffer` holds more than kMaxReadBuffer bytes.
base::Result<bool, IoError> read_into(ByteStream& stream, std::vector<std::uint8_t>& buffer);

} // namespace velkrin
