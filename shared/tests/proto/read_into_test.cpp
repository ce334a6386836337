/*
 * Checks how bytes get from a stream into a buffer and from there into decoded messages. read_into
 * appends to the caller's buffer until the stream would block, closes, fails or the buffer passes
 * kMaxReadBuffer; read_frames also cuts complete frames out of the buffer between reads. The first
 * tests drive both through ScriptedStream, whose script fixes each read's outcome, and the later
 * ones through FdStream on a Loopback socket pair. The buffer is the state carried from one call
 * to the next, so many tests check what is left in it as well as the result. Tests that send more
 * than the cap do so from a second thread, because the sending socket blocks until the client
 * reads.
 */
#include "proto/fd_stream.hpp"
#include "proto/frame.hpp"
#include "test_util.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velkrin {
namespace {

using test::Bytes;
using test::hex;

// A stream that plays back a script of read outcomes; data outcomes copy their bytes.
class ScriptedStream final : public ByteStream {
public:
  // One outcome of read_some. The bytes count for a Data step alone; the other statuses leave them
  // empty.
  struct Step {
    ReadStatus status;
    Bytes data;
  };
  explicit ScriptedStream(std::deque<Step> steps) : steps_(std::move(steps)) {}

  // Takes one step off the front of the script per call. Running past the end fails the test and
  // answers WouldBlock, so a caller that reads once too often still terminates instead of looping.
  StreamRead read_some(std::span<std::uint8_t> into) override {
    if (steps_.empty()) {
      ADD_FAILURE() << "read after the stream's last outcome";
      return {ReadStatus::WouldBlock, 0, {}};
    }
    // The step is moved out before pop_front destroys the element it came from.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    ++reads;
    if (step.status == ReadStatus::Failed) {
      // Each scripted failure is the same connection reset, which lets tests compare against the
      // fixed text "reset by peer".
      return {ReadStatus::Failed, 0, IoError{IoErrorKind::ConnectionReset, "reset by peer", ECONNRESET}};
    }
    if (step.status != ReadStatus::Data) {
      return {step.status, 0, {}};
    }
    // A data step has to fit the span the caller offers, which is why the large scripts are sliced
    // at kReadChunk.
    EXPECT_LE(step.data.size(), into.size());
    std::memcpy(into.data(), step.data.data(), step.data.size());
    return {ReadStatus::Data, step.data.size(), {}};
  }

  int reads = 0;

private:
  std::deque<Step> steps_;
};

TEST(ReadInto, FollowsTheStreamsOutcomes) {
  using S = ReadStatus;
  {
    // The buffer starts with AA to show that new bytes are appended. An interrupted read is
    // retried, so the chunks on both sides of it arrive in one call, and WouldBlock ends the call
    // with true, meaning still open.
    ScriptedStream s({{S::Data, hex("00 00")}, {S::Interrupted, {}}, {S::Data, hex("00 01 07")}, {S::WouldBlock, {}}});
    Bytes buffer = hex("AA");
    auto got = read_into(s, buffer);
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got);
    EXPECT_EQ(buffer, hex("AA 00 00 00 01 07"));
  }
  {
    // A close is a successful result holding false, not an error, so the caller can still use the
    // bytes that came before it.
    ScriptedStream s({{S::Data, hex("01 02")}, {S::Closed, {}}});
    Bytes buffer;
    auto got = read_into(s, buffer);
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got) << "closed by the peer";
    EXPECT_EQ(buffer, hex("01 02")) << "bytes of the same call stay";
  }
  {
    // A failed read is passed on with its kind and text unchanged.
    ScriptedStream s({{S::Data, hex("01")}, {S::Failed, {}}});
    Bytes buffer;
    auto got = read_into(s, buffer);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, IoErrorKind::ConnectionReset);
    EXPECT_EQ(got.error().text, "reset by peer");
  }
}

TEST(ReadInto, CapCountsEverythingUnreadNotOneFrame) {
  // Many small chunks: the cap trips on the chunk that crosses it, not before.
  std::deque<ScriptedStream::Step> steps;
  const Bytes chunk(kReadChunk, 0);
  // The loop includes total == kMaxReadBuffer, so the script is one chunk longer than the cap
  // needs: with a cap of four chunks it holds five. There is no closing WouldBlock, so a cap that
  // tripped late would run off the script and fail.
  for (std::size_t total = 0; total <= kMaxReadBuffer; total += chunk.size()) {
    steps.push_back({ReadStatus::Data, chunk});
  }
  ScriptedStream s(std::move(steps));
  Bytes buffer;
  auto got = read_into(s, buffer);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "read buffer over cap");
  EXPECT_EQ(got.error().kind, IoErrorKind::InvalidData);
  // Shows that the crossing chunk was already appended when the check ran; a cap that tripped
  // early would leave the buffer at or below the limit.
  EXPECT_GT(buffer.size(), kMaxReadBuffer);

  // Exactly at the cap is still fine.
  Bytes full(kMaxReadBuffer - 1, 0);
  // One byte on top of kMaxReadBuffer - 1 lands exactly on the cap, which pins the check as
  // greater-than.
  ScriptedStream one_more({{ReadStatus::Data, hex("00")}, {ReadStatus::WouldBlock, {}}});
  auto at_cap = read_into(one_more, full);
  ASSERT_TRUE(at_cap);
  EXPECT_TRUE(*at_cap);
}

// The steps of a stream that hands out `bytes` in chunks of at most kReadChunk, then `last`.
std::deque<ScriptedStream::Step> chunked(const Bytes& bytes, ReadStatus last) {
  std::deque<ScriptedStream::Step> steps;
  for (std::size_t at = 0; at < bytes.size(); at += kReadChunk) {
    const std::size_t n = std::min(kReadChunk, bytes.size() - at);
    steps.push_back({ReadStatus::Data, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(at + n))});
  }
  steps.push_back({last, {}});
  return steps;
}

// Twice the read cap in valid frames, every one a chat line of 10,000 letters.
Bytes burst(std::size_t& frames) {
  Bytes out;
  frames = 0;
  while (out.size() <= 2 * kMaxReadBuffer) {
    const Bytes f = encode(ServerMessage(server_msg::Chat{"srv", std::string(10'000, 'a'), 0, false}));
    out.insert(out.end(), f.begin(), f.end());
    ++frames;
  }
  return out;
}

TEST(ReadFrames, ABurstOfValidFramesIsCutAsItArrivesAndNeverTripsTheCap) {
  std::size_t frames = 0;
  const Bytes bytes = burst(frames);
  ScriptedStream s(chunked(bytes, ReadStatus::WouldBlock));
  Bytes buffer;
  // The budget is four times the input, so it cannot be what ends the call; Drained must come from
  // the script's WouldBlock.
  const auto got = read_frames<ServerMessage>(s, buffer, 4 * bytes.size());
  EXPECT_EQ(got.end, ReadEnd::Drained) << got.error.text;
  EXPECT_EQ(got.messages.size(), frames);
  EXPECT_TRUE(buffer.empty());

  // The same bytes read whole before any decoding trip the cap.
  ScriptedStream whole(chunked(bytes, ReadStatus::WouldBlock));
  Bytes unread;
  const auto capped = read_into(whole, unread);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().text, "read buffer over cap");
}

// Runs a table of scripts through read_frames and checks how the call ended, how many messages it
// returned, how the error text starts and which bytes stay in the buffer.
TEST(ReadFrames, HowACallEnds) {
  const Bytes one = encode(ServerMessage(server_msg::GatherEnd{"Log_01", 3}));
  const Bytes two = encode(ServerMessage(server_msg::AdminStatus{true}));
  // A four-byte big-endian length of 1, followed by a one-byte payload that does not decode.
  const Bytes garbage = hex("00 00 00 01 C8");
  struct Case {
    std::string what;
    std::deque<ScriptedStream::Step> steps;
    // Limits how much one call takes from the stream. The last case sets it to the size of the
    // first frame, so the second step is never read and the buffer ends empty.
    std::size_t budget;
    ReadEnd end;
    // Zero for both BadFrame cases although a valid frame comes first: that frame is gone from the
    // buffer, yet the result holds no messages.
    std::size_t messages;
    // Compared with starts_with, so an empty string accepts any text.
    std::string error; // the start of the error text
    // For a bad frame this begins with the offending bytes, since they are not removed. The length
    // 00 10 00 01 is 1,048,577 and is refused from the header alone.
    Bytes left;
  };
  using S = ReadStatus;
  Case cases[] = {
      {"a half frame stays for the next call",
       {{S::Data, test::concat({one, Bytes(two.begin(), two.begin() + 3)})}, {S::WouldBlock, {}}},
       1 << 20,
       ReadEnd::Drained,
       1,
       "",
       Bytes(two.begin(), two.begin() + 3)},
      {"frames before the close count",
       {{S::Data, test::concat({one, two})}, {S::Closed, {}}},
       1 << 20,
       ReadEnd::Closed,
       2,
       "",
       {}},
      {"frames before a failed read count",
       {{S::Data, one}, {S::Failed, {}}},
       1 << 20,
       ReadEnd::Failed,
       1,
       "reset by peer",
       {}},
      {"a length over the cap ends the call before its payload",
       {{S::Data, test::concat({one, hex("00 10 00 01")})}},
       1 << 20,
       ReadEnd::BadFrame,
       0,
       "frame length over cap",
       hex("00 10 00 01")},
      {"an undecodable frame ends the call",
       {{S::Data, test::concat({one, garbage, two})}},
       1 << 20,
       ReadEnd::BadFrame,
       0,
       "undecodable frame (1 B): ",
       test::concat({garbage, two})},
      {"the budget leaves the rest in the stream",
       {{S::Data, one}, {S::Data, two}},
       one.size(),
       ReadEnd::Budget,
       1,
       "",
       {}},
  };
  for (Case& c : cases) {
    // The steps are moved out of the case, which is why the loop takes it by non-const reference.
    ScriptedStream s(std::move(c.steps));
    Bytes buffer;
    const auto got = read_frames<ServerMessage>(s, buffer, c.budget);
    EXPECT_EQ(got.end, c.end) << c.what;
    EXPECT_EQ(got.messages.size(), c.messages) << c.what;
    EXPECT_TRUE(got.error.text.starts_with(c.error)) << c.what << ": " << got.error.text;
    EXPECT_EQ(buffer, c.left) << c.what;
  }
}

// A connected pair of loopback TCP sockets; the client end is non-blocking, as the game client's is.
class Loopback {
public:
  // Uses EXPECT rather than ASSERT because a fatal assertion returns from its function, which
  // googletest does not support in constructors.
  Loopback() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    // The port stays 0, so the kernel picks a free one at bind and getsockname reads it back for
    // the connect.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    client_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Listening comes first, so the kernel completes this connect through the backlog and one
    // thread can connect and then accept.
    EXPECT_EQ(::connect(client_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    server_ = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    EXPECT_GE(server_, 0);
    // Set after connect, which would otherwise return before the connection is made. The server
    // end stays blocking.
    EXPECT_EQ(::fcntl(client_, F_SETFL, ::fcntl(client_, F_GETFL) | O_NONBLOCK), 0);
  }
  ~Loopback() {
    close_server();
    ::close(client_);
  }
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;

  // Loops because send may take part of the data. It blocks once the socket buffers are full, so
  // large input needs a reader running at the same time. MSG_NOSIGNAL turns a write to a closed
  // connection into an error instead of a signal that ends the process.
  void send_all(const Bytes& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(server_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      ASSERT_GT(n, 0) << std::strerror(errno);
      done += static_cast<std::size_t>(n);
    }
  }
  // Resetting the descriptor to -1 lets a test close this end early and the destructor call it
  // again.
  void close_server() {
    if (server_ >= 0) {
      ::close(server_);
      server_ = -1;
    }
  }
  // Waits until the peer's close has reached the client, so one read sees both the last bytes and the end.
  void wait_for_peer_close() const {
    pollfd p{client_, POLLRDHUP, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
  }
  // The outcome of poll is ignored: after five seconds without data the caller simply goes on to
  // its next read.
  void wait_readable() const {
    pollfd p{client_, POLLIN, 0};
    ::poll(&p, 1, 5000);
  }
  [[nodiscard]] int server() const { return server_; }
  [[nodiscard]] int client() const { return client_; }

private:
  int client_ = -1;
  int server_ = -1;
};

TEST(ReadIntoSocket, NothingWaitingIsStillOpen) {
  Loopback net;
  FdStream stream(net.client());
  Bytes buffer;
  auto got = read_into(stream, buffer);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_TRUE(*got);
  EXPECT_TRUE(buffer.empty());
}

TEST(ReadIntoSocket, PeerClosingWithBytesInFlightKeepsThem) {
  Loopback net;
  const Bytes frames =
      test::concat({encode(ServerMessage(server_msg::AdminStatus{.is_admin = true})),
                    encode(ServerMessage(server_msg::GatherEnd{.item = "Log_01", .amount = 3})), Bytes(20000, 0)});
  // The split ignores frame boundaries, since read_into moves bytes without looking at frames.
  net.send_all(Bytes(frames.begin(), frames.begin() + 7));
  net.wait_readable();
  FdStream stream(net.client());
  Bytes buffer;
  auto first = read_into(stream, buffer);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_TRUE(*first);

  // Sent on the test's own thread with nobody reading, so the rest has to fit in the socket
  // buffers.
  net.send_all(Bytes(frames.begin() + 7, frames.end()));
  net.close_server();
  net.wait_for_peer_close();
  auto second = read_into(stream, buffer);
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_FALSE(*second) << "the peer closed";
  EXPECT_EQ(buffer, frames) << "bytes read in the closing call stay in the buffer";
}

TEST(ReadIntoSocket, OverCapInputFailsEvenInSmallFrames) {
  Loopback net;
  const Bytes ok = encode(ServerMessage(server_msg::PasswordChangeOk{}));
  Bytes flood;
  while (flood.size() <= kMaxReadBuffer) {
    flood.insert(flood.end(), ok.begin(), ok.end());
  }
  // The flood is larger than the cap, so it is sent while the loop below drains it.
  std::thread sender([&net, &flood] { net.send_all(flood); });
  FdStream stream(net.client());
  Bytes buffer;
  std::optional<IoError> error;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // A call that finds the socket empty returns true before the cap is reached, so several calls
  // may be needed; they fill the same buffer. Once it holds more than the cap, less than one frame
  // is unsent or unread, and the sender can finish.
  while (!error && std::chrono::steady_clock::now() < deadline) {
    net.wait_readable();
    auto got = read_into(stream, buffer);
    if (!got) {
      error = got.error();
    } else {
      ASSERT_TRUE(*got) << "the peer never closes here";
    }
  }
  sender.join();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->text, "read buffer over cap");
}

TEST(ReadFramesSocket, AFloodOfValidFramesIsReadWhole) {
  Loopback net;
  const Bytes ok = encode(ServerMessage(server_msg::PasswordChangeOk{}));
  Bytes flood;
  std::size_t frames = 0;
  while (flood.size() <= 2 * kMaxReadBuffer) {
    flood.insert(flood.end(), ok.begin(), ok.end());
    ++frames;
  }
  std::thread sender([&net, &flood] { net.send_all(flood); });
  FdStream stream(net.client());
  Bytes buffer;
  std::size_t got = 0;
  bool open = true;
  while (open && got < frames) {
    net.wait_readable();
    const auto read = read_frames<ServerMessage>(stream, buffer, kMaxReadBuffer);
    // Drained and Budget both leave the connection usable, and a frame cut in half stays in
    // `buffer` for the next call. Closed, Failed and BadFrame end the loop.
    open = read.end == ReadEnd::Drained || read.end == ReadEnd::Budget;
    EXPECT_TRUE(open) << read.error.text;
    got += read.messages.size();
  }
  if (!open) {
    ::shutdown(net.client(), SHUT_RDWR); // the sender stops instead of waiting for a reader
  }
  sender.join();
  EXPECT_EQ(got, frames);
  EXPECT_TRUE(buffer.empty());
}

TEST(ReadIntoSocket, ResetIsAnError) {
  Loopback net;
  net.send_all(hex("00 00"));
  linger hard{1, 0}; // close with a reset instead of an orderly end
  ASSERT_EQ(::setsockopt(net.server(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
  net.close_server();
  // Without this wait the read could run before the reset arrives and see an open connection. poll
  // also reports errors and hang-ups that were not asked for.
  net.wait_for_peer_close();
  FdStream stream(net.client());
  Bytes buffer;
  auto got = read_into(stream, buffer);
  // The two bytes sent earlier may or may not be read first; either way the call has to end in the
  // error.
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, IoErrorKind::ConnectionReset);
  EXPECT_EQ(got.error().os_code, ECONNRESET);
  EXPECT_FALSE(got.error().text.empty());
}

} // namespace
} // namespace velkrin
