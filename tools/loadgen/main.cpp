// sarnivel-loadgen: drives a sarnivel-server with many clients playing random
// matches and reports sign-in rate, relay latency, losses and the server's
// CPU and memory. See README.md in this folder for the runs it was made for.
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "loadgen.h"
#include "protocol/names.h"

namespace {

using namespace Loadgen;
using nlohmann::json;
// Runs a load test from the command line to the printed summary. main checks the options, then
// calls RunOne itself or forks one child per share, and each child sends its raw counts back as
// JSON through a pipe. Merge adds the shares, Summarize derives rates and quantiles, and PrintText
// words them. Whole histograms travel between processes because percentiles cannot be added. The
// server has to be measured while the connections are still open, so RunOne reports through a
// callback before its sockets are destroyed, and children wait for the parent to release them.
std::atomic<bool> gInterrupted{false};

// Setting an atomic flag is about all a signal handler may do. RunOne's loop polls it every 10 ms
// and ends as if the time were up, so an interrupted run still gives its summary.
extern "C" void OnSignal(int) { gInterrupted = true; }

// Raises the soft limit to the hard one; returns the limit now in force.
rlim_t RaiseFileLimit() {
  rlimit r{};
  // A result of 0 is below any need main computes, so a failure here shows up as its descriptor
  // warning.
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  r.rlim_cur = r.rlim_max;
  setrlimit(RLIMIT_NOFILE, &r);
  // Read back because the result of setrlimit is not checked: if it failed, this gives the old
  // soft limit.
  getrlimit(RLIMIT_NOFILE, &r);
  return r.rlim_cur;
}

bool GoodPassword(const std::string& n) {
  if (n.empty() || n.size() > 20) return false;
  for (char ch : n)
    if (ch < 0x21 || ch > 0x7e || ch == '/' || ch == '&') return false;
  return true;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
// Converts to the clock's own tick type, so the result can be added to a Clock::time_point and
// assigned back to one; fractions of a tick are cut off.
Clock::duration Dur(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Microseconds to milliseconds with three decimals: 1234 gives "1.234".
std::string Ms(int64_t us) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(us) / 1000.0);
  return buf;
}

// Keeps only the filled buckets as [index, count] pairs; a histogram has 25801 buckets, and
// writing the empty ones would bloat the JSON sent through the pipes.
json Sparse(const std::vector<uint64_t>& h) {
  json out = json::array();
  for (size_t i = 0; i < h.size(); ++i)
    if (h[i]) out.push_back({i, h[i]});
  return out;
}
// The reverse of Sparse. The result has the full bucket count whatever the input, which lets Merge
// add two of them index by index; an index out of range is ignored.
std::vector<uint64_t> Dense(const json& j) {
  std::vector<uint64_t> h(Histogram::kBuckets);
  for (const auto& p : j) {
    size_t i = p[0].get<size_t>();
    if (i < h.size()) h[i] += p[1].get<uint64_t>();
  }
  return h;
}

std::string ServerLine(const ProcSample& a, const ProcSample& b, double dt, int pid) {
  if (pid <= 0) return {};
  if (!b.ok) return " server GONE";
  if (!a.ok) return {};
  char line[128];
  std::snprintf(line, sizeof line, " server cpu=%.0f%% rss=%.1fMB",
                100.0 * (b.cpuSeconds - a.cpuSeconds) / dt, static_cast<double>(b.rssKb) / 1024.0);
  return line;
}

// One generator process: its clients and garbage on its io threads until the
// run ends; hands the raw counts, histograms included, to `atEnd` while the
// connections are still open, so the server is measured holding them.
void RunOne(const Options& opt, const std::string& tag, bool sampleServer,
            const std::function<void(const json&)>& atEnd) {
  World w;
  w.opt = opt;
  asio::ip::address addr = asio::ip::make_address(opt.host);
  w.tcpEnd = {addr, opt.port};
  w.udpEnd = {addr, opt.port};
  for (int i = 0; i < opt.threads; ++i) {
    w.shards.push_back(std::make_unique<Shard>());
    w.shards.back()->rngState =
        opt.seed * 0x100000001b3ULL + static_cast<uint64_t>(i) * 0x9e3779b97f4a7c15ULL;
  }
  for (int i = 0; opt.garbage > 0 && i < std::max(1, opt.threads / 2); ++i) {
    w.garbageShards.push_back(std::make_unique<Shard>());
    w.garbageShards.back()->rngState =
        ~opt.seed * 0x100000001b3ULL + static_cast<uint64_t>(i) * 0x9e3779b97f4a7c15ULL;
  }
  std::shared_ptr<ClientSet> clients = MakeClients(w);
  std::shared_ptr<GarbageSet> garbage = MakeGarbage(w);

  std::vector<std::thread> threads;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  for (auto* list : {&w.shards, &w.garbageShards})
    for (auto& s : *list) {
      guards.push_back(asio::make_work_guard(s->io));
      threads.emplace_back([&io = s->io] { io.run(); });
    }

  auto start = Clock::now();
  size_t started = 0;
  auto total = static_cast<size_t>(opt.clients);
  if (opt.ramp <= 0)
    for (; started < total; ++started) StartClient(*clients, started);
  StartGarbage(*garbage);
  StartTicks(w);

  int pid = sampleServer ? opt.serverPid : 0;
  ProcSample prevProc = SampleProcess(pid);
  auto prevAt = start;
  int64_t prevRelayed = 0;
  std::vector<uint64_t> prevRelay = w.c.relay.Snapshot();
  auto nextSweep = start, nextProgress = start + Dur(opt.progress);
  auto limit = start + Dur(opt.seconds);
  int64_t peakConnected = 0;
  Clock::time_point settledAt{}, steadyAt{}, lastSettledAt = start;
  int64_t lastSettled = -1;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto now = Clock::now();
    if (started < total) {
      auto due = static_cast<size_t>(Seconds(now - start) * opt.ramp) + 1;
      for (; started < std::min(due, total); ++started) StartClient(*clients, started);
    }
    peakConnected = std::max(peakConnected, w.c.connected.load());
    if (!w.c.steady) {
      // Settled: every sign-in answered, or none answered for 5 s (a server
      // out of descriptors leaves the rest waiting in its backlog).
      int64_t settled = w.c.signinOk + w.c.signinRefused + w.c.connectFailed + w.c.closed;
      if (settled != lastSettled) {
        lastSettled = settled;
        lastSettledAt = now;
      }
      if (settledAt == Clock::time_point{} && started == total &&
          (settled >= opt.clients || now - lastSettledAt >= std::chrono::seconds(5)))
        settledAt = now;
      if (settledAt != Clock::time_point{} && now - settledAt >= Dur(opt.warmup)) {
        steadyAt = now;
        w.c.steady = true;
      }
    }
    if (now >= nextSweep) {
      Sweep(w);
      nextSweep = now + std::chrono::milliseconds(200);
    }
    if (opt.progress > 0 && now >= nextProgress) {
      nextProgress = now + Dur(opt.progress);
      ProcSample proc = SampleProcess(pid);
      int64_t relayed = w.c.movesRelayed.load();
      std::vector<uint64_t> relay = w.c.relay.Snapshot();
      std::vector<uint64_t> d(relay.size());
      for (size_t i = 0; i < d.size(); ++i) d[i] = relay[i] - prevRelay[i];
      double dt = Seconds(now - prevAt);
      char line[512];
      std::snprintf(
          line, sizeof line,
          "%st=%.0fs signed=%lld conn=%lld queued=%lld running=%zu started=%lld finished=%lld "
          "abandoned=%lld moves/s=%.0f relay p50=%sms p99=%sms drop=%lld resend=%lld closed=%lld "
          "unexpected=%lld",
          tag.c_str(), Seconds(now - start), static_cast<long long>(w.c.signinOk.load()),
          static_cast<long long>(w.c.connected.load()), static_cast<long long>(w.c.queued.load()),
          w.registry.Size(), static_cast<long long>(w.c.matchesStarted.load()),
          static_cast<long long>(w.c.matchesFinished.load()),
          static_cast<long long>(w.c.matchesAbandoned.load()),
          static_cast<double>(relayed - prevRelayed) / dt, Ms(Histogram::Quantile(d, 0.5)).c_str(),
          Ms(Histogram::Quantile(d, 0.99)).c_str(), static_cast<long long>(w.c.dropped.load()),
          static_cast<long long>(w.c.resends.load()), static_cast<long long>(w.c.closed.load()),
          static_cast<long long>(w.c.unexpected.load()) +
              static_cast<long long>(w.c.rejected.load()));
      std::string text = line + ServerLine(prevProc, proc, dt, pid);
      if (opt.garbage)
        text += " garbage conns=" + std::to_string(w.c.gConnections.load()) +
                " dgrams=" + std::to_string(w.c.gDatagrams.load());
      std::cerr << text << std::endl;
      prevProc = proc;
      prevAt = now;
      prevRelayed = relayed;
      prevRelay = std::move(relay);
    }
    if (gInterrupted || now >= limit) break;
    if (opt.matches > 0 && w.c.matchesFinished.load() >= opt.matches) break;
  }
  auto end = Clock::now();
  w.stopping = true;
  json raw;
  raw["wall"] = Seconds(end - start);
  raw["connected_at_end"] = w.c.connected.load();
  raw["connected_peak"] = peakConnected;
  raw["running_at_end"] = w.registry.Size();
  for (auto& g : guards) g.reset();
  for (auto* list : {&w.shards, &w.garbageShards})
    for (auto& s : *list) s->io.stop();
  for (auto& t : threads) t.join();

  raw["steady_relay"] = Sparse(w.c.steadyRelay.Snapshot());
  raw["steady_relay_max"] = w.c.steadyRelay.Max();
  raw["steady_first_seat"] = Sparse(w.c.steadyFirstSeat.Snapshot());
  raw["loop_lag"] = Sparse(w.c.loopLag.Snapshot());
  raw["loop_lag_max"] = w.c.loopLag.Max();
  raw["steady_seconds"] = w.c.steady ? Seconds(end - steadyAt) : 0.0;
  raw["steady_relayed"] = static_cast<int64_t>(w.c.steadyRelay.Count());
  json counters = json::object();
  w.c.ForEach([&](const char* name, std::atomic<int64_t>& v) { counters[name] = v.load(); });
  raw["counters"] = counters;
  raw["relay"] = Sparse(w.c.relay.Snapshot());
  raw["relay_max"] = w.c.relay.Max();
  raw["signin"] = Sparse(w.c.signin.Snapshot());
  raw["signin_max"] = w.c.signin.Max();
  raw["first_signin_ns"] = w.c.firstSigninNs.load();
  raw["last_profile_ns"] = w.c.lastProfileNs.load();
  raw["samples"] = w.samples;
  atEnd(raw);
}

// Adds one process's raw counts into the total.
void Merge(json& total, const json& one) {
  if (total.is_null()) {
    total = one;
    return;
  }
  for (auto& [k, v] : one["counters"].items())
    total["counters"][k] = total["counters"][k].get<int64_t>() + v.get<int64_t>();
  for (const char* h : {"relay", "signin", "steady_relay", "steady_first_seat", "loop_lag"}) {
    std::vector<uint64_t> a = Dense(total[h]), b = Dense(one[h]);
    for (size_t i = 0; i < a.size(); ++i) a[i] += b[i];
    total[h] = Sparse(a);
  }
  total["steady_seconds"] =
      std::min(total["steady_seconds"].get<double>(), one["steady_seconds"].get<double>());
  for (const char* k :
       {"relay_max", "signin_max", "last_profile_ns", "steady_relay_max", "loop_lag_max"})
    total[k] = std::max(total[k].get<int64_t>(), one[k].get<int64_t>());
  total["first_signin_ns"] =
      std::min(total["first_signin_ns"].get<int64_t>(), one["first_signin_ns"].get<int64_t>());
  total["wall"] = std::max(total["wall"].get<double>(), one["wall"].get<double>());
  for (const char* k : {"connected_at_end", "connected_peak", "running_at_end", "steady_relayed"})
    total[k] = total[k].get<int64_t>() + one[k].get<int64_t>();
  for (const auto& s : one["samples"])
    if (total["samples"].size() < 12) total["samples"].push_back(s);
}

json Summarize(const Options& opt, const std::string& account, const json& raw, rlim_t files,
               const ProcSample& before, const ProcSample& after, bool alive, bool probe,
               const std::string& metrics) {
  const json& c = raw["counters"];
  auto n = [&](const char* k) { return c[k].get<int64_t>(); };
  double wall = raw["wall"].get<double>();
  std::vector<uint64_t> relay = Dense(raw["relay"]), signin = Dense(raw["signin"]);
  double span = static_cast<double>(raw["last_profile_ns"].get<int64_t>() -
                                    raw["first_signin_ns"].get<int64_t>()) /
                1e9;
  double rate = n("signin_ok") > 0 && span > 0 ? static_cast<double>(n("signin_ok")) / span : 0;
  int64_t connected = raw["connected_at_end"].get<int64_t>();
  std::vector<uint64_t> sr = Dense(raw["steady_relay"]), fs = Dense(raw["steady_first_seat"]),
                        lag = Dense(raw["loop_lag"]);
  double steadySeconds = raw["steady_seconds"].get<double>();
  json steady = {{"seconds", steadySeconds},
                 {"relayed", raw["steady_relayed"]},
                 {"relayed_per_second",
                  steadySeconds > 0 ? raw["steady_relayed"].get<double>() / steadySeconds : 0.0},
                 {"relay_ms_p50", Histogram::Quantile(sr, 0.5) / 1000.0},
                 {"relay_ms_p99", Histogram::Quantile(sr, 0.99) / 1000.0},
                 {"relay_ms_p999", Histogram::Quantile(sr, 0.999) / 1000.0},
                 {"relay_ms_max", raw["steady_relay_max"].get<int64_t>() / 1000.0},
                 {"first_seat_ms_p50", Histogram::Quantile(fs, 0.5) / 1000.0},
                 {"first_seat_ms_p99", Histogram::Quantile(fs, 0.99) / 1000.0},
                 {"generator_loop_lag_ms_p50", Histogram::Quantile(lag, 0.5) / 1000.0},
                 {"generator_loop_lag_ms_p99", Histogram::Quantile(lag, 0.99) / 1000.0},
                 {"generator_loop_lag_ms_max", raw["loop_lag_max"].get<int64_t>() / 1000.0}};
  json j;
  j["options"] = {{"clients", opt.clients},
                  {"matches", opt.matches},
                  {"seconds", opt.seconds},
                  {"pace", opt.pace},
                  {"time_controls", opt.timeControls},
                  {"ramp", opt.ramp},
                  {"threads", opt.threads},
                  {"procs", opt.procs},
                  {"garbage", opt.garbage},
                  {"account", account},
                  {"warmup", opt.warmup},
                  {"prefix", opt.prefix}};
  j["wall_seconds"] = wall;
  j["file_limit"] = static_cast<uint64_t>(files);
  j["signins"] = {{"started", n("signin_started")},
                  {"ok", n("signin_ok")},
                  {"refused", n("signin_refused")},
                  {"per_second", rate},
                  {"latency_ms_p50", Histogram::Quantile(signin, 0.5) / 1000.0},
                  {"latency_ms_p99", Histogram::Quantile(signin, 0.99) / 1000.0},
                  {"latency_ms_max", raw["signin_max"].get<int64_t>() / 1000.0}};
  j["connections"] = {{"connected_at_end", connected},
                      {"connected_peak", raw["connected_peak"]},
                      {"connect_failed", n("connect_failed")},
                      {"closed", n("closed")},
                      {"udp_connect_sent", n("udp_connect_sent")},
                      {"udp_connected", n("udp_connected")}};
  j["matches"] = {{"started", n("matches_started")},
                  {"finished", n("matches_finished")},
                  {"abandoned", n("matches_abandoned")},
                  {"running_at_end", raw["running_at_end"]}};
  j["moves"] = {{"sent", n("moves_sent")},
                {"relayed", n("moves_relayed")},
                {"relayed_per_second", static_cast<double>(n("moves_relayed")) / wall},
                {"relay_ms_p50", Histogram::Quantile(relay, 0.5) / 1000.0},
                {"relay_ms_p99", Histogram::Quantile(relay, 0.99) / 1000.0},
                {"relay_ms_p999", Histogram::Quantile(relay, 0.999) / 1000.0},
                {"relay_ms_max", raw["relay_max"].get<int64_t>() / 1000.0},
                {"resends", n("resends")},
                {"steady", steady},
                {"dropped_seat_deliveries", n("dropped")},
                {"repairs", n("repairs")}};
  j["messages"] = {{"states_received", n("states_received")},
                   {"duplicates", n("duplicates")},
                   {"stale", n("stale")},
                   {"late", n("late")},
                   {"foreign_moves_accepted", n("foreign")},
                   {"diverging", n("diverging")},
                   {"rejected", n("rejected")},
                   {"unexpected", n("unexpected")},
                   {"udp_send_failed", n("udp_send_failed")},
                   {"samples", raw["samples"]}};
  json srv;
  srv["pid"] = opt.serverPid;
  srv["alive_at_end"] = alive;
  srv["game_port_answers"] = probe;
  if (before.ok && after.ok) {
    double cpu = after.cpuSeconds - before.cpuSeconds;
    srv["cpu_seconds"] = cpu;
    srv["cpu_utilisation"] = cpu / wall;
    srv["vmrss_kb"] = after.rssKb;
    srv["vmhwm_kb"] = after.hwmKb;
    srv["vmrss_kb_before"] = before.rssKb;
    if (connected > 0) {
      srv["rss_bytes_per_client"] =
          static_cast<double>(after.rssKb) * 1024.0 / static_cast<double>(connected);
      srv["rss_growth_bytes_per_client"] =
          static_cast<double>(after.rssKb - before.rssKb) * 1024.0 / static_cast<double>(connected);
    }
  }
  j["server"] = srv;
  if (opt.garbage)
    j["garbage"] = {{"connections", n("g_connections")},
                    {"connect_failed", n("g_connect_failed")},
                    {"bytes", n("g_bytes")},
                    {"closed_by_server", n("g_closed_by_server")},
                    {"replies", n("g_replies")},
                    {"datagrams", n("g_datagrams")},
                    {"spoofed_moves", n("g_spoofed")}};
  if (!metrics.empty()) {
    json m = json::object();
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
  return j;
}

void PrintText(const json& j) {
  const json &o = j["options"], &s = j["signins"], &cn = j["connections"], &m = j["matches"],
             &mv = j["moves"], &msg = j["messages"], &srv = j["server"];
  std::ostringstream out;
  out << "run " << j["wall_seconds"].get<double>() << " s, " << o["clients"] << " clients in "
      << o["procs"] << " process(es) of " << o["threads"] << " io threads, pace " << o["pace"]
      << " s, time control(s) " << o["time_controls"].dump() << "\n";
  out << "sign-ins: " << s["ok"] << " of " << s["started"] << " (" << s["refused"] << " refused), "
      << s["per_second"].get<double>() << "/s, latency p50 " << s["latency_ms_p50"] << " ms p99 "
      << s["latency_ms_p99"] << " ms max " << s["latency_ms_max"] << " ms\n";
  out << "connected: " << cn["connected_at_end"] << " at end, peak " << cn["connected_peak"]
      << "; connect failures " << cn["connect_failed"] << ", closed " << cn["closed"] << "\n";
  out << "matches: started " << m["started"] << ", finished " << m["finished"] << ", abandoned "
      << m["abandoned"] << ", running at end " << m["running_at_end"] << "\n";
  out << "moves: sent " << mv["sent"] << ", relayed to all four " << mv["relayed"] << " ("
      << mv["relayed_per_second"].get<double>() << "/s); relay p50 " << mv["relay_ms_p50"]
      << " ms p99 " << mv["relay_ms_p99"] << " ms p99.9 " << mv["relay_ms_p999"] << " ms max "
      << mv["relay_ms_max"] << " ms\n";
  const json& st = mv["steady"];
  out << "steady (all sign-ins settled + warm-up, last " << st["seconds"].get<double>()
      << " s): " << st["relayed_per_second"].get<double>() << " relays/s, p50 "
      << st["relay_ms_p50"] << " ms p99 " << st["relay_ms_p99"] << " ms p99.9 "
      << st["relay_ms_p999"] << " ms max " << st["relay_ms_max"] << " ms\n";
  out << "steady: first seat p50 " << st["first_seat_ms_p50"] << " ms p99 "
      << st["first_seat_ms_p99"] << " ms; the generator's own loop lag p50 "
      << st["generator_loop_lag_ms_p50"] << " ms p99 " << st["generator_loop_lag_ms_p99"]
      << " ms max " << st["generator_loop_lag_ms_max"] << " ms\n";
  out << "losses: dropped seat deliveries " << mv["dropped_seat_deliveries"] << ", resends "
      << mv["resends"] << ", repairs " << mv["repairs"] << ", udp send failures "
      << msg["udp_send_failed"] << "\n";
  out << "messages: states " << msg["states_received"] << ", duplicates " << msg["duplicates"]
      << ", stale " << msg["stale"] << ", late " << msg["late"] << ", foreign moves accepted "
      << msg["foreign_moves_accepted"] << ", diverging " << msg["diverging"] << ", rejected "
      << msg["rejected"] << ", unexpected " << msg["unexpected"] << "\n";
  for (const auto& x : msg["samples"]) out << "  sample: " << x.get<std::string>() << "\n";
  out << "server:";
  if (srv["pid"].get<int>() > 0)
    out << " pid " << srv["pid"] << (srv["alive_at_end"].get<bool>() ? " alive" : " GONE") << ",";
  out << " game port "
      << (srv["game_port_answers"].get<bool>() ? "answers a sign-in" : "DOES NOT ANSWER") << "\n";
  if (srv.contains("cpu_seconds")) {
    out << "server: cpu " << srv["cpu_seconds"] << " s ("
        << 100.0 * srv["cpu_utilisation"].get<double>() << " % of one core), VmRSS "
        << srv["vmrss_kb"] << " kB (before " << srv["vmrss_kb_before"] << " kB), VmHWM "
        << srv["vmhwm_kb"] << " kB";
    if (srv.contains("rss_bytes_per_client"))
      out << ", " << srv["rss_bytes_per_client"].get<double>() << " B RSS per connected client ("
          << srv["rss_growth_bytes_per_client"].get<double>() << " B growth)";
    out << "\n";
  }
  if (j.contains("garbage")) {
    const json& g = j["garbage"];
    out << "garbage: " << g["connections"] << " connections (" << g["connect_failed"]
        << " failed), " << g["bytes"] << " bytes, " << g["closed_by_server"]
        << " closed by the server, " << g["replies"] << " replies, " << g["datagrams"]
        << " datagrams of which " << g["spoofed_moves"] << " spoofed moves\n";
  }
  // The JSON has every metric; the text only what is not zero, without histogram buckets.
  if (j.contains("metrics"))
    for (auto& [k, v] : j["metrics"].items())
      if (v.get<double>() != 0 && k.find("_bucket{") == std::string::npos)
        out << "  metric " << k << " " << v << "\n";
  std::cout << out.str() << std::flush;
}

// Reads a child's whole output; the child writes once, at its end.
std::string ReadAll(int fd) {
  // Reads until end of file, which comes only when every copy of the pipe's write end is closed. A
  // read error also ends it and returns what has arrived, which may be cut JSON; main catches the
  // parse error.
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) try {
  Options opt;
  opt.prefix = "lg" + std::to_string(getpid());
  std::string account = "create";
  CLI::App app{"sarnivel-loadgen: many clients playing random matches against a sarnivel-server"};
  app.add_option("--host", opt.host, "Server address (numeric)");
  app.add_option("--port", opt.port, "Game port (TCP and UDP)")->required();
  app.add_option("--metrics-port", opt.metricsPort,
                 "The server's metrics port (on --host), for /metrics at the end");
  app.add_option("--clients", opt.clients, "Clients")->check(CLI::Range(0, 1000000));
  app.add_option("--matches", opt.matches,
                 "Stop after this many matches finished; 0: run for --seconds")
      ->check(CLI::Range(0, 100000000));
  app.add_option("--seconds", opt.seconds, "Length of the run (with --matches: at most this long)")
      ->check(CLI::Range(0.1, 1e7));
  app.add_option("--pace", opt.pace, "Seconds between a move's arrival and the next mover's send")
      ->check(CLI::Range(0.0, 3600.0));
  app.add_option("--time-control", opt.timeControl, "Time control code")->check(CLI::Range(0, 5));
  app.add_option(
         "--procs", opt.procs,
         "Processes sharing the clients (each has its own file limit); each plays its own time "
         "control so that matches never mix processes")
      ->check(CLI::Range(1, 6));
  app.add_option("--time-controls", opt.timeControls, "Time control of each process, with --procs")
      ->check(CLI::Range(0, 5));
  app.add_option("--ramp", opt.ramp, "Sign-ins started per second; 0: all at once")
      ->check(CLI::Range(0.0, 1e7));
  app.add_option("--prefix", opt.prefix, "Account name prefix");
  app.add_option("--first-index", opt.firstIndex, "Number of the first account")
      ->check(CLI::Range(0, 100000000));
  app.add_option("--account", account,
                 "create: sign up new accounts; connect: sign in existing ones")
      ->check(CLI::IsMember({"create", "connect"}));
  app.add_option("--password", opt.password, "Password of every account");
  app.add_option("--server-pid", opt.serverPid, "Server process, for CPU time and memory");
  app.add_flag("--json", opt.json, "Print the summary as JSON");
  app.add_option("--threads", opt.threads, "io threads per process")->check(CLI::Range(1, 256));
  app.add_option("--garbage", opt.garbage, "Fault connections sending noise while the clients play")
      ->check(CLI::Range(0, 100000));
  app.add_option("--progress", opt.progress, "Seconds between progress lines on stderr; 0: none")
      ->check(CLI::Range(0.0, 3600.0));
  app.add_option("--stall", opt.stall, "Seconds without a move after which a match is given up")
      ->check(CLI::Range(1.0, 1e6));
  app.add_option("--seed", opt.seed, "Seed of the random moves");
  app.add_option("--warmup", opt.warmup,
                 "Seconds after the last sign-in before the steady figures start")
      ->check(CLI::Range(0.0, 1e6));
  CLI11_PARSE(app, argc, argv);
  opt.create = account == "create";

  std::string last = opt.prefix + std::to_string(opt.firstIndex + std::max(opt.clients - 1, 0));
  std::string lastGarbage =
      opt.prefix + "g" + std::to_string(std::max(opt.garbage - 1, 0)) + "x999";
  std::vector<std::string> names = {opt.prefix + "0", last, opt.prefix + "probe"};
  if (opt.garbage) names.push_back(lastGarbage);
  for (const std::string& name : names) {
    const Protocol::NameProblem problem = Protocol::NameProblemOf(name);
    if (problem == Protocol::NameProblem::None) continue;
    std::cerr << "account names would be like " << name
              << ", which the server refuses: " << Protocol::NameProblemText(problem) << "\n";
    return 2;
  }
  if (!GoodPassword(opt.password)) {
    std::cerr << "the password must be 1..20 printable ASCII characters without '/' or '&'\n";
    return 2;
  }
  try {
    (void)asio::ip::make_address(opt.host);
  } catch (const std::exception& e) {
    std::cerr << "bad --host " << opt.host << ": " << e.what() << "\n";
    return 2;
  }
  if (opt.timeControls.empty()) {
    opt.timeControls.push_back(opt.timeControl);
    // Long ones first: at a move a second an army spends about a second a move.
    for (int tc : {5, 4, 3, 2, 1, 0})
      if (tc != opt.timeControl) opt.timeControls.push_back(tc);
    opt.timeControls.resize(static_cast<size_t>(opt.procs));
  }
  if (opt.timeControls.size() < static_cast<size_t>(opt.procs)) {
    std::cerr << "--time-controls needs one code per process\n";
    return 2;
  }
  opt.timeControls.resize(static_cast<size_t>(opt.procs));
  for (size_t i = 0; i < opt.timeControls.size(); ++i)
    for (size_t k = 0; k < i; ++k)
      if (opt.timeControls[i] == opt.timeControls[k]) {
        std::cerr
            << "each process needs its own time control, or their clients would share matches\n";
        return 2;
      }

  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  rlim_t files = RaiseFileLimit();
  // Two sockets a client and a garbage connection, plus the threads' own.
  auto perProc = static_cast<rlim_t>((opt.clients + opt.procs - 1) / opt.procs) * 2 +
                 static_cast<rlim_t>((opt.garbage + opt.procs - 1) / opt.procs) * 2 + 64;
  if (files < perProc)
    std::cerr << "warning: " << perProc << " file descriptors needed per process, the limit is "
              << files << "; connections past it will fail (use --procs, see README.md)\n";

  ProcSample before = SampleProcess(opt.serverPid), after;
  bool alive = true, probe = false;
  std::string metrics;
  auto measure = [&] {
    after = SampleProcess(opt.serverPid);
    alive = opt.serverPid > 0 ? ProcessAlive(opt.serverPid) : true;
    probe = ProbeGamePort({asio::ip::make_address(opt.host), opt.port}, opt.prefix + "probe");
    metrics = opt.metricsPort ? FetchMetrics(opt.host, opt.metricsPort) : std::string();
  };
  json raw;
  if (opt.procs == 1) {
    Options one = opt;
    one.timeControl = opt.timeControls[0];
    RunOne(one, "", true, [&](const json& r) {
      raw = r;
      measure();
    });
  } else {
    // No threads exist yet, so forking is safe; every child runs one share.
    std::vector<std::pair<pid_t, int>> children;
    // Each child keeps its connections until this closes.
    int release[2];
    if (pipe(release) != 0) {
      std::perror("pipe");
      return 1;
    }
    for (int i = 0; i < opt.procs; ++i) {
      Options one = opt;
      auto share = [&](int total, int k) {
        return total / opt.procs + (k < total % opt.procs ? 1 : 0);
      };
      one.clients = share(opt.clients, i);
      one.garbage = share(opt.garbage, i);
      one.matches = opt.matches > 0 ? std::max(share(opt.matches, i), 1) : 0;
      one.firstIndex = opt.firstIndex;
      for (int k = 0; k < i; ++k) one.firstIndex += share(opt.clients, k);
      one.timeControl = opt.timeControls[static_cast<size_t>(i)];
      one.ramp = opt.ramp / opt.procs;
      one.seed = opt.seed + static_cast<uint64_t>(i) * 7919;
      one.garbageFirst = 0;
      for (int k = 0; k < i; ++k) one.garbageFirst += share(opt.garbage, k);
      int fds[2];
      if (pipe(fds) != 0) {
        std::perror("pipe");
        return 1;
      }
      pid_t pid = fork();
      if (pid < 0) {
        std::perror("fork");
        return 1;
      }
      if (pid == 0) {
        close(fds[0]);
        close(release[1]);
        for (auto& [p, fd] : children) close(fd);
        RunOne(one, "[" + std::to_string(i) + "] ", false, [&](const json& r) {
          std::string out = r.dump();
          for (size_t at = 0; at < out.size();) {
            ssize_t n = write(fds[1], out.data() + at, out.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
          }
          close(fds[1]);
          char ch;
          while (read(release[0], &ch, 1) < 0 && errno == EINTR) {
          }
        });
        _exit(0);
      }
      close(fds[1]);
      children.emplace_back(pid, fds[0]);
    }
    std::vector<std::string> outs(children.size());
    std::vector<std::thread> readers;
    std::atomic<size_t> done{0};
    for (size_t i = 0; i < children.size(); ++i)
      readers.emplace_back([&, i] {
        outs[i] = ReadAll(children[i].second);
        done++;
      });
    // The server as a whole, while the children report their own shares.
    ProcSample prev = before;
    auto prevAt = Clock::now();
    while (done < children.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      auto now = Clock::now();
      if (opt.progress > 0 && opt.serverPid > 0 && Seconds(now - prevAt) >= opt.progress) {
        ProcSample cur = SampleProcess(opt.serverPid);
        std::cerr << "[all]" << ServerLine(prev, cur, Seconds(now - prevAt), opt.serverPid)
                  << std::endl;
        prev = cur;
        prevAt = now;
      }
    }
    for (auto& t : readers) t.join();
    measure();
    close(release[1]);
    close(release[0]);
    for (size_t i = 0; i < children.size(); ++i) {
      int status = 0;
      waitpid(children[i].first, &status, 0);
      close(children[i].second);
      try {
        Merge(raw, json::parse(outs[i]));
      } catch (const std::exception& e) {
        std::cerr << "process " << i << " gave no summary (" << e.what() << ")\n";
      }
    }
    if (raw.is_null()) return 1;
  }
  json j = Summarize(opt, account, raw, files, before, after, alive, probe, metrics);
  if (opt.json)
    std::cout << j.dump(2) << std::endl;
  else
    PrintText(j);
  return 0;
} catch (const std::exception& e) {
  // What nothing below handled (a full disk, a lost device): its reason, not an abort.
  std::fprintf(stderr, "sarnivel-loadgen: %s\n", e.what());
  return 1;
}
