#pragma once
// The TCP sessions of the game port: accepting (within the limits per
// address and overall), cutting each stream into messages, each
// connection's message rate, queued writes and the slow reader's limit, and
// the time a connection has to sign in and to finish each message.
// Whole messages go to the lobby by connection id; the lobby's replies come
// back through Send.
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "protocol/protocol.h"
#include "server/context.h"
#include "server/throttle.h"
#include "server/user.h"

namespace Server {

class Lobby;

class Sessions {
 public:
  Sessions(asio::io_context& io, Context& ctx, Lobby& lobby, const std::atomic<bool>& stopped)
      : io_(io), acceptor_(io), ctx_(ctx), lobby_(lobby), stopped_(stopped) {}

  // Closes any earlier acceptor first.
  std::error_code Listen(const asio::ip::tcp::endpoint& at);
  uint16_t Port() const;
  // Accepts from now on, on the io thread.
  void Start();
  void StopAccepting();
  void CloseAll();

  // The outbox's TCP side.
  void Send(ConnectionId to, std::string_view message);
  void SendFramed(ConnectionId to, std::string bytes, int messages);
  void Hold(ConnectionId connection);
  void Release(ConnectionId connection);
  void ExpectTrophies(ConnectionId connection, int32_t trophies);

 private:
  struct Session {
    explicit Session(asio::ip::tcp::socket s)
        : socket(std::move(s)), deadline(socket.get_executor()) {}
    ConnectionId id = 0;
    asio::ip::tcp::socket socket;
    // Fires at the earlier of signInBy (until signed in) and finishBy.
    asio::steady_timer deadline;
    uint64_t deadlineArmed = 0;  // the wait that counts; earlier ones are stale
    SteadyClock::time_point deadlineAt = SteadyClock::time_point::max();
    SteadyClock::time_point signInBy = SteadyClock::time_point::max();
    SteadyClock::time_point finishBy = SteadyClock::time_point::max();  // the unfinished message
    SteadyClock::time_point heldSince{};
    bool signedIn = false;  // the lobby accepted a sign-in (sent the profile)
    std::string address;
    std::array<char, 1024> readBuffer{};
    Protocol::ClientCutter cutter;
    std::deque<std::string> writes;
    size_t queuedBytes = 0;
    bool writing = false;
    bool reading = false;
    bool busy = false;  // a sign-in is being checked: later messages wait
    bool closed = false;
    TokenBucket bucket;
  };
  using SessionPtr = std::shared_ptr<Session>;

  void Accept();
  void OnAccepted(asio::ip::tcp::socket socket);
  void Read(const SessionPtr& s);
  void Process(const SessionPtr& s);
  void Write(const SessionPtr& s);
  void Queue(const SessionPtr& s, std::string bytes);
  void Close(const SessionPtr& s);
  SessionPtr Find(ConnectionId id) const;
  SteadyClock::duration LoginTimeout() const;
  // Waits for the session's earliest deadline, unless a wait for it or an
  // earlier one is on already.
  void ArmDeadline(const SessionPtr& s);
  void OnDeadline(const SessionPtr& s);

  asio::io_context& io_;
  asio::ip::tcp::acceptor acceptor_;
  Context& ctx_;
  Lobby& lobby_;
  const std::atomic<bool>& stopped_;
  std::unordered_map<ConnectionId, SessionPtr> sessions_;
  std::unordered_map<std::string, int> perAddress_;
  ConnectionId lastId_ = 0;
  SteadyClock::time_point lastAcceptWarning_{};
};

}  // namespace Server
