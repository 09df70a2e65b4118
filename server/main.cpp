// sarnivel-server: the directory and game server of online play.
#include <signal.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <limits>

#include "protocol/fields.h"
#include "server/server.h"

namespace {

// Many connections need many descriptors: take what the system allows.
void RaiseDescriptorLimit() {
  rlimit limit{};
  // Nothing changes when the limit can't be read or the soft limit already equals the hard one.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    // Only the soft limit moves, up to the hard one, which a process may do without privileges:
    // 1024 under a hard limit of 4096 becomes 4096. If the system refuses, the old limit stays and
    // startup goes on.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

// Options are parsed and converted first, so bad input ends the process before any socket or
// thread exists. Then come the process-wide settings, the server's start, and a wait for a stop
// signal. Exit codes: 0 after a signalled stop, 1 when the start fails or an exception escapes, 2
// for a bad --bot-wait; other parse errors return CLI11's own code.
int main(int argc, char** argv) try {
  Server::Options options;
  // These four are read as text and converted after parsing, as their targets are an optional
  // number, two enums and a path.
  std::string botWait = "15";
  std::string logLevel = "info";
  std::string hashCost = "interactive";
  std::string dataDir;
  CLI::App app{"sarnivel-server: the directory and game server of Sarnivel's online play"};
  // CLI11 keeps a reference to the variable and writes to it while parsing; capture_default_str
  // copies the value held now into the help text.
  app.add_option("--bind", options.bind, "Address to listen on (0.0.0.0 for a public server)")
      ->capture_default_str();
  app.add_option(
      "--public-address", options.publicAddress,
      "IPv4 address the directory names (default: the bind address, or 127.0.0.1 for 0.0.0.0)");
  app.add_option("--http-port", options.httpPort, "Directory port (0: a free one)")
      ->capture_default_str();
  app.add_option("--game-port", options.gamePort, "TCP and UDP game port (0: a free one)")
      ->capture_default_str();
  app.add_option("--metrics-bind", options.metricsBind,
                 "Address of the metrics page (Prometheus text at /metrics), for operators only")
      ->capture_default_str();
  app.add_option("--metrics-port", options.metricsPort, "Metrics port (0: a free one)")
      ->capture_default_str();
  app.add_option("--data-dir", dataDir,
                 "Folder of the database (default $XDG_DATA_HOME/sarnivel-server)");
  app.add_option("--bot-wait", botWait,
                 "Seconds a queue waits before computer players fill it, or off")
      ->capture_default_str();
  app.add_option("--log-level", logLevel, "error, warn, info or debug")
      ->check(CLI::IsMember({"error", "warn", "info", "debug"}))
      ->capture_default_str();
  app.add_option(
         "--password-hash-cost", hashCost,
         "argon2id cost: interactive (libsodium's interactive limits) or min (load tests only)")
      ->check(CLI::IsMember({"interactive", "min"}))
      ->capture_default_str();
  app.add_option("--hash-threads", options.hashThreads, "Threads hashing passwords")
      ->capture_default_str();
  app.add_option("--max-connections-per-address", options.maxConnectionsPerAddress,
                 "Connections one address may hold (0: no limit)")
      ->capture_default_str();
  app.add_option("--max-connections", options.maxConnections, "Connections in all")
      ->capture_default_str();
  app.add_option(
         "--messages-per-second", options.messagesPerSecond,
         "Messages one connection or UDP sender may send each second (twice that in a burst)")
      ->capture_default_str();
  app.add_option("--max-queue", options.maxQueue, "Players one queue may hold")
      ->capture_default_str();
  app.add_option("--lag-allowance-ms", options.lagAllowanceMs,
                 "Milliseconds of each move's time not charged to its clock (network delay)")
      ->capture_default_str();
  app.add_option("--login-timeout", options.loginTimeoutSeconds,
                 "Seconds a game connection has to sign in, and to finish each message it "
                 "begins (0: no limit)")
      ->check(CLI::Range(0, 86400))
      ->capture_default_str();
  app.add_option("--http-max-connections-per-address", options.httpConnectionsPerAddress,
                 "HTTP connections one address may hold on each HTTP port (0: no limit)")
      ->check(CLI::Range(0, 1000000))
      ->capture_default_str();
  // The range starts at 1, not 0: unlike the per-address limit above, zero has no "no limit"
  // meaning here.
  app.add_option("--http-max-connections", options.httpMaxConnections,
                 "HTTP connections in all on each HTTP port; past it the oldest gives way")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  app.add_option("--http-request-timeout", options.httpRequestTimeoutSeconds,
                 "Seconds an HTTP request has to arrive whole and be answered (also the "
                 "kept-alive idle time)")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();
  app.add_option("--bot-threads", options.botThreads, "Threads thinking for computer seats")
      ->capture_default_str();
  app.add_option("--bot-nodes", options.botNodes, "Search budget of one computer move")
      ->capture_default_str();
  app.add_option("--bot-move-delay-ms", options.botMoveDelayMs,
                 "Least time a computer seat takes to move")
      ->capture_default_str();
  app.add_option("--leaver-grace", options.leaverGraceSeconds,
                 "Seconds before a computer plays the seat of a player who left a match")
      ->check(CLI::Range(0, 3600))
      ->capture_default_str();
  uint64_t seed = 0;
  CLI::Option* seedOption =
      app.add_option("--seed", seed,
                     "Same seed, same formations, seats and board skin (default: random)")
          // Digits that fit: the conversion alone would wrap "-3" round to a
          // large seed and cut one too large to the largest.
          ->check(
              [](const std::string& text) {
                uint64_t value = 0;
                const char* end = text.data() + text.size();
                // For an unsigned type from_chars takes no sign or leading space, so "-3" fails at
                // once. "12x" stops at the x, short of the end, and 18446744073709551616 is
                // reported out of range.
                const auto read = std::from_chars(text.data(), end, value);
                // To CLI11 an empty string means the value passed; other text is the error shown.
                return !text.empty() && read.ec == std::errc() && read.ptr == end
                           ? std::string()
                           : "expected a whole number from 0 to " +
                                 std::to_string(std::numeric_limits<uint64_t>::max());
              },
              "");
  // The macro returns from main on a parse error and also after --help.
  CLI11_PARSE(app, argc, argv);
  // The count, not the value, tells whether a seed was given, so "--seed 0" is a real seed.
  if (seedOption->count() > 0) options.seed = seed;

  if (botWait == "off") {
    options.botWaitSeconds.reset();
  } else {
    // Zero is accepted; only negative numbers and text that is no number are refused.
    const std::optional<int32_t> seconds = Protocol::ParseNumber(botWait);
    if (!seconds || *seconds < 0) {
      std::cerr << "--bot-wait: expected a number of seconds or off, got " << botWait << "\n";
      return 2;
    }
    options.botWaitSeconds = *seconds;
  }
  // IsMember has let through only four words, so the last branch means debug. A new level must be
  // added both there and here, or it would silently become Debug.
  options.logLevel = logLevel == "error"  ? Server::LogLevel::Error
                     : logLevel == "warn" ? Server::LogLevel::Warn
                     : logLevel == "info" ? Server::LogLevel::Info
                                          : Server::LogLevel::Debug;
  options.hashCost =
      hashCost == "min" ? Server::HashCostSetting::Minimum : Server::HashCostSetting::Interactive;
  options.dataDir = dataDir.empty() ? Server::DefaultDataDir() : std::filesystem::path(dataDir);

  // Done before the start, so the raised limit already holds when the server opens its sockets.
  RaiseDescriptorLimit();
  // Signals are taken by this thread alone: block them before any other starts.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // New threads inherit this mask. Were the signals unblocked in one of them, their default action
  // could kill the process before Stop ran. A signal that comes during the start stays pending
  // until sigwait takes it.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection the peer has closed would otherwise kill the process; now the write
  // fails with EPIPE.
  signal(SIGPIPE, SIG_IGN);

  Result<std::unique_ptr<Server::GameServer>> server = Server::GameServer::Start(options);
  if (!server) {
    std::cerr << "sarnivel-server: " << server.Reason() << "\n";
    return 1;
  }
  // The ports come from the running server, not from the options, where 0 only asks for a free
  // one.
  std::printf("listening http=%u game=%u metrics=%u\n", (*server)->HttpPort(),
              (*server)->GamePort(), (*server)->MetricsPort());
  // Into a pipe or file stdout is fully buffered, and without the flush a reader would not see the
  // ports while main sleeps in sigwait.
  std::fflush(stdout);

  int received = 0;
  // Which signal came makes no difference: both lead to the same stop.
  sigwait(&stopSignals, &received);
  std::cerr << "sarnivel-server: stopping\n";
  (*server)->Stop();
  return 0;
} catch (const std::exception& e) {
  // What nothing below handled (a full disk, a lost device): its reason, not an abort.
  std::fprintf(stderr, "sarnivel-server: %s\n", e.what());
  // Only exceptions on the main thread arrive here; one escaping another thread's function still
  // terminates the process.
  return 1;
}
