// The scripted test server over real loopback TCP, read the way the client reads: a non-blocking socket,
// read_into and decode_frames of the shared codec.
#include "proto/fd_stream.hpp"
#include "proto/frame.hpp"
#include "test_server/describe.hpp"
#include "test_server/server.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velkrin::test_server {
namespace {

using namespace std::chrono_literals;

// A bare client: connect with a time-out, send frames, poll what arrives.
class LoopbackClient {
public:
  // The descriptor stays -1 until connect() has run, so a client that was never connected closes
  // nothing.
  ~LoopbackClient() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }

  // True once connected; false when the attempt did not complete within the time-out.
  bool connect(std::uint16_t port, std::chrono::milliseconds timeout = 2s) {
    // The socket is made non-blocking before the attempt, so connect() returns at once and the
    // time-out is left to poll(). The later reads rely on the same flag to return when no data is
    // waiting.
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      return true;
    }
    // EINPROGRESS is the normal answer of a non-blocking attempt that is still under way; another
    // error means it has already failed.
    if (errno != EINPROGRESS) {
      return false;
    }
    pollfd p{fd_, POLLOUT, 0};
    // A pending attempt makes the socket writable once it is decided. A result of 0 is the
    // time-out and -1 a failed poll; both count as not connected.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) {
      return false;
    }
    // Being writable does not mean being connected, since a refused attempt also wakes poll().
    // SO_ERROR holds the outcome, with 0 for success.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    return err == 0;
  }

  void send(const ClientMessage& msg) const { send_bytes(encode(msg)); }
  void send_bytes(const std::vector<std::uint8_t>& bytes) const {
    // The whole frame must go out in one write, which holds for the small frames used here. A
    // failed ASSERT leaves just this function, so the calling test runs on.
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Polls until `n` messages have arrived, the peer closed, a read or decode failed, or the time-out passed.
  void poll_until(std::size_t n, std::chrono::milliseconds timeout = 5s) {
    // `n` is the total held in `messages` since the client was made, not the number of new ones:
    // after nine messages, poll_until(10) waits for one more. The function reports nothing itself,
    // so callers check the count, `open` and `error` afterwards.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    FdStream stream(fd_);
    while (std::chrono::steady_clock::now() < deadline && messages.size() < n && open && !error) {
      auto read = read_into(stream, inbox);
      if (!read) {
        error = read.error().text;
        return;
      }
      // The close is noted before decoding, so frames that arrived together with it are still
      // decoded below and the loop ends afterwards.
      open = *read;
      // Complete frames are taken out of the inbox, and the bytes of an unfinished one stay there
      // for the next round.
      auto decoded = decode_frames<ServerMessage>(inbox);
      if (!decoded) {
        error = decoded.error().text;
        return;
      }
      for (auto& m : *decoded) {
        messages.push_back(std::move(m));
      }
      // The read does not block, so without this pause the loop would spin at full speed until
      // data came.
      std::this_thread::sleep_for(2ms);
    }
  }

  std::vector<ServerMessage> messages;
  // Bytes received but not yet decoded; a non-empty inbox after polling shows a frame that was cut
  // short.
  std::vector<std::uint8_t> inbox;
  bool open = true;
  // Text of the first read or decode failure. It also stops later calls of poll_until, and a plain
  // close by the peer leaves it empty.
  std::optional<std::string> error;

private:
  int fd_ = -1;
};

// A condition for wait_for: the newest entry is a disconnect. The empty check comes first because
// back() needs at least one entry.
bool ended(const Transcript& t) {
  return !t.empty() && std::holds_alternative<Disconnected>(t.back());
}

// Checks that message `i` has type M and returns it. A wrong type records a failure and yields a
// static empty M, so the reference stays valid and the test can go on; an index past the end
// throws from at(). ASSERT cannot be used in a function that returns a value. Calls that ignore
// the result check just the type. The reference points into the vector, so it must not be used
// after a later poll_until, which may move the elements.
template <class M> const M& nth(const std::vector<ServerMessage>& msgs, std::size_t i) {
  EXPECT_LT(i, msgs.size());
  EXPECT_TRUE(std::holds_alternative<M>(msgs.at(i))) << i << ": " << message_name(msgs.at(i));
  static const M empty{};
  return std::holds_alternative<M>(msgs.at(i)) ? std::get<M>(msgs.at(i)) : empty;
}

TEST(TestServer, GameRunFromNewAccountToWorldAndChat) {
  TestServer server(game_script());
  ASSERT_TRUE(server.listening()) << server.error();
  EXPECT_EQ(server.address(), "127.0.0.1:" + std::to_string(server.port()));
  LoopbackClient client;
  ASSERT_TRUE(client.connect(server.port()));
  // The greeting comes without a request, so it takes index 0 and the answers start at index 1.
  client.poll_until(1);
  EXPECT_EQ(nth<server_msg::ConnectOk>(client.messages, 0), (server_msg::ConnectOk{"0.19.0", true}));

  client.send(client_msg::CreateAccount{"alice", "pw"});
  client.send(client_msg::Login{"alice", "pw"});
  client.send(client_msg::CreateCharacter{"Prof", "Warrior", CharLook{}});
  client.send(client_msg::ListCharacters{});
  client.send(client_msg::SelectCharacter{"Prof"});
  client.send(client_msg::Chat{"hello"});
  // Nine messages: the greeting, one answer each to the first four requests, three for
  // SelectCharacter (the confirmation, the player data and the world) and the chat line.
  client.poll_until(9);
  ASSERT_EQ(client.messages.size(), 9U) << client.error.value_or("");
  EXPECT_TRUE(nth<server_msg::CreateAccountOk>(client.messages, 1).characters.empty());
  EXPECT_TRUE(nth<server_msg::LoginOk>(client.messages, 2).characters.empty());
  nth<server_msg::CreateCharacterOk>(client.messages, 3);
  const auto& list = nth<server_msg::CharacterList>(client.messages, 4);
  ASSERT_EQ(list.characters.size(), 1U);
  EXPECT_EQ(list.characters[0].name, "Prof");
  EXPECT_EQ(list.characters[0].class_name, "Warrior");
  EXPECT_EQ(list.max_characters, 4U);
  nth<server_msg::SelectCharacterOk>(client.messages, 5);
  EXPECT_EQ(nth<server_msg::PlayerData>(client.messages, 6).inventory.slots.size(), 20U);
  const auto& world = nth<server_msg::WorldState>(client.messages, 7).data;
  EXPECT_TRUE(world.full);
  // The world lists characters by the lower-cased "account:character" key, while the name itself
  // keeps its capital, as the chat sender below shows.
  ASSERT_EQ(world.characters.count("alice:prof"), 1U);
  EXPECT_EQ(world.characters.at("alice:prof").position, (Vec2{160.0F, 500.0F}));
  const auto& chat = nth<server_msg::Chat>(client.messages, 8);
  EXPECT_EQ(chat.sender, "Prof");
  EXPECT_EQ(chat.text, "hello");

  // An unprompted line from the server.
  server.push({send(server_msg::Chat{"[SERVER]", "restart soon", 1, false})});
  client.poll_until(10);
  EXPECT_EQ(nth<server_msg::Chat>(client.messages, 9).text, "restart soon");

  client.send(client_msg::Logout{});
  // Waiting for the disconnect entry makes the transcript complete before it is copied and
  // compared below.
  ASSERT_TRUE(server.wait_for(ended));
  // No eleventh message is expected; the count keeps the loop running until it sees the close.
  client.poll_until(11, 2s);
  EXPECT_FALSE(client.open);

  const Transcript t = server.transcript();
  std::vector<std::string> lines;
  for (const auto& e : t) {
    lines.push_back(describe(e));
  }
  // The transcript holds what the server received and the connection's start and end, not what it
  // sent. The descriptions leave the passwords out.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "connected 0",
                       "received 0 CreateAccount account_name=\"alice\"",
                       "received 0 Login account_name=\"alice\"",
                       "received 0 CreateCharacter character_name=\"Prof\" class=\"Warrior\"",
                       "received 0 ListCharacters",
                       "received 0 SelectCharacter character_name=\"Prof\"",
                       "received 0 Chat text=\"hello\"",
                       "received 0 Logout",
                       "disconnected 0",
                   }));
  EXPECT_EQ(count<client_msg::Login>(t), 1U);
  EXPECT_EQ(std::get<client_msg::Login>(messages(t)[1]).password, "pw"); // recorded whole, only not printed
}

TEST(TestServer, RefusalsAndAccountsAcrossConnections) {
  FakeGame game;
  // Bob is an administrator with one character, which already fills the limit of one set below.
  game.accounts["bob"] = FakeAccount{"secret", true, {CharacterSummary{"Bobby", "Rogue", 3, {}, CharLook{}}}};
  game.max_characters = 1;
  TestServer server(game_script(game));
  LoopbackClient client;
  ASSERT_TRUE(client.connect(server.port()));
  // All five requests go out before the first read, and the answers come back in the same order. A
  // refused login does not end the connection, so the correct one after it still works.
  client.send(client_msg::Login{"bob", "wrong"});
  client.send(client_msg::CreateAccount{"bob", "x"});
  client.send(client_msg::Login{"bob", "secret"});
  client.send(client_msg::CreateCharacter{"Other", "Warrior", CharLook{}}); // at the limit
  client.send(client_msg::SelectCharacter{"Nobody"});
  // The greeting and one answer for each of the five requests.
  client.poll_until(6);
  ASSERT_EQ(client.messages.size(), 6U);
  EXPECT_EQ(nth<server_msg::LoginFail>(client.messages, 1).reason, "Invalid account name or password");
  EXPECT_EQ(nth<server_msg::CreateAccountFail>(client.messages, 2).reason, "Account already exists");
  const auto& ok = nth<server_msg::LoginOk>(client.messages, 3);
  EXPECT_TRUE(ok.is_admin);
  ASSERT_EQ(ok.characters.size(), 1U);
  EXPECT_EQ(ok.characters[0].name, "Bobby");
  EXPECT_EQ(nth<server_msg::CreateCharacterFail>(client.messages, 4).reason, "Character limit reached");
  EXPECT_EQ(nth<server_msg::SelectCharacterFail>(client.messages, 5).reason, "No such character");

  // A second connection sees the same accounts and gets its own number.
  LoopbackClient second;
  ASSERT_TRUE(second.connect(server.port()));
  second.send(client_msg::Login{"bob", "secret"});
  second.poll_until(2);
  nth<server_msg::LoginOk>(second.messages, 1);
  // Connections are numbered from 0, so an entry with number 1 belongs to the second client. The
  // whole transcript is searched because entries of the first connection come before it.
  ASSERT_TRUE(server.wait_for([](const Transcript& t) {
    for (const auto& e : t) {
      if (const auto* r = std::get_if<Received>(&e); r != nullptr && r->connection == 1) {
        return true;
      }
    }
    return false;
  }));
}

// The greeting announces that creation is closed, and the server still refuses a client that asks
// anyway.
TEST(TestServer, ClosedAccountCreation) {
  FakeGame game;
  game.account_creation_open = false;
  TestServer server(game_script(game));
  LoopbackClient client;
  ASSERT_TRUE(client.connect(server.port()));
  client.send(client_msg::CreateAccount{"new", "pw"});
  client.poll_until(2);
  EXPECT_EQ(nth<server_msg::ConnectOk>(client.messages, 0).account_creation_open, false);
  EXPECT_EQ(nth<server_msg::CreateAccountFail>(client.messages, 1).reason, "Account creation is closed");
}

TEST(TestServer, Misbehaviours) {
  {
    // This greeting decodes normally and differs from the usual "0.19.0" just in its last part, so
    // noticing the mismatch is up to the reader of the message.
    TestServer server(misbehaving(Misbehaviour::WrongVersion));
    LoopbackClient client;
    ASSERT_TRUE(client.connect(server.port()));
    client.poll_until(1);
    EXPECT_EQ(nth<server_msg::ConnectOk>(client.messages, 0).protocol_version, "0.19.1");
  }
  {
    TestServer server(misbehaving(Misbehaviour::Garbage));
    LoopbackClient client;
    ASSERT_TRUE(client.connect(server.port()));
    client.poll_until(1);
    ASSERT_TRUE(client.error);
    // rfind with position 0 tests for a prefix. The rest of the text is the decoder's own reason
    // and is left open here.
    EXPECT_EQ(client.error->rfind("undecodable frame (5 B): ", 0), 0U) << *client.error;
  }
  {
    TestServer server(misbehaving(Misbehaviour::OverCapLength));
    LoopbackClient client;
    ASSERT_TRUE(client.connect(server.port()));
    client.poll_until(1);
    EXPECT_EQ(client.error, "frame length over cap");
  }
  {
    TestServer server(misbehaving(Misbehaviour::CloseMidFrame));
    LoopbackClient client;
    ASSERT_TRUE(client.connect(server.port()));
    // No message will come, so the loop ends on the close. A close in the middle of a frame is not
    // an error to the codec; the leftover bytes are the sign of it.
    client.poll_until(1);
    EXPECT_FALSE(client.open); // the peer closed
    EXPECT_FALSE(client.error);
    EXPECT_TRUE(client.messages.empty());
    EXPECT_FALSE(client.inbox.empty()); // the half frame stays unread
  }
}

TEST(TestServer, StopMidFrameKeepsTheConnectionOpen) {
  TestServer server(misbehaving(Misbehaviour::StopMidFrame));
  LoopbackClient client;
  ASSERT_TRUE(client.connect(server.port()));
  // The expected size is worked out from the same chat line that the server cuts in half, so this
  // text and the script's must stay equal in length.
  const std::size_t half = encode(ServerMessage{server_msg::Chat{"[SERVER]", "half a line", 0, false}}).size() / 2;
  // Waits until the server has written the full greeting and the half frame, so the short poll
  // below has all the bytes to read and does not depend on the server's speed.
  ASSERT_TRUE(server.wait_written(encode(ServerMessage{server_msg::ConnectOk{"0.19.0", true}}).size() + half));
  // The second message never becomes complete, so this call runs for its full 100 ms.
  client.poll_until(2, 100ms);
  ASSERT_EQ(client.messages.size(), 1U);
  nth<server_msg::ConnectOk>(client.messages, 0);
  // The greeting has been taken out of the inbox, leaving exactly the half frame.
  EXPECT_EQ(client.inbox.size(), half);
  EXPECT_TRUE(client.open);
}

TEST(TestServer, RefuseThenCloseClosesAfterTheRefusal) {
  TestServer server(misbehaving(Misbehaviour::RefuseThenClose));
  LoopbackClient client;
  ASSERT_TRUE(client.connect(server.port()));
  client.send(client_msg::Login{"a", "b"});
  // The count of 99 is out of reach on purpose; ten seconds is the limit if the close does not
  // come.
  client.poll_until(99, 10s); // until the close
  EXPECT_FALSE(client.open);
  ASSERT_EQ(client.messages.size(), 2U);
  // This refusal ends with a full stop, unlike the one from game_script, so the two texts are not
  // interchangeable.
  EXPECT_EQ(nth<server_msg::LoginFail>(client.messages, 1).reason, "Invalid account name or password.");
}

// Each answer runs its own list of actions. The first sends one message and then waits an hour,
// while the second must still be sent and close the connection. If a wait held up the whole
// connection, the poll would run into its ten seconds with `open` still true.
TEST(TestServer, AWaitHoldsOnlyTheActionsAfterIt) {
  Script script;
  script.reply<client_msg::ListCharacters>(
      {send(server_msg::DeleteCharacterOk{}), wait(std::chrono::hours(1)), send(server_msg::GatherEnd{})});
  script.reply<client_msg::Logout>({send(server_msg::DeleteCharacterFail{"x"}), wait(1ms), close()});
  TestServer server(std::move(script));
  LoopbackClient client;
  ASSERT_TRUE(client.connect(server.port()));
  client.send(client_msg::ListCharacters{});
  client.send(client_msg::Logout{}); // answered while the first answer waits
  client.poll_until(99, 10s);
  EXPECT_FALSE(client.open);
  // The script has no greeting, so the indices start with the first answer. The action after the
  // long wait is cut off by the close and must not show up.
  ASSERT_EQ(client.messages.size(), 2U);
  nth<server_msg::DeleteCharacterOk>(client.messages, 0);
  nth<server_msg::DeleteCharacterFail>(client.messages, 1);
}

TEST(TestServer, SilentServerRecordsButNeverAnswers) {
  TestServer server(misbehaving(Misbehaviour::Silent));
  LoopbackClient client;
  ASSERT_TRUE(client.connect(server.port()));
  client.send(client_msg::Login{"a", "b"});
  // Waits until the login is on record, so the silence measured next comes after the server has
  // read the request. Not even the greeting is sent.
  ASSERT_TRUE(server.wait_for([](const Transcript& t) { return count<client_msg::Login>(t) == 1; }));
  client.poll_until(1, 200ms);
  EXPECT_TRUE(client.messages.empty());
  EXPECT_TRUE(client.open);
}

// The system normally completes a connection to a listening socket while its queue has room, even
// if nobody accepts it. The server must therefore listen and still leave the attempt pending, and
// its transcript stays free of connections.
TEST(TestServer, NeverAcceptLeavesConnectHanging) {
  TestServer server(misbehaving(Misbehaviour::NeverAccept));
  ASSERT_TRUE(server.listening()) << server.error();
  LoopbackClient client;
  EXPECT_FALSE(client.connect(server.port(), 500ms));
  EXPECT_TRUE(server.transcript().empty());
}

TEST(TestServer, UndecodableClientFrameClosesTheConnection) {
  TestServer server(game_script());
  LoopbackClient client;
  ASSERT_TRUE(client.connect(server.port()));
  // Four bytes of length, highest first, give a body of one byte, and that byte is the tag.
  client.send_bytes({0x00, 0x00, 0x00, 0x01, 0x63}); // tag 99: no such message
  ASSERT_TRUE(server.wait_for(ended));
  const Transcript t = server.transcript();
  // The entries are the connection, the bad input and the disconnect. The size in the error text
  // counts the body without the four length bytes.
  ASSERT_EQ(t.size(), 3U);
  ASSERT_TRUE(std::holds_alternative<BadInput>(t[1]));
  EXPECT_EQ(std::get<BadInput>(t[1]).error.rfind("undecodable frame (1 B): ", 0), 0U);
  // At most the greeting can arrive, so asking for two messages keeps reading until the close.
  client.poll_until(2, 2s);
  EXPECT_FALSE(client.open);
}

TEST(TestServer, BusyPortIsReportedNotThrown) {
  TestServer first(Script{});
  ServerConfig config;
  // The first server lives until the end of the test, so its port is still taken when the second
  // one tries to bind it. The constructor reports this through listening() and error().
  config.port = first.port();
  TestServer second(Script{}, config);
  EXPECT_FALSE(second.listening());
  EXPECT_FALSE(second.error().empty());
}

} // namespace
} // namespace velkrin::test_server
