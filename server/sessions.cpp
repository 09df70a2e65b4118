/*
 * Carries each TCP connection of the game port from accept to close. Bytes read go into the
 * session's cutter, Process takes whole messages out of it and hands them to the lobby, and
 * replies pass through Queue, which keeps one write in flight per session. The session map, the
 * per-address counts and the session flags have no lock, so once the io context runs, calls belong
 * on its thread. Pending handlers hold a shared pointer, so a session outlives its removal in
 * Close. While a session is busy it is neither read nor processed, until Release resumes both.
 */
#include "server/sessions.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <utility>
#include <variant>
#include <vector>

#include "server/lobby.h"

namespace Server {

namespace {

using asio::ip::tcp;

// Counts the reply being written as well as those waiting, since queuedBytes falls only when a
// write completes. Going over 262144 bytes closes the connection.
constexpr size_t kMaxQueuedWriteBytes = 256 * 1024;
// Means no deadline. As the largest time point it loses every std::min against a real one.
constexpr SteadyClock::time_point kNever = SteadyClock::time_point::max();

}  // namespace

// May be called again for another try at a port. The error of closing the old acceptor is cleared,
// and after that each step runs only if those before it succeeded, so the first failure is the one
// returned.
std::error_code Sessions::Listen(const tcp::endpoint& at) {
  std::error_code ec;
  if (acceptor_.is_open()) acceptor_.close(ec);
  ec.clear();
  acceptor_.open(at.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(at, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  return ec;
}

uint16_t Sessions::Port() const {
  std::error_code ec;
  const tcp::endpoint at = acceptor_.local_endpoint(ec);
  return ec ? 0 : at.port();
}

void Sessions::Start() { Accept(); }

void Sessions::StopAccepting() {
  std::error_code ec;
  acceptor_.close(ec);
}

// Works on a copy of the pointers, because Close erases from sessions_ and would invalidate the
// iterator of a loop over it.
void Sessions::CloseAll() {
  std::vector<SessionPtr> open;
  open.reserve(sessions_.size());
  for (const auto& [id, s] : sessions_) open.push_back(s);
  for (const SessionPtr& s : open) Close(s);
}

// One accept is pending at a time and its handler starts the next. A cancelled accept, or any
// error once the server has stopped, ends the chain.
void Sessions::Accept() {
  acceptor_.async_accept([this](std::error_code ec, tcp::socket socket) {
    if (ec) {
      if (ec != asio::error::operation_aborted && !stopped_) {
        // Out of descriptors repeats ten times a second: say it once a minute.
        const auto now = SteadyClock::now();
        if (now - lastAcceptWarning_ >= std::chrono::minutes(1)) {
          lastAcceptWarning_ = now;
          ctx_.log(LogLevel::Warn, "accept failed (%s); new connections wait",
                   ec.message().c_str());
        }
        // Out of descriptors: wait a little rather than spin.
        auto t = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
        // The handler holds the timer's own pointer: without it the timer would be destroyed at
        // the end of this block, which cancels the wait.
        t->async_wait([this, t](std::error_code) { Accept(); });
      }
      return;
    }
    OnAccepted(std::move(socket));
    Accept();
  });
}

void Sessions::OnAccepted(tcp::socket socket) {
  std::error_code ec;
  tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return;
  std::string address = peer.address().to_string();
  const Options& opt = ctx_.opt;
  // With a limit of 32, the 33rd connection from an address is refused. The lookup creates a count
  // of 0 for a new address, so a refusal removes it again below.
  if ((opt.maxConnectionsPerAddress > 0 && perAddress_[address] >= opt.maxConnectionsPerAddress) ||
      static_cast<int>(sessions_.size()) >= opt.maxConnections) {
    ctx_.metrics.Count(Reject::TooManyConnections);
    if (perAddress_[address] == 0) perAddress_.erase(address);
    socket.close(ec);
    return;
  }
  socket.set_option(tcp::no_delay(true), ec);
  socket.set_option(asio::socket_base::keep_alive(true), ec);
  // Dead peers (a phone that lost its network) are noticed within two
  // minutes, so their user can sign in again.
  int idle = 60, interval = 10, count = 6;
  // The first probe goes out after 60 idle seconds and six may go unanswered 10 seconds apart: 60
  // + 6 * 10 = 120 seconds.
  setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  auto session = std::make_shared<Session>(std::move(socket));
  session->id = ++lastId_;
  session->address = address;
  ++perAddress_[address];
  sessions_[session->id] = session;
  ctx_.metrics.connectedClients.store(static_cast<int64_t>(sessions_.size()));
  // The session is in the map before the lobby hears of it, so a reply sent from this call finds
  // it. Reading starts later, so the lobby knows the id before its first message.
  lobby_.OnConnected(session->id, std::move(address));
  if (LoginTimeout() > SteadyClock::duration::zero()) {
    session->signInBy = SteadyClock::now() + LoginTimeout();
    ArmDeadline(session);
  }
  Read(session);
}

SteadyClock::duration Sessions::LoginTimeout() const {
  return std::chrono::seconds(std::max(0, ctx_.opt.loginTimeoutSeconds));
}

// A wait that is no longer needed is left running. If the sign-in due at 10 s arrives at 3 s, the
// timer still fires at 10 s, and OnDeadline finds nothing due and arms for whatever remains.
void Sessions::ArmDeadline(const SessionPtr& s) {
  if (s->closed) return;
  const SteadyClock::time_point due = std::min(s->signedIn ? kNever : s->signInBy, s->finishBy);
  if (due == kNever || due >= s->deadlineAt) return;
  s->deadlineAt = due;
  // Moving the expiry cancels the old wait, but a handler already queued still runs without an
  // error. Its older number tells it to do nothing.
  const uint64_t armed = ++s->deadlineArmed;
  s->deadline.expires_at(due);
  s->deadline.async_wait([this, s, armed](std::error_code ec) {
    if (ec || armed != s->deadlineArmed) return;
    s->deadlineAt = kNever;
    OnDeadline(s);
  });
}

void Sessions::OnDeadline(const SessionPtr& s) {
  // A sign-in being checked stops the time; Release waits again.
  if (s->closed || s->busy) return;
  const SteadyClock::time_point now = SteadyClock::now();
  if (!s->signedIn && s->signInBy <= now) {
    ctx_.metrics.Count(Cut::SignInTimeout);
    ctx_.log(LogLevel::Debug, "closing a connection from %s: no sign-in in time",
             s->address.c_str());
    return Close(s);
  }
  if (s->finishBy <= now) {
    ctx_.metrics.Count(Cut::UnfinishedMessage);
    ctx_.log(LogLevel::Debug, "closing a connection from %s: a message left unfinished",
             s->address.c_str());
    return Close(s);
  }
  ArmDeadline(s);
}

// Not reading while busy leaves further bytes in the socket, so a client cannot pile up messages
// here during a sign-in check.
void Sessions::Read(const SessionPtr& s) {
  if (s->closed || s->reading || s->busy) return;
  s->reading = true;
  s->socket.async_read_some(asio::buffer(s->readBuffer), [this, s](std::error_code ec, size_t n) {
    s->reading = false;
    if (ec) {
      Close(s);
      return;
    }
    s->cutter.Feed(std::string_view(s->readBuffer.data(), n));
    Process(s);
    Read(s);
  });
}

// The loop condition is tested after every message, because the lobby may hold or close this very
// session from inside OnMessage.
void Sessions::Process(const SessionPtr& s) {
  Metrics& metrics = ctx_.metrics;
  while (!s->closed && !s->busy) {
    Protocol::ClientMessage m;
    Protocol::Malformed bad = Protocol::Malformed::None;
    Protocol::ClientCutter::Step step = s->cutter.Next(&m, &bad);
    // Later pieces of the same message leave finishBy where it is, so sending a byte now and then
    // does not buy more time.
    if (step == Protocol::ClientCutter::Step::NeedMore) {
      // The time to finish a message runs from its first byte.
      if (s->cutter.Pending() == 0)
        s->finishBy = kNever;
      else if (s->finishBy == kNever && LoginTimeout() > SteadyClock::duration::zero())
        s->finishBy = SteadyClock::now() + LoginTimeout();
      ArmDeadline(s);
      return;
    }
    if (step == Protocol::ClientCutter::Step::Broken) {
      metrics.Count(s->cutter.Pending() >= Protocol::kMaxPending ? Reject::StreamOversize
                                                                 : Reject::StreamUncuttable);
      ctx_.log(LogLevel::Debug, "closing a connection from %s: its stream cannot be cut",
               s->address.c_str());
      Close(s);
      return;
    }
    s->finishBy = kNever;
    metrics.tcpIn.fetch_add(1, std::memory_order_relaxed);
    // A message over the rate is dropped and the connection stays open. This comes before the
    // malformed check, so malformed messages use up the allowance too.
    if (!s->bucket.Take(ctx_.opt.messagesPerSecond, SteadyClock::now())) {
      metrics.Count(Reject::RateLimited);
      continue;
    }
    if (bad != Protocol::Malformed::None) {
      metrics.Count(Reject::Malformed);
      continue;
    }
    // A new sign-in signs the connection out first: its time starts again.
    if (s->signedIn && std::holds_alternative<Protocol::SignIn>(m)) {
      // Cleared before the lobby sees the message, so that the profile it sends on success sets
      // the flag again in Send.
      s->signedIn = false;
      if (LoginTimeout() > SteadyClock::duration::zero()) {
        s->signInBy = SteadyClock::now() + LoginTimeout();
        ArmDeadline(s);
      }
    }
    lobby_.OnMessage(s->id, m);
  }
}

Sessions::SessionPtr Sessions::Find(ConnectionId id) const {
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

void Sessions::Send(ConnectionId to, std::string_view message) {
  ctx_.metrics.tcpOut.fetch_add(1, std::memory_order_relaxed);
  SessionPtr s = Find(to);
  if (!s) return;
  // The lobby accepts a sign-in by sending the profile, the one message
  // that starts so.
  if (!s->signedIn && message.starts_with("connect/") && Protocol::ParseProfile(message))
    s->signedIn = true;
  Queue(s, Protocol::Framed(message));
}

// The bytes are framed already and are not searched for a profile, so a profile sent this way
// would not mark the session signed in.
void Sessions::SendFramed(ConnectionId to, std::string bytes, int messages) {
  SessionPtr s = Find(to);
  if (!s) return;
  ctx_.metrics.tcpOut.fetch_add(static_cast<uint64_t>(messages), std::memory_order_relaxed);
  Queue(s, std::move(bytes));
}

void Sessions::Hold(ConnectionId connection) {
  SessionPtr s = Find(connection);
  if (!s || s->busy) return;
  s->busy = true;
  s->heldSince = SteadyClock::now();
}

void Sessions::Release(ConnectionId connection) {
  SessionPtr s = Find(connection);
  if (!s) return;
  if (s->busy) {
    // The time the server took to check a sign-in is not the client's.
    const SteadyClock::duration held = SteadyClock::now() - s->heldSince;
    // Example: due at 10 s and held from 4 s to 7 s, the sign-in is now due at 13 s.
    if (s->signInBy != kNever) s->signInBy += held;
    if (s->finishBy != kNever) s->finishBy += held;
  }
  s->busy = false;
  // Messages already in the cutter come before new bytes. Process may close or hold the session
  // again, and Read then returns at once.
  Process(s);
  Read(s);
  ArmDeadline(s);
}

void Sessions::ExpectTrophies(ConnectionId connection, int32_t trophies) {
  if (SessionPtr s = Find(connection)) s->cutter.ExpectTrophies(trophies);
}

void Sessions::Queue(const SessionPtr& s, std::string bytes) {
  if (s->closed) return;
  s->queuedBytes += bytes.size();
  if (s->queuedBytes > kMaxQueuedWriteBytes) {
    ctx_.metrics.Count(Reject::SlowReader);
    Close(s);
    return;
  }
  // Adding to the back of a deque leaves the front string in place, which the write in flight
  // still points into.
  s->writes.push_back(std::move(bytes));
  if (!s->writing) Write(s);
}

void Sessions::Write(const SessionPtr& s) {
  s->writing = true;
  asio::async_write(s->socket, asio::buffer(s->writes.front()),
                    [this, s](std::error_code ec, size_t) {
                      s->writing = false;
                      if (ec) {
                        Close(s);
                        return;
                      }
                      s->queuedBytes -= s->writes.front().size();
                      s->writes.pop_front();
                      if (!s->writes.empty() && !s->closed) Write(s);
                    });
}

// Closing again does nothing, which the read and write handlers rely on when they fail because of
// this close. The argument must not be the map's own entry: the erase would destroy it while s is
// still needed.
void Sessions::Close(const SessionPtr& s) {
  if (s->closed) return;
  s->closed = true;
  std::error_code ec;
  s->socket.shutdown(tcp::socket::shutdown_both, ec);
  s->socket.close(ec);
  s->deadline.cancel();
  if (--perAddress_[s->address] <= 0) perAddress_.erase(s->address);
  sessions_.erase(s->id);
  ctx_.metrics.connectedClients.store(static_cast<int64_t>(sessions_.size()));
  lobby_.OnDisconnected(s->id);
}

}  // namespace Server
