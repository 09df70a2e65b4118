// sarnivel-loadgen: drives a sarnivel-server with many clients playing random
// matches and reports sign-in rate, relay latency, losses and the server's
// CPU and memory. See README.md in this folder for the runs it was made for.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <thread>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "loadgen.h"

namespace {

using namespace Loadgen;
std::atomic<bool> gInterrupted{false};

extern "C" void OnSignal(int) { gInterrupted = true; }

// Raises the soft limit to the hard one; returns the limit now in force.
rlim_t RaiseFileLimit() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  r.rlim_cur = r.rlim_max;
  setrlimit(RLIMIT_NOFILE, &r);
  getrlimit(RLIMIT_NOFILE, &r);
  return r.rlim_cur;
}

bool GoodName(const std::string& n) {
  if (n.empty() || n.size() > 20) return false;
  for (char ch : n)
    if (ch < 0x21 || ch > 0x7e || ch == '/' || ch == '&') return false;
  return true;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Snapshot {
  Clock::time_point at;
  ProcSample proc;
  int64_t relayed = 0;
  std::vector<uint64_t> relay;
};

std::string Ms(int64_t us) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(us) / 1000.0);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  opt.prefix = "lg" + std::to_string(getpid());
  std::string account = "create";
  CLI::App app{"sarnivel-loadgen: many clients playing random matches against a sarnivel-server"};
  app.add_option("--host", opt.host, "Server address (numeric)");
  app.add_option("--port", opt.port, "Game port (TCP and UDP)")->required();
  app.add_option("--http-port", opt.httpPort, "HTTP port, for /metrics at the end");
  app.add_option("--clients", opt.clients, "Clients")->check(CLI::Range(0, 1000000));
  app.add_option("--matches", opt.matches, "Stop after this many matches finished; 0: run for --seconds")
      ->check(CLI::Range(0, 100000000));
  app.add_option("--seconds", opt.seconds, "Length of the run (with --matches: at most this long)")
      ->check(CLI::Range(0.1, 1e7));
  app.add_option("--pace", opt.pace, "Seconds between a move's arrival and the next mover's send")
      ->check(CLI::Range(0.0, 3600.0));
  app.add_option("--time-control", opt.timeControl, "Time control code")->check(CLI::Range(0, 5));
  app.add_option("--ramp", opt.ramp, "Sign-ins started per second; 0: all at once")->check(CLI::Range(0.0, 1e7));
  app.add_option("--prefix", opt.prefix, "Account name prefix");
  app.add_option("--first-index", opt.firstIndex, "Number of the first account")->check(CLI::Range(0, 100000000));
  app.add_option("--account", account, "create: sign up new accounts; connect: sign in existing ones")
      ->check(CLI::IsMember({"create", "connect"}));
  app.add_option("--password", opt.password, "Password of every account");
  app.add_option("--server-pid", opt.serverPid, "Server process, for CPU time and memory");
  app.add_flag("--json", opt.json, "Print the summary as JSON");
  app.add_option("--threads", opt.threads, "io threads")->check(CLI::Range(1, 256));
  app.add_option("--garbage", opt.garbage, "Fault connections sending noise while the clients play")
      ->check(CLI::Range(0, 100000));
  app.add_option("--progress", opt.progress, "Seconds between progress lines on stderr; 0: none")
      ->check(CLI::Range(0.0, 3600.0));
  app.add_option("--stall", opt.stall, "Seconds without a move after which a match is given up")
      ->check(CLI::Range(1.0, 1e6));
  app.add_option("--seed", opt.seed, "Seed of the random moves");
  CLI11_PARSE(app, argc, argv);
  opt.create = account == "create";

  std::string last = opt.prefix + std::to_string(opt.firstIndex + std::max(opt.clients - 1, 0));
  std::string lastGarbage = opt.prefix + "g" + std::to_string(std::max(opt.garbage - 1, 0)) + "x999";
  if (!GoodName(opt.prefix + "0") || !GoodName(last) || (opt.garbage && !GoodName(lastGarbage))) {
    std::cerr << "account names would be " << last << (opt.garbage ? " and " + lastGarbage : std::string())
              << ": names are 1..20 printable ASCII characters without '/' or '&'\n";
    return 2;
  }
  if (opt.password.empty() || !GoodName(opt.password)) {
    std::cerr << "the password must be 1..20 printable ASCII characters without '/' or '&'\n";
    return 2;
  }

  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  rlim_t files = RaiseFileLimit();
  // Two sockets a client and a garbage connection, plus the threads' own.
  rlim_t needed = static_cast<rlim_t>(opt.clients) * 2 + static_cast<rlim_t>(opt.garbage) * 2 + 64;
  if (files < needed)
    std::cerr << "warning: " << needed << " file descriptors needed, the limit is " << files
              << "; connections past it will fail (see README.md)\n";

  World w;
  w.opt = opt;
  try {
    asio::ip::address addr = asio::ip::make_address(opt.host);
    w.tcpEnd = {addr, opt.port};
    w.udpEnd = {addr, opt.port};
  } catch (const std::exception& e) {
    std::cerr << "bad --host " << opt.host << ": " << e.what() << "\n";
    return 2;
  }
  for (int i = 0; i < opt.threads; ++i) {
    w.shards.push_back(std::make_unique<Shard>());
    w.shards.back()->rngState = opt.seed * 0x100000001b3ULL + static_cast<uint64_t>(i) * 0x9e3779b97f4a7c15ULL;
  }

  Snapshot first{Clock::now(), SampleProcess(opt.serverPid), 0, {}};
  std::shared_ptr<ClientSet> clients = MakeClients(w);
  std::shared_ptr<GarbageSet> garbage = MakeGarbage(w);

  std::vector<std::thread> threads;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  for (auto& s : w.shards) {
    guards.push_back(asio::make_work_guard(s->io));
    threads.emplace_back([&io = s->io] { io.run(); });
  }

  auto start = Clock::now();
  size_t started = 0;
  auto total = static_cast<size_t>(opt.clients);
  if (opt.ramp <= 0) {
    for (; started < total; ++started) StartClient(*clients, started);
  }
  StartGarbage(*garbage);

  Snapshot prev{start, first.proc, 0, w.c.relay.Snapshot()};
  auto nextSweep = start, nextProgress = start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(opt.progress));
  auto limit = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opt.seconds));
  int64_t peakConnected = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto now = Clock::now();
    if (started < total) {
      auto due = static_cast<size_t>(Seconds(now - start) * opt.ramp) + 1;
      for (; started < std::min(due, total); ++started) StartClient(*clients, started);
    }
    peakConnected = std::max(peakConnected, w.c.connected.load());
    if (now >= nextSweep) {
      Sweep(w);
      nextSweep = now + std::chrono::milliseconds(200);
    }
    if (opt.progress > 0 && now >= nextProgress) {
      nextProgress = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opt.progress));
      Snapshot cur{now, SampleProcess(opt.serverPid), w.c.movesRelayed.load(), w.c.relay.Snapshot()};
      std::vector<uint64_t> d(cur.relay.size());
      for (size_t i = 0; i < d.size(); ++i) d[i] = cur.relay[i] - prev.relay[i];
      double dt = Seconds(cur.at - prev.at);
      char line[512];
      std::snprintf(line, sizeof line,
                    "t=%.0fs signed=%lld conn=%lld queued=%lld running=%zu started=%lld finished=%lld "
                    "abandoned=%lld moves/s=%.0f relay p50=%sms p99=%sms drop=%lld resend=%lld closed=%lld "
                    "unexpected=%lld",
                    Seconds(now - start), static_cast<long long>(w.c.signinOk.load()),
                    static_cast<long long>(w.c.connected.load()), static_cast<long long>(w.c.queued.load()),
                    w.registry.Size(), static_cast<long long>(w.c.matchesStarted.load()),
                    static_cast<long long>(w.c.matchesFinished.load()),
                    static_cast<long long>(w.c.matchesAbandoned.load()),
                    static_cast<double>(cur.relayed - prev.relayed) / dt, Ms(Histogram::Quantile(d, 0.5)).c_str(),
                    Ms(Histogram::Quantile(d, 0.99)).c_str(), static_cast<long long>(w.c.dropped.load()),
                    static_cast<long long>(w.c.resends.load()), static_cast<long long>(w.c.closed.load()),
                    static_cast<long long>(w.c.unexpected.load() + w.c.rejected.load()));
      std::string text = line;
      if (cur.proc.ok && prev.proc.ok) {
        std::snprintf(line, sizeof line, " server cpu=%.0f%% rss=%.1fMB",
                      100.0 * (cur.proc.cpuSeconds - prev.proc.cpuSeconds) / dt,
                      static_cast<double>(cur.proc.rssKb) / 1024.0);
        text += line;
      } else if (opt.serverPid > 0) {
        text += " server GONE";
      }
      if (opt.garbage)
        text += " garbage conns=" + std::to_string(w.c.gConnections.load()) +
                " dgrams=" + std::to_string(w.c.gDatagrams.load());
      std::cerr << text << std::endl;
      prev = std::move(cur);
    }
    if (gInterrupted || now >= limit) break;
    if (opt.matches > 0 && w.c.matchesFinished.load() >= opt.matches) break;
  }
  auto end = Clock::now();
  w.stopping = true;
  ProcSample last_ = SampleProcess(opt.serverPid);
  int64_t connectedAtEnd = w.c.connected.load();
  size_t runningAtEnd = w.registry.Size();
  bool alive = opt.serverPid > 0 ? ProcessAlive(opt.serverPid) : true;
  bool probe = ProbeGamePort(w.tcpEnd);
  std::string metrics = opt.httpPort ? FetchMetrics(opt.host, opt.httpPort) : std::string();

  for (auto& g : guards) g.reset();
  for (auto& s : w.shards) s->io.stop();
  for (auto& t : threads) t.join();

  Counters& c = w.c;
  double wall = Seconds(end - start);
  double signinSpan = static_cast<double>(c.lastProfileNs.load() - c.firstSigninNs.load()) / 1e9;
  double signinRate = c.signinOk.load() > 0 && signinSpan > 0 ? static_cast<double>(c.signinOk.load()) / signinSpan : 0;
  std::vector<uint64_t> relay = c.relay.Snapshot(), signin = c.signin.Snapshot();

  nlohmann::json j;
  j["options"] = {{"clients", opt.clients},   {"matches", opt.matches}, {"seconds", opt.seconds},
                  {"pace", opt.pace},         {"time_control", opt.timeControl},
                  {"ramp", opt.ramp},         {"threads", opt.threads}, {"garbage", opt.garbage},
                  {"account", account},       {"prefix", opt.prefix}};
  j["wall_seconds"] = wall;
  j["file_limit"] = static_cast<uint64_t>(files);
  j["signins"] = {{"started", c.signinStarted.load()},
                  {"ok", c.signinOk.load()},
                  {"refused", c.signinRefused.load()},
                  {"per_second", signinRate},
                  {"latency_ms_p50", Histogram::Quantile(signin, 0.5) / 1000.0},
                  {"latency_ms_p99", Histogram::Quantile(signin, 0.99) / 1000.0},
                  {"latency_ms_max", c.signin.Max() / 1000.0}};
  j["connections"] = {{"connected_at_end", connectedAtEnd},
                      {"connected_peak", peakConnected},
                      {"connect_failed", c.connectFailed.load()},
                      {"closed", c.closed.load()},
                      {"udp_connect_sent", c.udpConnectSent.load()},
                      {"udp_connected", c.udpConnected.load()}};
  j["matches"] = {{"started", c.matchesStarted.load()},
                  {"finished", c.matchesFinished.load()},
                  {"abandoned", c.matchesAbandoned.load()},
                  {"running_at_end", runningAtEnd}};
  j["moves"] = {{"sent", c.movesSent.load()},
                {"relayed", c.movesRelayed.load()},
                {"relayed_per_second", static_cast<double>(c.movesRelayed.load()) / wall},
                {"relay_ms_p50", Histogram::Quantile(relay, 0.5) / 1000.0},
                {"relay_ms_p99", Histogram::Quantile(relay, 0.99) / 1000.0},
                {"relay_ms_p999", Histogram::Quantile(relay, 0.999) / 1000.0},
                {"relay_ms_max", c.relay.Max() / 1000.0},
                {"resends", c.resends.load()},
                {"dropped_seat_deliveries", c.dropped.load()},
                {"resyncs", c.resyncs.load()}};
  j["messages"] = {{"states_received", c.statesReceived.load()},
                   {"duplicates", c.duplicates.load()},
                   {"stale", c.stale.load()},
                   {"late", c.late.load()},
                   {"foreign_moves_accepted", c.foreign.load()},
                   {"diverging_or_illegal", c.illegal.load()},
                   {"rejected", c.rejected.load()},
                   {"unexpected", c.unexpected.load()},
                   {"udp_send_failed", c.badDatagrams.load()},
                   {"samples", w.samples}};
  nlohmann::json srv;
  srv["pid"] = opt.serverPid;
  srv["alive_at_end"] = alive;
  srv["game_port_accepts"] = probe;
  if (first.proc.ok && last_.ok) {
    double cpu = last_.cpuSeconds - first.proc.cpuSeconds;
    srv["cpu_seconds"] = cpu;
    srv["cpu_utilisation"] = cpu / wall;
    srv["vmrss_kb"] = last_.rssKb;
    srv["vmhwm_kb"] = last_.hwmKb;
    srv["vmrss_kb_before"] = first.proc.rssKb;
    if (connectedAtEnd > 0) {
      srv["rss_bytes_per_client"] = static_cast<double>(last_.rssKb) * 1024.0 / static_cast<double>(connectedAtEnd);
      srv["rss_growth_bytes_per_client"] =
          static_cast<double>(last_.rssKb - first.proc.rssKb) * 1024.0 / static_cast<double>(connectedAtEnd);
    }
  }
  j["server"] = srv;
  if (opt.garbage)
    j["garbage"] = {{"connections", c.gConnections.load()},      {"connect_failed", c.gConnectFailed.load()},
                    {"bytes", c.gBytes.load()},                  {"closed_by_server", c.gClosedByServer.load()},
                    {"replies", c.gReplies.load()},              {"datagrams", c.gDatagrams.load()},
                    {"spoofed_moves", c.gSpoofed.load()}};
  if (!metrics.empty()) {
    nlohmann::json m = nlohmann::json::object();
    std::istringstream in(metrics);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      size_t sp = line.rfind(' ');
      if (sp == std::string::npos) continue;
      try {
        m[line.substr(0, sp)] = std::stod(line.substr(sp + 1));
      } catch (const std::exception&) {
      }
    }
    j["metrics"] = m;
  }

  if (opt.json) {
    std::cout << j.dump(2) << std::endl;
  } else {
    std::cout << "run " << wall << " s, " << opt.clients << " clients, pace " << opt.pace << " s, time control "
              << opt.timeControl << ", " << opt.threads << " io threads\n";
    std::cout << "sign-ins: " << c.signinOk.load() << " of " << c.signinStarted.load() << " ("
              << c.signinRefused.load() << " refused), " << signinRate << "/s, latency p50 "
              << Ms(Histogram::Quantile(signin, 0.5)) << " ms p99 " << Ms(Histogram::Quantile(signin, 0.99))
              << " ms max " << Ms(c.signin.Max()) << " ms\n";
    std::cout << "connected: " << connectedAtEnd << " at end, peak " << peakConnected << "; connect failures "
              << c.connectFailed.load() << ", closed " << c.closed.load() << "\n";
    std::cout << "matches: started " << c.matchesStarted.load() << ", finished " << c.matchesFinished.load()
              << ", abandoned " << c.matchesAbandoned.load() << ", running at end " << runningAtEnd << "\n";
    std::cout << "moves: sent " << c.movesSent.load() << ", relayed to all four " << c.movesRelayed.load() << " ("
              << static_cast<double>(c.movesRelayed.load()) / wall << "/s); relay p50 "
              << Ms(Histogram::Quantile(relay, 0.5)) << " ms p99 " << Ms(Histogram::Quantile(relay, 0.99))
              << " ms p99.9 " << Ms(Histogram::Quantile(relay, 0.999)) << " ms max " << Ms(c.relay.Max())
              << " ms\n";
    std::cout << "losses: dropped seat deliveries " << c.dropped.load() << ", resends " << c.resends.load()
              << ", resyncs " << c.resyncs.load() << ", udp send failures " << c.badDatagrams.load() << "\n";
    std::cout << "messages: states " << c.statesReceived.load() << ", duplicates " << c.duplicates.load()
              << ", stale " << c.stale.load() << ", late " << c.late.load() << ", foreign moves accepted "
              << c.foreign.load() << ", diverging " << c.illegal.load() << ", rejected " << c.rejected.load()
              << ", unexpected " << c.unexpected.load() << "\n";
    for (const std::string& s : w.samples) std::cout << "  sample: " << s << "\n";
    if (opt.serverPid > 0) {
      std::cout << "server: pid " << opt.serverPid << (alive ? " alive" : " GONE") << ", game port "
                << (probe ? "accepts" : "REFUSES") << "\n";
      if (first.proc.ok && last_.ok) {
        double cpu = last_.cpuSeconds - first.proc.cpuSeconds;
        std::cout << "server: cpu " << cpu << " s (" << 100.0 * cpu / wall << " % of one core), VmRSS "
                  << last_.rssKb << " kB (before " << first.proc.rssKb << " kB), VmHWM " << last_.hwmKb << " kB";
        if (connectedAtEnd > 0)
          std::cout << ", " << static_cast<double>(last_.rssKb) * 1024.0 / static_cast<double>(connectedAtEnd)
                    << " B RSS per connected client ("
                    << static_cast<double>(last_.rssKb - first.proc.rssKb) * 1024.0 /
                           static_cast<double>(connectedAtEnd)
                    << " B growth)";
        std::cout << "\n";
      }
    } else {
      std::cout << "server: game port " << (probe ? "accepts" : "REFUSES") << "\n";
    }
    if (opt.garbage)
      std::cout << "garbage: " << c.gConnections.load() << " connections (" << c.gConnectFailed.load()
                << " failed), " << c.gBytes.load() << " bytes, " << c.gClosedByServer.load()
                << " closed by the server, " << c.gReplies.load() << " replies, " << c.gDatagrams.load()
                << " datagrams of which " << c.gSpoofed.load() << " spoofed moves\n";
    if (!metrics.empty() && j.contains("metrics"))
      for (auto& [k, v] : j["metrics"].items()) std::cout << "  metric " << k << " " << v << "\n";
  }
  return 0;
}
