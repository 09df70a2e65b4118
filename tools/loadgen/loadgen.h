#pragma once
// sarnivel-loadgen: many protocol clients on a few io threads, the matches
// they form tracked in one place so a move's relay is timed from the mover's
// send until all four seats hold it.
#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Loadgen {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string host = "127.0.0.1";
  uint16_t port = 0;
  uint16_t metricsPort = 0;
  int clients = 8;
  int matches = 0;
  double seconds = 60;
  double pace = 1.0;
  int timeControl = 5;
  double ramp = 0;
  std::string prefix;
  bool create = true;
  int firstIndex = 0;
  std::string password = "lg-password";
  int serverPid = 0;
  bool json = false;
  int threads = 4;
  int garbage = 0;
  int garbageFirst = 0;  // number of the first garbage connection, for its names
  int procs = 1;
  std::vector<int> timeControls;  // one per process, when there are several
  double progress = 5;
  double stall = 30;
  double warmup = 10;
  uint64_t seed = 1;
};

// Microsecond latencies in fixed buckets: exact below 10 ms, 100 us steps to
// 1 s, 10 ms steps to 60 s. Lock-free, so every io thread records directly.
class Histogram {
 public:
  static constexpr int kBuckets = 10000 + 9900 + 5900 + 1;
  void Add(int64_t micros);
  uint64_t Count() const;
  // Micros at quantile q (0..1) of the counts given; 0 when empty.
  static int64_t Quantile(const std::vector<uint64_t>& counts, double q);
  std::vector<uint64_t> Snapshot() const;
  int64_t Max() const { return max_.load(std::memory_order_relaxed); }
  static int BucketOf(int64_t micros);
  static int64_t MicrosOf(int bucket);

 private:
  std::array<std::atomic<uint64_t>, kBuckets> counts_{};
  std::atomic<int64_t> max_{0};
};

struct Counters {
  std::atomic<int64_t> signinStarted{0}, signinOk{0}, signinRefused{0};
  std::atomic<int64_t> connectFailed{0}, closed{0}, connected{0};
  std::atomic<int64_t> udpConnectSent{0}, udpConnected{0};
  std::atomic<int64_t> queued{0}, matchesStarted{0}, matchesFinished{0}, matchesAbandoned{0};
  std::atomic<int64_t> movesSent{0}, movesRelayed{0}, resends{0}, dropped{0};
  std::atomic<int64_t> statesReceived{0}, duplicates{0}, stale{0}, late{0}, foreign{0};
  std::atomic<int64_t> illegal{0}, rejected{0}, unexpected{0}, repairs{0}, badDatagrams{0};
  // Garbage side.
  std::atomic<int64_t> gConnections{0}, gConnectFailed{0}, gBytes{0}, gClosedByServer{0};
  std::atomic<int64_t> gReplies{0}, gDatagrams{0}, gSpoofed{0};
  // steady_clock nanoseconds of the first sign-in send and the latest profile reply.
  std::atomic<int64_t> firstSigninNs{INT64_MAX}, lastProfileNs{0};
  Histogram relay, signin;
  // Relays once every client's sign-in is settled and the warm-up is over.
  Histogram steadyRelay;
  // Steady too: send until the first seat holds it, and how late each io
  // thread's 5 ms tick fires (the generator's own share of any delay).
  Histogram steadyFirstSeat, loopLag;
  std::atomic<bool> steady{false};

  // Every summed counter with its name, for reports and for merging processes.
  template <class F>
  void ForEach(F f) {
    f("signin_started", signinStarted), f("signin_ok", signinOk),
        f("signin_refused", signinRefused);
    f("connect_failed", connectFailed), f("closed", closed), f("udp_connect_sent", udpConnectSent);
    f("udp_connected", udpConnected), f("matches_started", matchesStarted);
    f("matches_finished", matchesFinished), f("matches_abandoned", matchesAbandoned);
    f("moves_sent", movesSent), f("moves_relayed", movesRelayed), f("resends", resends);
    f("dropped", dropped), f("states_received", statesReceived), f("duplicates", duplicates);
    f("stale", stale), f("late", late), f("foreign", foreign), f("diverging", illegal);
    f("rejected", rejected), f("unexpected", unexpected), f("repairs", repairs);
    f("udp_send_failed", badDatagrams), f("g_connections", gConnections);
    f("g_connect_failed", gConnectFailed), f("g_bytes", gBytes),
        f("g_closed_by_server", gClosedByServer);
    f("g_replies", gReplies), f("g_datagrams", gDatagrams), f("g_spoofed", gSpoofed);
  }
};

class Client;

struct PendingMove {
  Clock::time_point sent;
  std::string history;
  uint8_t mask = 0;  // seats that hold it
};

// One match as the generator sees it through its four seats.
struct MatchTrack {
  std::mutex mu;
  int32_t id = 0;
  std::string fw, fb;
  std::array<Client*, 4> seats{};
  std::array<size_t, 4> seatLen{};  // history length each seat holds
  std::array<Clock::time_point, 4> lastRepair{};
  std::map<size_t, PendingMove> pending;  // by history length
  std::string latest;                     // longest history any seat holds
  std::string latestClocks;
  Clock::time_point started, latestAt;
  uint8_t doneMask = 0;  // seats that saw the end
  bool closed = false;   // finished or abandoned, counted once
};

class Registry {
 public:
  // The match of this id, made at its first gameInfo (then `*fresh`).
  std::shared_ptr<MatchTrack> Join(int32_t id, bool* fresh);
  void Drop(int32_t id);
  std::vector<std::shared_ptr<MatchTrack>> All();
  size_t Size();

 private:
  std::mutex mu_;
  std::unordered_map<int32_t, std::shared_ptr<MatchTrack>> tracks_;
};

// An io thread with its own context; every object lives on exactly one.
struct Shard {
  asio::io_context io{1};
  std::unique_ptr<asio::steady_timer> tick;
  std::vector<char> buffer = std::vector<char>(65536);  // shared by its reads
  uint64_t rngState = 0;
  uint64_t Rand();
};

struct World {
  Options opt;
  Counters c;
  Registry registry;
  asio::ip::tcp::endpoint tcpEnd;
  asio::ip::udp::endpoint udpEnd;
  std::vector<std::unique_ptr<Shard>> shards;
  // The fault connections' own threads, so their work does not delay the clients.
  std::vector<std::unique_ptr<Shard>> garbageShards;
  std::atomic<bool> stopping{false};
  // The first few messages nobody expected, for the report.
  std::mutex sampleMu;
  std::vector<std::string> samples;
  void Sample(std::string_view what);
};

// Normal clients, made where the type is whole.
struct ClientSet;
std::shared_ptr<ClientSet> MakeClients(World& w);
void StartClient(ClientSet& set, size_t index);
// Every 200 ms: drops, seats left behind, stalls.
void Sweep(World& w);
// Starts each shard's tick that measures its loop lag.
void StartTicks(World& w);

// The fault generator.
struct GarbageSet;
std::shared_ptr<GarbageSet> MakeGarbage(World& w);
void StartGarbage(GarbageSet& set);

// Server sampling through /proc.
struct ProcSample {
  bool ok = false;
  double cpuSeconds = 0;
  int64_t rssKb = 0, hwmKb = 0;
};
ProcSample SampleProcess(int pid);
bool ProcessAlive(int pid);
// GET /metrics, the body or empty.
std::string FetchMetrics(const std::string& host, uint16_t port);
// A fresh connection to the game port gets an answer to a sign-in within 5 s
// (a connection the kernel completes but the server never takes does not).
bool ProbeGamePort(const asio::ip::tcp::endpoint& end, const std::string& user);

}  // namespace Loadgen
