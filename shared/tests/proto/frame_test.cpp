/*
 * Checks the framing around encoded messages: a four-byte big-endian payload length, then the
 * payload. Encoding is compared with frames put together by hand from the value encoder's output.
 * Decoding works on a buffer that it edits: complete frames are taken from the front, an
 * unfinished one stays for the next call, and on an error the bad frame and what follows it stay.
 * The tables therefore check what is left in the buffer as well as the result.
 */
#include "proto/codec.hpp"
#include "proto/frame.hpp"
#include "samples.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velkrin {
namespace {

using test::Bytes;
using test::concat;
using test::hex;

// Builds the expected frame without the encoder under test. It puts a length before any bytes, so
// it also serves for payloads that must fail to decode.
Bytes frame_of(const Bytes& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  Bytes out;
  out.reserve(payload.size() + 4);
  // Highest byte first: a length of 304, or 0x130, gives 00 00 01 30.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(n >> shift));
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

TEST(Frame, EncodeWritesBigEndianLengthInOneExactAllocation) {
  const Bytes logout = encode(ClientMessage(client_msg::Logout{}));
  EXPECT_EQ(logout, hex("00 00 00 01 28"));

  const Bytes chat = encode(ClientMessage(client_msg::Chat{.text = std::string(300, 'a')}));
  // Four length bytes, the tag, three bytes for the string length (FB 2C 01) and the 300
  // characters, 308 in total. The payload is 304 of these.
  ASSERT_EQ(chat.size(), 4U + 1U + 3U + 300U);
  // Seven bytes reach just into the string length, whose last byte 01 is not part of the
  // comparison.
  EXPECT_EQ(Bytes(chat.begin(), chat.begin() + 7), hex("00 00 01 30 0C FB 2C"));
  // Equal capacity shows that the result was allocated at its final size, with no slack from
  // growing.
  EXPECT_EQ(chat.capacity(), chat.size());
}

// The frame encoder writes in one pass through reused memory; the value encoder sizes first and writes into
// exactly that. Both must give the same bytes, for every message, for messages far larger than any before them
// (the reused memory grows mid-message) and after one so large that the memory is given back.
TEST(Frame, FramePayloadIsTheValueEncodingForMessagesOfEverySize) {
  std::vector<ServerMessage> server = samples::server_messages();
  WorldSnapshot crowded = samples::full_world();
  // A copy, not a reference, to serve as the pattern for the 3000 characters; the sample world
  // must hold at least one.
  const CharacterSnapshot model = crowded.characters.begin()->second;
  for (int i = 0; i < 3000; ++i) {
    CharacterSnapshot c = model;
    // The number makes each key unique; with a repeated key, emplace below would keep the old
    // entry and the world would stay smaller.
    c.key = "account" + std::to_string(i) + ":a hero with a rather long name " + std::to_string(i);
    c.name = std::string(static_cast<std::size_t>(i % 40), 'n');
    // Shifting an unsigned 1 keeps bit 31 well defined, and the cast then gives the most negative
    // value.
    c.xp = static_cast<std::int32_t>(std::uint32_t{1} << (i % 32)); // every bit of the field, the sign too
    for (int slot = 0; slot < 12; ++slot) {
      // Lengths run from 0 to 33. A slot that the model already fills keeps its item, as emplace
      // does not overwrite.
      c.equipment.emplace("Slot" + std::to_string(slot), std::string(static_cast<std::size_t>(slot * 3), 'e'));
    }
    // The key is copied before the character is moved from, because a pair builds its first member
    // before its second.
    crowded.characters.emplace(c.key, std::move(c));
  }
  // The order matters, as the reused memory carries over from one encode to the next: a big world
  // makes it grow, the 3 MiB reason goes far beyond that, the world must then grow it afresh, and
  // a short message comes last.
  server.emplace_back(server_msg::WorldState{.data = crowded});
  server.emplace_back(server_msg::ConnectFail{.reason = std::string(3U << 20, 'r')});
  server.emplace_back(server_msg::WorldState{.data = crowded});
  server.emplace_back(server_msg::ConnectFail{.reason = "after"});
  for (std::size_t i = 0; i < server.size(); ++i) {
    const Bytes frame = encode(server[i]);
    EXPECT_EQ(frame, frame_of(wire::encode_value(server[i]))) << "server message " << i;
    EXPECT_EQ(frame.capacity(), frame.size()) << "server message " << i;
  }
  for (const auto& m : samples::client_messages()) {
    EXPECT_EQ(encode(m), frame_of(wire::encode_value(m))) << m.index();
    // The second encoder must not differ in its output, so a receiver cannot tell which one was
    // used.
    EXPECT_EQ(encode_secret(m), encode(m)) << m.index();
  }
  // 70,000 characters exceed what two length bytes can hold, so this also covers the longer length
  // form.
  const ClientMessage long_password = client_msg::Login{"alice", std::string(70'000, 'p')};
  EXPECT_EQ(encode_secret(long_password), encode(long_password));
}

TEST(Frame, EveryMessageSurvivesOneBufferOfFrames) {
  Bytes buffer;
  const auto server = samples::server_messages();
  for (const auto& m : server) {
    const Bytes f = encode(m);
    buffer.insert(buffer.end(), f.begin(), f.end());
  }
  // One call must return the messages in the order in which they were appended; comparing the
  // vectors checks order and content together.
  auto got = decode_frames<ServerMessage>(buffer);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, server);
  EXPECT_TRUE(buffer.empty());

  const auto client = samples::client_messages();
  for (const auto& m : client) {
    const Bytes f = encode(m);
    buffer.insert(buffer.end(), f.begin(), f.end());
  }
  auto back = decode_frames<ClientMessage>(buffer);
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(*back, client);
  EXPECT_TRUE(buffer.empty());
}

// A buffer that decodes to `messages` messages and leaves `left` behind.
struct SplitCase {
  std::string name;
  Bytes buffer;
  std::size_t messages;
  Bytes left;
};

TEST(Frame, DecodeTakesOnlyCompleteFrames) {
  const Bytes ok = frame_of(hex("07"));                  // PasswordChangeOk
  const Bytes chat = frame_of(hex("13 01 61 00 01 01")); // Chat
  // The four length bytes and the tag 13: the length promises six payload bytes, but only one is
  // there.
  const Bytes half(chat.begin(), chat.begin() + 5);
  // The length alone decides where a frame ends. In 07 FF FF the message is complete after its
  // first byte, and the other two go with the frame, so the next one is still found. The last case
  // announces 00 10 00 00, exactly 1,048,576 bytes, which is still allowed, so the decoder waits
  // for the rest and reports no error.
  const std::vector<SplitCase> cases = {
      {"empty", {}, 0, {}},
      {"three bytes", hex("00 00 00"), 0, hex("00 00 00")},
      {"length and part of the payload", half, 0, half},
      {"two and a half frames", concat({ok, chat, half}), 2, half},
      {"extra bytes inside a frame are dropped with it", concat({frame_of(hex("07 FF FF")), ok}), 2, {}},
      {"the longest frame is only waited for", concat({ok, hex("00 10 00 00 00")}), 1, hex("00 10 00 00 00")},
  };
  for (const auto& c : cases) {
    // A copy, because decode_frames removes what it consumes and the case is const.
    Bytes buffer = c.buffer;
    auto got = decode_frames<ServerMessage>(buffer);
    ASSERT_TRUE(got) << c.name << ": " << got.error().text;
    EXPECT_EQ(got->size(), c.messages) << c.name;
    EXPECT_EQ(buffer, c.left) << c.name;
  }
}

TEST(Frame, FrameOfExactlyTheCapIsAccepted) {
  // ConnectFail: tag, a 5-byte length and the reason fill exactly 1,048,576 payload bytes.
  const server_msg::ConnectFail big{.reason = std::string(kMaxFramePayload - 1 - 5, 'r')};
  Bytes buffer = encode(ServerMessage(big));
  ASSERT_EQ(buffer.size(), kMaxFramePayload + 4);
  auto got = decode_frames<ServerMessage>(buffer);
  ASSERT_TRUE(got) << got.error().text;
  ASSERT_EQ(got->size(), 1U);
  EXPECT_EQ(std::get<server_msg::ConnectFail>(got->front()), big);
}

// A buffer that must fail with exactly `text`, leaving `left` in the buffer.
struct ErrorCase {
  std::string name;
  Bytes buffer;
  std::string text;
  Bytes left;
};

TEST(Frame, DecodeFailures) {
  const Bytes ok = frame_of(hex("07"));
  // 0x100001 is 1,048,577, one more than the cap. Only the length is present, so the refusal must
  // not wait for the payload.
  const Bytes over_cap = hex("00 10 00 01");
  // Four zero bytes make a complete frame, so it fails on the missing tag and does not count as
  // unfinished.
  const Bytes empty = frame_of({});
  const Bytes bad_bool = frame_of(hex("06 02"));
  const Bytes bad_option = frame_of(hex("12 00 00 00 00 00 00 02"));
  // C3 opens a two-byte UTF-8 sequence, but 28 is not a continuation byte.
  const Bytes bad_utf8 = frame_of(hex("13 02 C3 28 00 00 00"));
  const Bytes bad_tag = frame_of(hex("22"));
  const Bytes wide_u32 = frame_of(hex("1E FD 07 00 00 00 00 00 00 00 00 00"));
  // The number in the message is the payload size without the four length bytes, so 06 02 is
  // reported as 2 B. Frames are handled strictly from the front: in the last case the undecodable
  // frame is reported although a length over the cap already waits behind it.
  const std::vector<ErrorCase> cases = {
      {"length over cap before its payload", over_cap, "frame length over cap", over_cap},
      {"zero-length frame", empty, "undecodable frame (0 B): unexpected end of input in enum ServerMessage", empty},
      {"bool byte 2", bad_bool,
       "undecodable frame (2 B): invalid bool byte 2 in struct variant ServerMessage::AdminStatus", bad_bool},
      {"option tag 2", bad_option,
       "undecodable frame (8 B): invalid option tag 2 in struct WorldSnapshot in struct variant "
       "ServerMessage::WorldState",
       bad_option},
      {"invalid UTF-8", bad_utf8,
       "undecodable frame (7 B): invalid UTF-8 in string in struct variant ServerMessage::Chat", bad_utf8},
      {"tag 34", bad_tag,
       "undecodable frame (1 B): invalid variant index 34, expected variant index 0 <= i < 34 in enum ServerMessage",
       bad_tag},
      {"253 in a 32-bit field", wide_u32,
       "undecodable frame (12 B): invalid varint first byte 253 for a 32-bit value in struct variant "
       "ServerMessage::CorpseLoot",
       wide_u32},
      // Frames before the bad one are consumed and their messages dropped; the bad frame and what follows stay.
      {"good frames, then a bad one", concat({ok, ok, bad_bool, ok}),
       "undecodable frame (2 B): invalid bool byte 2 in struct variant ServerMessage::AdminStatus",
       concat({bad_bool, ok})},
      {"good frame, then a length over cap", concat({ok, over_cap}), "frame length over cap", over_cap},
      {"a bad frame before a length over cap fails first", concat({ok, bad_bool, over_cap}),
       "undecodable frame (2 B): invalid bool byte 2 in struct variant ServerMessage::AdminStatus",
       concat({bad_bool, over_cap})},
  };
  for (const auto& c : cases) {
    Bytes buffer = c.buffer;
    auto got = decode_frames<ServerMessage>(buffer);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().kind, IoErrorKind::InvalidData) << c.name;
    EXPECT_EQ(got.error().text, c.text) << c.name;
    // Shows that good frames ahead of the failure are gone from the buffer even though the call
    // returns no messages.
    EXPECT_EQ(buffer, c.left) << c.name;
  }
}

// The text must pass through unchanged, without the "undecodable frame" prefix that payload errors
// carry.
TEST(Frame, FrameErrIsInvalidDataWithTheExactText) {
  const IoError e = frame_err("read buffer over cap");
  EXPECT_EQ(e.kind, IoErrorKind::InvalidData);
  EXPECT_EQ(e.text, "read buffer over cap");
}

TEST(Frame, ManySmallFramesDecodeInOneCall) {
  // The whole read buffer full of the smallest frames: one pass, every message out, nothing left.
  Bytes buffer;
  // Five bytes: the length and a lone tag. A message needs at least its tag, so no decodable frame
  // is shorter.
  const Bytes ok = frame_of(hex("07"));
  // Stops before the limit would be passed, leaving fewer than five bytes of it unused.
  while (buffer.size() + ok.size() <= kMaxReadBuffer) {
    buffer.insert(buffer.end(), ok.begin(), ok.end());
  }
  // Counted before decoding, which empties the buffer. The division is exact, as only whole frames
  // were appended.
  const std::size_t frames = buffer.size() / ok.size();
  auto got = decode_frames<ServerMessage>(buffer);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(got->size(), frames);
  EXPECT_TRUE(buffer.empty());
}

} // namespace
} // namespace velkrin
