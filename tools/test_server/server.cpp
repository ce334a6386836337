/*
 * Plays a script over TCP on the loopback address. One background thread runs the accepting,
 * reading, writing, timers and script handlers; other threads reach it through posted work, or
 * look at the transcript and byte count under a mutex. Received bytes collect in a connection's
 * inbox, are decoded into messages and passed to the script, and the resulting bytes queue in an
 * outbox that is written one entry at a time. Pending callbacks hold a shared pointer to their
 * connection, so it outlives its removal from the open set.
 */
#include "test_server/server.hpp"

#include "proto/frame.hpp"

#include <asio.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace velkrin::test_server {

using asio::ip::tcp;

struct TestServer::Impl {
  class Connection;

  // Members not guarded by the mutex belong to the server's thread once it runs. The error and
  // port are set before that and stay fixed, so they can be read without a lock.
  Script script;
  ServerConfig config;
  // Declared before the acceptor and sockets: members are destroyed in reverse order, and these
  // must go before the context they use.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::vector<tcp::socket> fillers; // keep the listen queue full when never accepting
  std::set<std::shared_ptr<Connection>> open;
  std::size_t next_connection = 0;
  std::string error;
  std::uint16_t port = 0;
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  Transcript transcript;

  // The observer runs on the server's thread, before the event is stored and without the lock
  // held. It may therefore read the transcript without deadlock, but does not find this event
  // there yet.
  void record(Event event) {
    if (config.observer) {
      config.observer(event);
    }
    {
      const std::lock_guard lock(mutex);
      transcript.push_back(std::move(event));
    }
    changed.notify_all();
  }

  void count_written(std::size_t n) {
    {
      const std::lock_guard lock(mutex);
      written += n;
    }
    changed.notify_all();
  }

  std::size_t written = 0; // bytes handed to the sockets, all connections together; under `mutex`

  void accept_next();
  void fill_listen_queue();
};

// One accepted connection; lives on the server's thread only.
class TestServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
public:
  Connection(Impl& server, tcp::socket socket, std::size_t index) : server_(server), socket_(std::move(socket)) {
    session_.connection = index;
  }

  // Separate from the constructor because shared_from_this works only once a shared pointer owns
  // the object. Connected is recorded first so that it precedes whatever the script causes.
  void start() {
    server_.record(Connected{session_.connection});
    run(server_.script.connected(session_));
    // If the script closed at once, the socket may already be closed; the read then fails and its
    // handler returns on the finished flag.
    read();
  }

  // Carries out the actions from index `first` on. A wait ends this call, and its timer resumes
  // with the next index: in {send, wait, close} the first call stops at 1 and the timer continues
  // at 2.
  void run(const Actions& actions, std::size_t first = 0) {
    for (std::size_t i = first; i < actions.size(); ++i) {
      const Action& action = actions[i];
      if (closing_ || finished_) {
        return;
      }
      if (const auto* m = std::get_if<SendMessage>(&action)) {
        queue(encode(m->message));
      } else if (const auto* b = std::get_if<SendBytes>(&action)) {
        queue(b->bytes);
      } else if (const auto* w = std::get_if<Wait>(&action)) {
        auto timer = std::make_shared<asio::steady_timer>(socket_.get_executor(), w->duration);
        // The handler holds the timer, because destroying a timer cancels its wait. It also copies
        // the list, since the caller's may be gone by then.
        timer->async_wait([self = shared_from_this(), timer, actions, i](const asio::error_code& ec) {
          if (!ec) {
            self->run(actions, i + 1);
          }
        });
        return;
      } else {
        // Set before the call to write, which closes at once if nothing is queued and otherwise
        // after the last queued entry.
        closing_ = true;
        write();
      }
    }
  }

private:
  void queue(std::vector<std::uint8_t> bytes) {
    outbox_.push_back(std::move(bytes));
    write();
  }

  // Starts the next write unless one is running. Overlapping writes on one socket could mix their
  // bytes, so each completion starts the following one.
  void write() {
    if (writing_ || finished_) {
      return;
    }
    if (outbox_.empty()) {
      if (closing_) {
        finish();
      }
      return;
    }
    writing_ = true;
    // The buffer refers to the front entry, which has to stay in place until the write completes.
    // Appending to a deque does not move its elements.
    asio::async_write(socket_, asio::buffer(outbox_.front()),
                      [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                        self->writing_ = false;
                        if (ec) {
                          self->finish();
                          return;
                        }
                        self->server_.count_written(n);
                        self->outbox_.pop_front();
                        self->write();
                      });
  }

  void read() {
    // Delivers whatever has arrived, perhaps part of a frame or several frames, which is why bytes
    // are gathered in the inbox.
    socket_.async_read_some(
        asio::buffer(chunk_), [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
          // Closing the socket makes a pending read complete as well; there is nothing left to do
          // for it.
          if (self->finished_) {
            return;
          }
          // End of stream arrives as an error too, so a client that closes its sending side ends
          // the connection even if replies are still queued.
          if (ec) {
            self->finish();
            return;
          }
          self->inbox_.insert(self->inbox_.end(), self->chunk_.begin(), self->chunk_.begin() + static_cast<long>(n));
          self->take_frames();
          if (!self->finished_) {
            self->read();
          }
        });
  }

  // Decoded bytes are not removed from the inbox here; that is left to decode_frames.
  void take_frames() {
    if (closing_) {
      inbox_.clear(); // closing: what else arrives is not answered
      return;
    }
    // The size cap is checked before decoding and yields the same result type, so both failures
    // share the path below.
    auto decoded = inbox_.size() > kMaxReadBuffer
                       ? base::Result<std::vector<ClientMessage>, IoError>(frame_err("read buffer over cap"))
                       : decode_frames<ClientMessage>(inbox_);
    if (!decoded) {
      server_.record(BadInput{session_.connection, decoded.error().text});
      // Bad input gets no answer: replies already queued are written, then the connection closes.
      closing_ = true;
      write();
      return;
    }
    for (auto& message : *decoded) {
      Actions actions = server_.script.handle(message, session_);
      // Recorded after the handler, which still needs the message, and before the actions run, so
      // the transcript shows a request ahead of its effects.
      server_.record(Received{session_.connection, std::move(message)});
      run(actions);
      // Later messages of the same batch are dropped, neither answered nor recorded.
      if (closing_) {
        return;
      }
    }
  }

  // Can be reached from both a failed read and a failed write; the flag makes the second call do
  // nothing, so Disconnected is recorded once.
  void finish() {
    if (finished_) {
      return;
    }
    finished_ = true;
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    server_.record(Disconnected{session_.connection});
    // Drops the set's reference. The callers hold their own, so the object stays valid until they
    // return.
    server_.open.erase(shared_from_this());
  }

  Impl& server_;
  tcp::socket socket_;
  Session session_;
  std::array<std::uint8_t, kReadChunk> chunk_{};
  std::vector<std::uint8_t> inbox_;
  std::deque<std::vector<std::uint8_t>> outbox_;
  bool writing_ = false;
  // Closing stops further actions but lets the outbox drain.
  bool closing_ = false;
  // Finished means the socket is closed and no new write starts.
  bool finished_ = false;
};

void TestServer::Impl::accept_next() {
  acceptor.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
    if (ec) {
      // An aborted accept means the acceptor was closed, so accepting ends; after other errors it
      // goes on.
      if (ec != asio::error::operation_aborted) {
        accept_next();
      }
      return;
    }
    asio::error_code ignored;
    // Sends small frames at once instead of letting TCP hold them back to combine them.
    socket.set_option(tcp::no_delay(true), ignored);
    auto connection = std::make_shared<Connection>(*this, std::move(socket), next_connection++);
    // Inserted before the start, because a script that closes at once erases the connection during
    // it; inserting afterwards would leave a finished one in the set.
    open.insert(connection);
    connection->start();
    accept_next();
  });
}

// With a listen backlog of 0 the kernel queues about one connection that nobody accepts; once the queue holds
// one, further handshakes are not answered and a client's connect runs into its own time-out.
void TestServer::Impl::fill_listen_queue() {
  constexpr int kMaxFillers = 8;
  for (int i = 0; i < kMaxFillers; ++i) {
    tcp::socket filler(io);
    // Shared: an attempt that hangs completes (aborted) later, on the server's thread.
    auto connected = std::make_shared<bool>(false);
    filler.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port),
                         [connected](const asio::error_code& ec) { *connected = !ec; });
    // Nothing else runs on the context yet: the server's thread starts after this.
    io.run_for(std::chrono::milliseconds(200));
    // Running out of work leaves the context stopped, and the next run would return immediately
    // without this.
    io.restart();
    if (!*connected) {
      return; // this attempt hangs: the queue is full
    }
    // Kept open so that it goes on occupying its place in the queue.
    fillers.push_back(std::move(filler));
  }
}

// Each setup step runs only if the previous ones succeeded, so the first error is the one kept. On
// failure no thread starts and the port stays 0; the caller checks listening().
TestServer::TestServer(Script script, ServerConfig config) : impl_(std::make_unique<Impl>()) {
  impl_->script = std::move(script);
  impl_->config = std::move(config);
  Impl& s = *impl_;
  asio::error_code ec;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), s.config.port);
  s.acceptor.open(endpoint.protocol(), ec);
  if (!ec) {
    s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  }
  if (!ec) {
    s.acceptor.bind(endpoint, ec);
  }
  if (!ec) {
    s.acceptor.listen(s.script.accepts() ? asio::socket_base::max_listen_connections : 0, ec);
  }
  if (ec) {
    s.error = ec.message();
    return;
  }
  // Port 0 asks the system for a free port, so the real number has to be read back after binding.
  s.port = s.acceptor.local_endpoint(ec).port();
  // The first accept or the queue filling is done before the thread starts, so nothing else uses
  // the context meanwhile.
  if (s.script.accepts()) {
    s.accept_next();
  } else {
    s.fill_listen_queue();
  }
  s.thread = std::thread([&s] {
    // Keeps run() from returning when no operation is pending, as in the never-accepting mode.
    const auto guard = asio::make_work_guard(s.io);
    s.io.run();
  });
}

TestServer::~TestServer() {
  Impl& s = *impl_;
  if (s.thread.joinable()) {
    // Posted because the acceptor is in use on the server's thread. Stopping the context lets
    // run() return without waiting for open connections, which then get no Disconnected event.
    asio::post(s.io, [&s] {
      asio::error_code ignored;
      s.acceptor.close(ignored);
      s.io.stop();
    });
    s.thread.join();
  }
  s.open.clear();
}

bool TestServer::listening() const {
  return impl_->error.empty();
}

const std::string& TestServer::error() const {
  return impl_->error;
}

std::uint16_t TestServer::port() const {
  return impl_->port;
}

std::string TestServer::address() const {
  return "127.0.0.1:" + std::to_string(impl_->port);
}

Transcript TestServer::transcript() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->transcript;
}

// The predicate is tested at once and again after each change, with the mutex held. It must use
// the transcript it is given: calling transcript() from it would deadlock.
bool TestServer::wait_for(const std::function<bool(const Transcript&)>& predicate,
                          std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return predicate(impl_->transcript); });
}

// The total counts from the server's start, not from this call, and grows when a whole queued
// entry has been written.
bool TestServer::wait_written(std::size_t bytes, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->written >= bytes; });
}

// Returns before the actions run. They go to the connections open when the server's thread gets to
// them, and to none if there are none.
void TestServer::push(Actions actions) {
  Impl& s = *impl_;
  asio::post(s.io, [&s, actions = std::move(actions)] {
    // Copy: a close in the actions removes the connection from the set.
    const auto open = s.open;
    for (const auto& connection : open) {
      connection->run(actions);
    }
  });
}

// Keeps transcript order, so messages from several connections come out interleaved as they were
// recorded.
std::vector<ClientMessage> messages(const Transcript& transcript) {
  std::vector<ClientMessage> out;
  for (const auto& e : transcript) {
    if (const auto* r = std::get_if<Received>(&e)) {
      out.push_back(r->message);
    }
  }
  return out;
}

} // namespace velkrin::test_server
