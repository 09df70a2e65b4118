#pragma once
// The game server as a library: the directory (HTTP), the TCP sessions and
// the UDP relay of one game port, accounts, rooms, matchmaking, computer
// seats and one authoritative Partita per match. `sarnivel-server` is a thin
// main around it, and the game can start one in-process.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "rules/result.h"

namespace Server {

enum class LogLevel { Error = 0, Warn = 1, Info = 2, Debug = 3 };
enum class HashCostSetting { Interactive, Minimum };

struct Options {
  std::string bind = "127.0.0.1";
  std::string publicAddress;  // empty: the bind address, or 127.0.0.1 for 0.0.0.0
  uint16_t httpPort = 8080;   // 0 picks a free port
  uint16_t gamePort = 9340;   // TCP and UDP; 0 picks a free port
  std::filesystem::path dataDir;
  std::optional<int> botWaitSeconds = 15;  // nothing: computer seats never fill a queue
  LogLevel logLevel = LogLevel::Info;
  HashCostSetting hashCost = HashCostSetting::Interactive;
  unsigned hashThreads = 2;
  int maxConnectionsPerAddress = 32;  // 0: no limit
  int maxConnections = 100000;
  int messagesPerSecond = 20;  // per connection and per UDP sender, with a burst of twice that
  int maxQueue = 10000;        // players waiting in one queue
  int lagAllowanceMs = 300;    // taken off the time a move's arrival says was spent
  // Every match starts with this much on each clock instead of its time
  // control's (short exhibition games, tests); the increment stays.
  std::optional<int32_t> startingTimeMs;
  // Ranked queues match four whose rating spread each of them accepts: this
  // much at first, widening by the growth each second waited, up to the max.
  double rankedWindowStart = 100;
  double rankedWindowGrowth = 10;
  double rankedWindowMax = 1000;
  int botThreads = 1;
  uint64_t botNodes = 20000;  // search budget of a computer seat's move
  int botMoveDelayMs = 600;   // computer seats do not answer instantly
  // The same seed gives the same formations, seats and board skin to the
  // same players arriving in the same order (tests, reproducing a report);
  // nothing: random.
  std::optional<uint64_t> seed;
  // Each HTTP port's limits: connections one address may hold (0: no
  // limit), connections in all (past it the oldest gives way to a
  // newcomer), and the seconds a request has to arrive whole and be
  // answered (also how long a kept-alive connection may idle).
  int httpConnectionsPerAddress = 8;
  int httpMaxConnections = 1024;
  int httpRequestTimeoutSeconds = 5;
  // The metrics page (Prometheus text) is for operators: it has an address
  // and a port of its own, apart from the directory.
  std::string metricsBind = "127.0.0.1";
  uint16_t metricsPort = 8081;  // 0 picks a free port
  // A game connection not signed in this many seconds after it opened (or
  // after a new sign-in on it began), or with a message begun and not
  // finished for as long, is closed; the time its sign-in waits for the
  // server is not counted. 0: never.
  int loginTimeoutSeconds = 10;
  // A player whose connection closes during a match has this long before a
  // computer plays the seat on.
  int leaverGraceSeconds = 30;
};

// The directory's public address for the options.
std::string PublicAddressFor(const Options& options);
// $XDG_DATA_HOME/sarnivel-server, or ~/.local/share/sarnivel-server.
std::filesystem::path DefaultDataDir();

class GameServer {
 public:
  // Opens the database, binds both ports and starts serving on threads of
  // its own. Refused with a reason when a port or the data folder cannot be used.
  static Result<std::unique_ptr<GameServer>> Start(const Options& options);
  ~GameServer();
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  uint16_t HttpPort() const;
  uint16_t GamePort() const;
  uint16_t MetricsPort() const;
  // Stops accepting, closes every connection, finishes queued writes and
  // closes the database. Idempotent; the destructor calls it.
  void Stop();
  // The metrics page's text, for tests and operators.
  std::string MetricsText() const;

  struct Impl;

 private:
  explicit GameServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace Server
