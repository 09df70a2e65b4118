#pragma once
// Counters and gauges of a running server, written by the thread that serves
// messages and read by the HTTP thread as Prometheus text.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace Server {

// Why a message or datagram changed nothing.
enum class Reject : int {
  StreamUncuttable,  // the connection was closed for it
  StreamOversize,    // 8 KB without a whole message; closed
  RateLimited,
  NotSignedIn,
  ForeignUser,  // a room message naming another user
  Malformed,    // a whole message with bad fields
  NoRoom,
  QueueFull,
  Throttled,  // sign-in refused without checking
  TooManyConnections,
  SlowReader,  // a client that does not read its replies; closed
  DatagramMalformed,
  DatagramOversize,
  UdpUnknownUser,  // "connect" for no signed-in user of that address
  UnknownMatch,
  NotSeated,  // from an endpoint that holds no seat of the match
  WrongTurn,
  IllegalMove,
  StaleHistory,   // shorter than the match's
  ForkedHistory,  // differs from the match's before its end
  SkippedMoves,   // more than one new entry
  MatchOver,
  FlagFallen,      // the mover's clock had run out
  InMatch,         // "matchmaking" from a user seated in a running match
  UdpForeignPort,  // "connect" from another port than the one confirmed since the sign-in
  NoExtension,     // an extension message from a connection that did not announce it
  EndingRefused,   // resign, a draw step or abort the match's state does not allow
  kCount
};
const char* RejectName(Reject reason);

// Why a game connection was closed by a time limit.
enum class Cut : int {
  SignInTimeout,      // not signed in in time
  UnfinishedMessage,  // a message begun and not finished in time
  kCount
};
// Why an HTTP port closed or refused a connection.
enum class HttpCut : int {
  TooManyPerAddress,  // refused: its address held as many as it may
  Evicted,            // the oldest, closed to make room for a newcomer
  RequestTimeout,     // its request was not whole and answered in time
  kCount
};
// The HTTP ports, each with limits of its own.
enum class HttpPortKind : int { Directory, Metrics, kCount };

struct Metrics {
  std::atomic<int64_t> connectedClients{0};
  std::atomic<int64_t> signedInUsers{0};
  std::array<std::atomic<int64_t>, 12> queued{};  // time control * 2 + ranked
  std::atomic<int64_t> runningMatches{0};
  std::atomic<uint64_t> matchesFinished{0};
  std::atomic<uint64_t> matchesStored{0};
  std::atomic<uint64_t> runningSaves{0};     // batches of running matches written
  std::atomic<uint64_t> matchesRestored{0};  // running matches taken back after a restart
  std::atomic<uint64_t> storeWriteFailures{0};
  std::atomic<int64_t> storeFileLost{0};  // 1 while the database file is not at its path
  std::atomic<uint64_t> accountsCreated{0};
  std::atomic<uint64_t> signInsAccepted{0};
  std::atomic<uint64_t> signInsRefused{0};
  std::atomic<uint64_t> tcpIn{0}, tcpOut{0}, udpIn{0}, udpOut{0};
  std::atomic<uint64_t> udpSendFailures{0};
  std::atomic<uint64_t> duplicates{0};
  std::atomic<uint64_t> movesRelayed{0};
  std::atomic<uint64_t> statesResent{0};     // to a seat that had not shown it has the state
  std::atomic<uint64_t> statesCorrected{0};  // to a seat whose history was refused
  std::array<std::atomic<uint64_t>, static_cast<size_t>(Reject::kCount)> rejected{};

  // Relay latency: from a move's arrival until its state is sent to all seats.
  static constexpr std::array<double, 10> kLatencyBuckets = {
      0.00005, 0.0001, 0.00025, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.05, 0.25};
  std::array<std::atomic<uint64_t>, kLatencyBuckets.size() + 1> latency{};
  std::atomic<uint64_t> latencyCount{0};
  std::atomic<uint64_t> latencySumNanos{0};

  std::array<std::atomic<uint64_t>, static_cast<size_t>(Cut::kCount)> cut{};
  std::array<std::array<std::atomic<uint64_t>, static_cast<size_t>(HttpCut::kCount)>,
             static_cast<size_t>(HttpPortKind::kCount)>
      httpCut{};
  std::array<std::atomic<int64_t>, static_cast<size_t>(HttpPortKind::kCount)> httpConnections{};

  void Count(Reject reason) {
    rejected[static_cast<size_t>(reason)].fetch_add(1, std::memory_order_relaxed);
  }
  void Count(Cut reason) {
    cut[static_cast<size_t>(reason)].fetch_add(1, std::memory_order_relaxed);
  }
  void Count(HttpPortKind port, HttpCut reason) {
    httpCut[static_cast<size_t>(port)][static_cast<size_t>(reason)].fetch_add(
        1, std::memory_order_relaxed);
  }
  void ObserveLatency(double seconds);
  std::string Text() const;
};

}  // namespace Server
