// NetClient against the scripted test server over real loopback TCP: connecting, sending, reading, every status
// text, the caps and the time-out.
#include "memory_scan.hpp"
#include "net.hpp"
#include "os/socket.hpp"
#include "proto/frame.hpp"
#include "proto/version.hpp"
#include "refusing_port.hpp"
#include "test_server/server.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace velkrin::client {
namespace {

using namespace std::chrono_literals;
using test_server::Script;
using test_server::TestServer;
namespace sm = server_msg;

// The condition is tested before each poll, so one that already holds returns at once and reads
// nothing further from the socket. The deadline runs on the real clock. A false return means the
// condition did not come true in time.
bool poll_until(NetClient& net, const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    net.poll();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Waits until the attempt has ended either way and then asks how, so a refused attempt returns
// false at once and does not use up the five seconds. It stops at the poll that opened the
// connection, before any frame has been read.
bool connect_to(NetClient& net, const TestServer& server) {
  net.connect(server.address());
  return poll_until(net, [&] { return !net.connecting(); }) && net.connected();
}

// Waits on the server's transcript without polling the client, so whatever is awaited must already
// have left the client. More than n messages of type M also satisfy it.
template <class M> bool wait_count(const TestServer& server, std::size_t n) {
  return server.wait_for([n](const test_server::Transcript& t) { return test_server::count<M>(t) >= n; });
}

// Connections count from 0 in this test server, so a test that connects twice must say which one
// it expects to see closed. The client is not polled while this waits.
bool wait_disconnected(const TestServer& server, std::size_t connection = 0) {
  return server.wait_for([connection](const test_server::Transcript& t) {
    for (const auto& e : t) {
      if (const auto* d = std::get_if<test_server::Disconnected>(&e); d != nullptr && d->connection == connection) {
        return true;
      }
    }
    return false;
  });
}

TEST(NetClient, ConnectsThenReadsFromTheNextFrameOn) {
  // The greeting is scripted for the moment of connecting, so it may already lie in the socket
  // when the client finds its connection open. That makes the empty list checked further down a
  // real test.
  TestServer server(Script().on_connect({test_server::send(sm::ConnectOk{"0.19.0", true})}));
  NetClient net;
  EXPECT_FALSE(net.send(client_msg::ListCharacters{})); // idle: dropped
  net.connect(server.address());
  EXPECT_TRUE(net.connecting());
  EXPECT_FALSE(net.send(client_msg::ListCharacters{})); // connecting: dropped
  ASSERT_TRUE(poll_until(net, [&] { return net.connected(); }));
  EXPECT_FALSE(net.connecting());
  EXPECT_TRUE(net.incoming.empty()); // the frame that opens the connection reads nothing
  ASSERT_TRUE(poll_until(net, [&] { return !net.incoming.empty(); }));
  EXPECT_EQ(net.incoming.front(), (ServerMessage{sm::ConnectOk{"0.19.0", true}}));
  EXPECT_FALSE(net.status.has_value());
  // The two early sends returned false; the zero count shows that neither was queued and sent once
  // the connection stood.
  EXPECT_EQ(test_server::count<client_msg::ListCharacters>(server.transcript()), 0U);
}

TEST(NetClient, SendsFramesTheServerDecodes) {
  TestServer server{Script()};
  NetClient net;
  ASSERT_TRUE(connect_to(net, server));
  EXPECT_TRUE(net.send(client_msg::Chat{"hello"}));
  EXPECT_TRUE(net.send(client_msg::ListCharacters{}));
  // TCP keeps the order, so once the second message is in the transcript the first must be there
  // too, and the exact count of two can be checked without a further wait.
  ASSERT_TRUE(wait_count<client_msg::ListCharacters>(server, 1));
  const auto msgs = test_server::messages(server.transcript());
  ASSERT_EQ(msgs.size(), 2U);
  EXPECT_EQ(msgs[0], ClientMessage{client_msg::Chat{"hello"}});
}

TEST(NetClient, ReconnectingSendsLogoutOnTheOldConnectionFirst) {
  TestServer server{Script()};
  NetClient net;
  ASSERT_TRUE(connect_to(net, server));
  // Both values are planted by hand, to show which of them a second connect clears.
  net.status = "stale";
  net.incoming.emplace_back(sm::DeleteCharacterOk{});
  ASSERT_TRUE(connect_to(net, server));
  EXPECT_FALSE(net.status.has_value()); // a new attempt clears a status not yet taken
  EXPECT_EQ(net.incoming.size(), 1U);   // but not the messages
  // The logout has to reach the server before the old stream closes. Waiting for connection 0 to
  // end also makes sure that nothing more can arrive on it when the transcript is walked below.
  ASSERT_TRUE(wait_count<client_msg::Logout>(server, 1));
  ASSERT_TRUE(wait_disconnected(server, 0));
  // A logout sent on the new stream would show up here as connection 1.
  for (const auto& e : server.transcript()) {
    if (const auto* r = std::get_if<test_server::Received>(&e)) {
      EXPECT_EQ(r->connection, 0U);
    }
  }
}

TEST(NetClient, DisconnectSendsLogoutAndKeepsAWaitingStatus) {
  TestServer server{Script()};
  NetClient net;
  ASSERT_TRUE(connect_to(net, server));
  // Unlike a new attempt, a plain disconnect must leave this text alone, or the player would lose
  // the reason before it had been taken.
  net.status = "Connection lost";
  net.disconnect();
  EXPECT_FALSE(net.connected());
  EXPECT_EQ(net.status, "Connection lost");
  ASSERT_TRUE(wait_count<client_msg::Logout>(server, 1));
  EXPECT_TRUE(wait_disconnected(server));
}

// Failures of the socket and failures to parse the address come out by the same path: the attempt
// ends, nothing is connected and the status holds the exact text. A port must fit 16 bits, so
// 70000 is refused just as a word is.
TEST(NetClient, ConnectErrorsBecomeTheStatus) {
  struct Case {
    std::string address;
    std::string status;
  };
  const testing::RefusingPort refusing;
  const Case cases[] = {
      {refusing.address(), "Connection refused"},
      {"localhost-without-port", "invalid socket address"},
      {"127.0.0.1:port", "invalid port value"},
      {"127.0.0.1:70000", "invalid port value"},
  };
  for (const auto& c : cases) {
    // A new client for each address, so a status left by the case before cannot satisfy this one.
    NetClient net;
    net.connect(c.address);
    ASSERT_TRUE(poll_until(net, [&] { return !net.connecting(); })) << c.address;
    EXPECT_FALSE(net.connected());
    EXPECT_EQ(net.status, c.status) << c.address;
  }
}

TEST(NetClient, UnknownHostGivesTheResolverText) {
  NetClient net;
  net.connect("no-such-host.invalid:25000");
  // Fifteen seconds outlast the client's own limit of ten, so the wait ends even if the resolver
  // hangs. The text is only required not to be empty, since resolvers word this error differently.
  ASSERT_TRUE(poll_until(
      net, [&] { return !net.connecting(); }, 15s));
  ASSERT_TRUE(net.status.has_value());
  EXPECT_FALSE(net.status->empty());
  EXPECT_FALSE(net.connected());
}

TEST(NetClient, OnlyTheFirstFourAddressesAreTried) {
  TestServer listening{Script()};
  const testing::RefusingPort refusing;
  std::vector<os::SocketAddress> addresses;
  addresses.reserve(6);
  // Four refusing entries take up the whole allowance. The listening ones stand at indexes 4 and
  // 5, so reaching either would turn the expected error into a success.
  for (int i = 0; i < 4; ++i) {
    addresses.push_back(*os::SocketAddress::parse_ip("127.0.0.1", refusing.port()));
  }
  addresses.push_back(*os::SocketAddress::parse_ip("127.0.0.1", listening.port())); // would succeed
  addresses.push_back(*os::SocketAddress::parse_ip("127.0.0.1", listening.port()));
  // Calls the socket layer directly, because a host name could not be made to resolve to a chosen
  // list of addresses.
  const auto result = os::connect_first(addresses, kMaxAddressesTried, kAddressConnectTimeout);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "Connection refused");
  // With no address there is no connect error to pass on, so an empty list has a text of its own.
  EXPECT_FALSE(os::connect_first({}, kMaxAddressesTried, kAddressConnectTimeout));
  EXPECT_EQ(os::connect_first({}, kMaxAddressesTried, kAddressConnectTimeout).error().text, "no addresses resolved");
  // The same list from index 4 on succeeds, which proves that the limit stopped the first call and
  // not a fault in the later addresses.
  EXPECT_TRUE(os::connect_first(std::span(addresses).subspan(4), kMaxAddressesTried, kAddressConnectTimeout));
}

TEST(NetClient, AttemptsPastTenSecondsTimeOutAndALateStreamIsClosed) {
  TestServer server{Script()};
  NetClient net;
  net.connect(server.address());
  // Only the server is watched here. A poll would let the client take up the finished connection,
  // and the late case would be gone.
  ASSERT_TRUE(server.wait_for([](const test_server::Transcript& t) { return !t.empty(); })); // the worker connected
  std::this_thread::sleep_for(50ms); // let the worker hand the stream over
  // The time is handed to poll, so no test has to wait ten seconds. The stream is ready by now,
  // yet the limit is passed by one nanosecond and the time-out must win.
  net.poll(*net.connect_started + kConnectGiveUp + 1ns);
  EXPECT_FALSE(net.connecting());
  EXPECT_FALSE(net.connected());
  EXPECT_EQ(net.status, "connection timed out");
  EXPECT_TRUE(wait_disconnected(server)); // the stream that came too late was closed
}

TEST(NetClient, AttemptThatNeverCompletesTimesOut) {
  TestServer server(test_server::misbehaving(test_server::Misbehaviour::NeverAccept));
  NetClient net;
  net.connect(server.address());
  // A poll at the real time, well inside the limit, must leave the attempt running.
  net.poll();
  EXPECT_TRUE(net.connecting());
  net.poll(*net.connect_started + kConnectGiveUp); // exactly 10 s is still in time
  EXPECT_TRUE(net.connecting());
  net.poll(*net.connect_started + kConnectGiveUp + 1ns);
  EXPECT_FALSE(net.connecting());
  EXPECT_EQ(net.status, "connection timed out");
}

TEST(NetClient, AServerThatNeverSpeaksTimesOutAsAnAttemptWould) {
  TestServer server(test_server::misbehaving(test_server::Misbehaviour::Silent));
  NetClient net;
  ASSERT_TRUE(connect_to(net, server));
  // The start of the attempt stays set after the connection is made. The server's silence is
  // measured from there, not from the moment the connection opened, so connecting and the first
  // answer share one limit.
  const engine::Instant started = *net.connect_started;
  // Exactly at the limit still counts as in time; the poll one nanosecond later is the first to
  // give up.
  net.poll(started + kConnectGiveUp);
  EXPECT_TRUE(net.connected());
  EXPECT_FALSE(net.status.has_value());
  net.poll(started + kConnectGiveUp + 1ns);
  EXPECT_FALSE(net.connected());
  EXPECT_EQ(net.status, "connection timed out");
  EXPECT_TRUE(wait_disconnected(server));
}

TEST(NetClient, AServerQuietBetweenWholeFramesIsLeftAlone) {
  TestServer server(Script().on_connect({test_server::send(sm::ConnectOk{"0.19.0", true})}));
  NetClient net;
  ASSERT_TRUE(connect_to(net, server));
  ASSERT_TRUE(poll_until(net, [&] { return !net.incoming.empty(); }));
  // No part of a frame is waiting, so no frame clock runs.
  EXPECT_FALSE(net.frame_started.has_value());
  // An hour after the attempt began is far past the connect limit, which no longer applies once
  // the first frame has come.
  net.poll(*net.connect_started + std::chrono::hours(1));
  EXPECT_TRUE(net.connected());
  EXPECT_FALSE(net.status.has_value());
}

TEST(NetClient, AFrameStuckHalfWayTimesOut) {
  TestServer server(test_server::misbehaving(test_server::Misbehaviour::StopMidFrame));
  NetClient net;
  ASSERT_TRUE(connect_to(net, server));
  // Both conditions are needed: the first frame has been delivered and a piece of the second is
  // left in the inbox. With only the first, the clock of the broken frame might not have started.
  ASSERT_TRUE(poll_until(net, [&] { return !net.incoming.empty() && !net.inbox.empty(); }));
  ASSERT_TRUE(net.frame_started.has_value());
  // Copied while the frame is still pending, so both polls below measure from the same instant.
  const engine::Instant begun = *net.frame_started;
  net.poll(begun + kIncompleteFrameGiveUp);
  EXPECT_TRUE(net.connected());
  net.poll(begun + kIncompleteFrameGiveUp + 1ns);
  EXPECT_FALSE(net.connected());
  EXPECT_EQ(net.status, "connection timed out");
  ASSERT_EQ(net.incoming.size(), 1U); // the whole frame before it still counts
  EXPECT_TRUE(std::holds_alternative<sm::ConnectOk>(net.incoming[0]));
  EXPECT_TRUE(wait_disconnected(server));
}

TEST(NetClient, AFrameTimesFromItsOwnFirstBytes) {
  // Encodes one chat line and cuts its bytes in the middle. The time field, 1 or 2, serves as a
  // mark by which the two frames are told apart after decoding.
  const auto halves = [](std::int64_t time) {
    const std::vector<std::uint8_t> frame = encode(ServerMessage{sm::Chat{"[SERVER]", "a line", time, false}});
    const auto mid = frame.begin() + static_cast<std::ptrdiff_t>(frame.size() / 2);
    return std::pair{std::vector<std::uint8_t>(frame.begin(), mid), std::vector<std::uint8_t>(mid, frame.end())};
  };
  const auto [first_a, first_b] = halves(1);
  const auto [second_a, second_b] = halves(2);
  // The greeting satisfies the limit on the first answer, so from here on only the clock for
  // unfinished frames can end the connection.
  TestServer server(
      Script().on_connect({test_server::send(sm::ConnectOk{"0.19.0", true}), test_server::send_bytes(first_a)}));
  NetClient net;
  ASSERT_TRUE(connect_to(net, server));
  ASSERT_TRUE(poll_until(net, [&] { return !net.inbox.empty(); }));
  const engine::Instant begun = *net.frame_started;

  // The rest of the first frame and the start of a second arrive late, yet in time for the first.
  std::vector<std::uint8_t> rest = first_b;
  // Joined into one push, so that the bytes ending the first frame and those starting the second
  // can arrive in a single read, with no moment of an empty inbox between them.
  rest.insert(rest.end(), second_a.begin(), second_a.end());
  server.push({test_server::send_bytes(rest)});
  const engine::Instant late = begun + kIncompleteFrameGiveUp;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // A loop of its own, because poll_until would poll at the real time and each poll here must see
  // the late one. It also ends when the connection drops, so the check below can print the status.
  while (net.incoming.size() < 2 && net.connected() && std::chrono::steady_clock::now() < deadline) {
    net.poll(late);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(net.connected()) << *net.status;
  ASSERT_EQ(net.incoming.size(), 2U);
  EXPECT_EQ(std::get<sm::Chat>(net.incoming[1]).time, 1);
  EXPECT_EQ(net.frame_started, late); // the second frame began with the read that finished the first

  // This is twice the limit after the first frame began. Had the second frame inherited that
  // start, the connection would be lost here; counted from its own start it is exactly in time.
  net.poll(late + kIncompleteFrameGiveUp);
  EXPECT_TRUE(net.connected());
  server.push({test_server::send_bytes(second_b)});
  ASSERT_TRUE(poll_until(net, [&] { return net.incoming.size() == 3; }));
  EXPECT_FALSE(net.frame_started.has_value());
  // With the last frame complete there is nothing to time, so even ten limits later the connection
  // stands.
  net.poll(late + 10 * kIncompleteFrameGiveUp);
  EXPECT_TRUE(net.connected());
}

TEST(NetClient, ServerClosingIsConnectionLost) {
  TestServer server(test_server::misbehaving(test_server::Misbehaviour::CloseMidFrame));
  NetClient net;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(connect_to(net, server));
  ASSERT_TRUE(poll_until(net, [&] { return net.status.has_value(); }));
  // Capturing began before the connection was made, since whichever poll first sees the close
  // prints the line.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(net.status, "Connection lost");
  EXPECT_FALSE(net.connected());
  EXPECT_TRUE(net.incoming.empty()); // half a frame is no message
  // A search and not a comparison, so other output during the connection does not matter.
  EXPECT_NE(err.find("[net] poll: read_into -> Ok(false) -> Connection lost\n"), std::string::npos) << err;
}

TEST(NetClient, FramesThatArriveWithTheCloseAreKept) {
  Script script;
  // The refusal and the close are one reply, so both can be on their way before the client looks
  // again.
  script.reply<client_msg::Login>(
      {test_server::send(sm::LoginFail{"Invalid account name or password"}), test_server::close()});
  TestServer server(std::move(script));
  NetClient net;
  ASSERT_TRUE(connect_to(net, server));
  ASSERT_TRUE(net.send(client_msg::Login{"alice", "pw"}));
  // This waits on the server alone. Polling the client instead could take the frame in one read
  // and the close in a later one, which is the easy case.
  ASSERT_TRUE(wait_disconnected(server));
  std::this_thread::sleep_for(50ms); // the frame and the close both wait in the socket now
  ::testing::internal::CaptureStderr();
  // This one poll has to do both: deliver the frame it read and report the end of the stream.
  // Giving up at the close first would lose the reason for the refused login.
  net.poll();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(net.status, "Connection lost");
  ASSERT_EQ(net.incoming.size(), 1U);
  EXPECT_EQ(net.incoming[0], ServerMessage{sm::LoginFail{"Invalid account name or password"}});
}

// A length that is too large and a payload that does not decode must both end the connection, not
// just set a status, so the server's side is checked for the close as well. Only the start of the
// text is compared.
TEST(NetClient, ProtocolErrors) {
  struct Case {
    test_server::Misbehaviour how;
    std::string status_prefix;
  };
  const Case cases[] = {
      {test_server::Misbehaviour::OverCapLength, "Protocol error: frame length over cap"},
      {test_server::Misbehaviour::Garbage, "Protocol error: undecodable frame (5 B)"},
  };
  for (const auto& c : cases) {
    TestServer server(test_server::misbehaving(c.how));
    NetClient net;
    ASSERT_TRUE(connect_to(net, server));
    ASSERT_TRUE(poll_until(net, [&] { return net.status.has_value(); }));
    EXPECT_TRUE(net.status->starts_with(c.status_prefix)) << *net.status;
    EXPECT_FALSE(net.connected());
    EXPECT_TRUE(wait_disconnected(server));
  }
}

TEST(NetClient, AProtocolErrorDropsTheWholeRead) {
  std::vector<std::uint8_t> bytes = encode(ServerMessage{sm::ConnectOk{"0.19.0", true}});
  // A well-formed frame with bad content: the length reads as 1, and the single payload byte 0xC8
  // decodes to no message. Its framing is valid, so the fault shows only when the payload is
  // decoded.
  const std::vector<std::uint8_t> bad = {0x00, 0x00, 0x00, 0x01, 0xC8};
  bytes.insert(bytes.end(), bad.begin(), bad.end());
  Script script;
  script.reply<client_msg::ListCharacters>({test_server::send_bytes(bytes)});
  TestServer server(std::move(script));
  NetClient net;
  ASSERT_TRUE(connect_to(net, server));
  ASSERT_TRUE(net.send(client_msg::ListCharacters{}));
  // Waits on the server and leaves the client unpolled, so the good frame is not read ahead of the
  // bad one.
  ASSERT_TRUE(wait_count<client_msg::ListCharacters>(server, 1));
  std::this_thread::sleep_for(50ms); // both frames wait in the socket: one read takes them
  net.poll();
  ASSERT_TRUE(net.status.has_value());
  EXPECT_TRUE(net.status->starts_with("Protocol error: undecodable frame")) << *net.status;
  // The greeting in front of the bad frame would decode, but it is dropped with the rest of that
  // read. When the server merely closes, by contrast, whole frames are kept.
  EXPECT_TRUE(net.incoming.empty());
}

TEST(NetClient, ABurstOfValidFramesBeyondTheReadCapKeepsTheConnection) {
  // Like a crowded world's snapshots piling up behind one slow client frame: more than the read cap of valid
  // frames waits unread when the client next polls.
  test_server::Actions burst;
  std::size_t bytes = 0;
  // Adds chat lines of a little over 100,000 bytes until the total exceeds the read cap by more
  // than 262,144. The counter goes into the time field, so the last message can be recognised at
  // the end.
  for (std::int64_t i = 0; bytes <= kMaxReadBuffer + 262'144; ++i) {
    ServerMessage m = sm::Chat{"[SERVER]", std::string(100'000, 'x'), i, false};
    // Measured before the message is moved into the list; afterwards its text would be gone. The
    // sum is what the server must have written.
    bytes += encode(m).size();
    burst.push_back(test_server::send(std::move(m)));
  }
  Script script;
  // Not moved, because the size of the list is still needed as the expected count.
  script.reply<client_msg::ListCharacters>(burst);
  TestServer server(std::move(script));
  NetClient net;
  ASSERT_TRUE(connect_to(net, server));
  ASSERT_TRUE(net.send(client_msg::ListCharacters{}));
  ASSERT_TRUE(server.wait_written(bytes)); // all of it sits in the sockets; the client has read none of it
  ::testing::internal::CaptureStderr();
  // Ends on a lost connection too, so a failure appears at once with the captured log and not as a
  // bare time-out.
  const bool all = poll_until(net, [&] { return net.incoming.size() >= burst.size() || !net.connected(); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(all);
  EXPECT_TRUE(net.connected()) << err;
  EXPECT_FALSE(net.status.has_value()) << *net.status;
  ASSERT_EQ(net.incoming.size(), burst.size());
  // The counter started at 0, so the last of n messages carries n - 1. This shows that the final
  // frame came through and stands last.
  EXPECT_EQ(std::get<sm::Chat>(net.incoming.back()).time, static_cast<std::int64_t>(burst.size()) - 1);
  EXPECT_TRUE(net.inbox.empty());
}

TEST(NetClient, TheCapsStillStopAHostilePeer) {
  struct Case {
    std::string what;
    std::vector<std::uint8_t> bytes;
    std::string status_prefix;
  };
  // A frame of the largest size whose payload never decodes: the read buffer holds it whole, no more.
  std::vector<std::uint8_t> junk = {0x00, 0x10, 0x00, 0x00};
  // The length bytes 00 10 00 00 read as 1,048,576, the largest payload allowed, and that number
  // appears in the error: the four length bytes are not counted in it. The other case says
  // 1,048,577 and is refused on its length alone, as no payload follows.
  junk.resize(junk.size() + kMaxFramePayload, 0xFF);
  const Case cases[] = {
      {"one frame over the cap", {0x00, 0x10, 0x00, 0x01}, "Protocol error: frame length over cap"},
      {"a flood that never decodes", junk, "Protocol error: undecodable frame (1048576 B)"},
  };
  for (const Case& c : cases) {
    Script script;
    script.reply<client_msg::ListCharacters>({test_server::send_bytes(c.bytes)});
    TestServer server(std::move(script));
    NetClient net;
    ASSERT_TRUE(connect_to(net, server));
    ASSERT_TRUE(net.send(client_msg::ListCharacters{}));
    ASSERT_TRUE(poll_until(net, [&] { return net.status.has_value(); })) << c.what;
    EXPECT_TRUE(net.status->starts_with(c.status_prefix)) << c.what << ": " << *net.status;
    EXPECT_FALSE(net.connected()) << c.what;
  }
}

// A peer that accepts and never reads, so the client's socket fills up.
class DeafPeer {
public:
  DeafPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the kernel pick a free one; getsockname below finds out which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // An ASSERT returns from the function it stands in and does not compile in a constructor,
    // hence EXPECT.
    EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::listen(listener_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~DeafPeer() {
    ::close(listener_);
    // Still -1 if accept was not called or failed, and then there is nothing to close.
    if (peer_ >= 0) {
      ::close(peer_);
    }
  }
  // A copy would close the same descriptors a second time.
  DeafPeer(const DeafPeer&) = delete;
  DeafPeer& operator=(const DeafPeer&) = delete;
  // Blocks until a connection is waiting, so it is called after the client has connected. The
  // kernel completes the handshake for a listening socket by itself, which is why the client can
  // be connected before this runs.
  void accept() { peer_ = ::accept(listener_, nullptr, nullptr); }
  [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
  int listener_ = -1;
  int peer_ = -1;
  std::uint16_t port_ = 0;
};

TEST(NetClient, PendingSendCap) {
  DeafPeer peer;
  NetClient net;
  net.connect(peer.address());
  ASSERT_TRUE(poll_until(net, [&] { return !net.connecting(); }));
  ASSERT_TRUE(net.connected());
  peer.accept();
  // Fill the socket until it takes nothing more.
  const ClientMessage big = client_msg::Chat{std::string(60'000, 'x')};
  // The outbox stays empty as long as the socket takes a whole message. The first remainder left
  // in it shows that the buffers on both sides are full.
  while (net.outbox.empty()) {
    ASSERT_TRUE(net.send(big));
  }
  // Sets the backlog to exactly the cap. The bytes may be anything, as the peer does not read
  // them. Exactly the cap is still allowed, so the flush reports success although nothing can
  // leave.
  net.outbox.assign(kMaxPendingSend, 0);
  EXPECT_TRUE(net.flush_outbox());
  // Polled at the moment of connecting: the peer never speaks, and only the send cap is under test here.
  const engine::Instant started = *net.connect_started;
  net.poll(started);
  EXPECT_TRUE(net.connected());
  EXPECT_FALSE(net.status.has_value());

  // A send that ends over the cap only returns false; the next poll declares the loss.
  EXPECT_FALSE(net.send(client_msg::Login{"alice", "hunter2-secret"}));
  EXPECT_TRUE(net.connected());
  ::testing::internal::CaptureStderr();
  net.poll(started);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(net.connected());
  EXPECT_EQ(net.status, "Connection lost");
  // The whole output is compared, so a log line that printed the password would fail here too.
  EXPECT_EQ(err, "[net] poll: flush_outbox failed -> Connection lost\n");
  EXPECT_TRUE(net.outbox.empty()) << "what can no longer be sent, a password among it, is not kept";
}

TEST(NetClient, APasswordSentLeavesNoCopy) {
  DeafPeer peer; // never reads: what was written waits in the kernel, outside the process
  NetClient net;
  net.connect(peer.address());
  ASSERT_TRUE(poll_until(net, [&] { return !net.connecting(); }));
  ASSERT_TRUE(net.connected());
  peer.accept();
  struct Case {
    std::string what;
    std::function<ClientMessage(std::string)> message;
  };
  const Case cases[] = {
      {"login",
       [](std::string pw) {
         // Moved on, not copied. A string of this length lies on the heap, so the move hands over
         // its buffer and the parameter keeps no second copy for the search to find.
         return client_msg::Login{"alice", std::move(pw)};
       }},
      {"new account",
       [](std::string pw) {
         return client_msg::CreateAccount{"alice", std::move(pw)};
       }},
      {"password change",
       [](std::string pw) {
         return client_msg::ChangePassword{"old", std::move(pw)};
       }},
      {"account by an admin",
       [](std::string pw) {
         return client_msg::AdminCreateAccount{"bob", std::move(pw)};
       }},
  };
  unsigned seed = 10;
  for (const Case& c : cases) {
    // The test itself keeps only a masked form; a plain one would be found by its own search. Each
    // case takes a new seed, so remains of one password cannot be mistaken for another.
    const std::vector<std::uint8_t> secret = testing::masked_secret(64, ++seed);
    ClientMessage message = c.message(testing::unmasked(secret));
    ASSERT_TRUE(testing::memory_holds(secret, 24)) << "the search must see the password while it is held";
    // The message is given away, because a copy kept in the test would still hold the password
    // when memory is searched.
    ASSERT_TRUE(net.send(std::move(message)));
    // Must hold before the search means anything: unsent bytes in the outbox would rightly still
    // contain the password.
    EXPECT_TRUE(net.outbox.empty()) << c.what; // all of it taken by the socket
    EXPECT_FALSE(testing::memory_holds(secret, 24)) << c.what;
  }
}

} // namespace
} // namespace velkrin::client
