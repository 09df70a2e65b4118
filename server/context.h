#pragma once
// The world as the server's logic (lobby, queues, matches, relay) sees it:
// an outbox to players' connections, a clock with timers, the log, the
// metrics and the one random source. The server fills it with the io
// thread's sockets and timers; a test fills it with fakes and turns time by hand.
//
// Everything here is used on one thread, the one the logic runs on.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "server/metrics.h"
#include "server/random.h"
#include "server/server.h"
#include "server/user.h"

namespace Server {

// What the logic may do to the world outside: send to a connection or an
// endpoint, and steer how a connection's stream is read. Sending may close a
// connection that does not read (and so sign its user out) before it returns.
class Outbox {
 public:
  virtual ~Outbox() = default;
  // One message of the TCP stream, without its terminator.
  virtual void Send(ConnectionId to, std::string_view message) = 0;
  // `messages` messages, each already framed, in one write.
  virtual void SendFramed(ConnectionId to, std::string bytes, int messages) = 0;
  virtual void SendDatagram(const Endpoint& to, std::string_view datagram) = 0;
  // The connection's later messages wait until Release (a sign-in being checked).
  virtual void Hold(ConnectionId connection) = 0;
  virtual void Release(ConnectionId connection) = 0;
  // The trophies the connection's "matchmaking" is expected to carry.
  virtual void ExpectTrophies(ConnectionId connection, int32_t trophies) = 0;
};

// Time and timers on the logic's thread.
class Clock {
 public:
  using TimePoint = SteadyClock::time_point;
  using TimerId = uint64_t;  // 0 is none

  virtual ~Clock() = default;
  virtual TimePoint Now() = 0;
  // Milliseconds since 1970, for what is stored.
  virtual int64_t WallMillis() = 0;
  // `task` runs at `when` (soon, if that has passed) unless cancelled first.
  virtual TimerId At(TimePoint when, std::function<void()> task) = 0;
  // Nothing for a timer that has run or is unknown.
  virtual void Cancel(TimerId timer) = 0;

  TimerId After(SteadyClock::duration wait, std::function<void()> task) {
    return At(Now() + wait, std::move(task));
  }
};

class Logger {
 public:
  explicit Logger(LogLevel level) : level_(level) {}
  template <class... A>
  void operator()(LogLevel level, const char* fmt, A... args) const {
    if (level > level_) return;
    static const char* kNames[] = {"error", "warn", "info", "debug"};
    std::fprintf(stderr, "sarnivel-server %s: ", kNames[static_cast<int>(level)]);
    if constexpr (sizeof...(A) == 0)
      std::fputs(fmt, stderr);
    else
      std::fprintf(stderr, fmt, args...);
    std::fputc('\n', stderr);
  }

 private:
  LogLevel level_;
};

struct Context {
  const Options& opt;
  Metrics& metrics;
  const Logger& log;
  Outbox& out;
  Clock& clock;
  RandomSource& random;
};

}  // namespace Server
