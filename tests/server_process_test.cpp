// sarnivel-server as a real process: the line tests wait for, a clean exit on
// SIGTERM and SIGINT, options it refuses, kill -9 while accounts are being
// created losing none that was confirmed, and its database file deleted
// while it runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <regex>
#include <thread>

#include "bot/bot.h"
#include "server/store.h"
#include "server_test_support.h"

using namespace ServerTest;

namespace {

// Owns one server child and the read end of its stdout pipe. The ports stay 0 until Launch has
// parsed the line that names them, so the tests take a non-zero `game` as proof that the server
// started.
struct Process {
  pid_t pid = -1;
  FILE* out = nullptr;
  uint16_t http = 0, game = 0, metrics = 0;

  // Kills and reaps a server that is still running, so a test that leaves early through a failed
  // ASSERT leaves no process behind. Code that reaps the child itself must set `pid` to -1, or
  // this would signal a number the system may have given to another process.
  ~Process() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    // Closes the pipe descriptor too, which fdopen tied to this stream.
    if (out) std::fclose(out);
  }
  // Exit status after the signal, or -1 when it does not end in time.
  int Stop(int signal) {
    ::kill(pid, signal);
    int status = 0;
    // With WNOHANG waitpid gives 0 while the child still runs, so this polls instead of blocking.
    // On a timeout `pid` stays set and the destructor ends the child by force.
    if (!Eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) return -1;
    pid = -1;
    // A child ended by the signal itself gives 128 plus its number, 143 for SIGTERM, so a result
    // of 0 shows that the server handled the signal and exited normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

// Starts the server; `line` receives its first stdout line. Its log goes to
// `log` when given.
std::unique_ptr<Process> Launch(std::vector<std::string> args, std::string* line,
                                const std::filesystem::path& log = {}) {
  // The result is null only when the pipe cannot be made. A server that refuses its options or
  // never prints still gives a Process, with its ports at 0 and `line` left as it was, so callers
  // must check the ports as well.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return nullptr;
  auto p = std::make_unique<Process>();
  p->pid = ::fork();
  if (p->pid == 0) {
    if (!log.empty()) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // _exit rather than exit: the forked child must not run the test program's exit handlers or
      // flush its copied stdio buffers.
      if (fd < 0) ::_exit(126);
      ::dup2(fd, 2);
    }
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // execv takes a null-terminated array of mutable pointers. They point into `bin` and `args`,
    // which stay alive until the new program replaces this one.
    std::vector<char*> argv;
    static std::string bin = SARNIVEL_SERVER_BIN;
    argv.push_back(bin.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The parent has closed its copy of the write end, otherwise the child's exit would never show
  // as end of file here.
  p->out = ::fdopen(pipeFds[0], "r");
  // The line comes once both ports are open, or the pipe closes when it exits.
  pollfd ready{pipeFds[0], POLLIN, 0};
  // A timeout gives 0 and an error -1; either way the caller gets the process without ports.
  if (::poll(&ready, 1, 30000) <= 0) return p;
  char buf[256] = {};
  if (!std::fgets(buf, sizeof buf, p->out)) return p;
  *line = buf;
  std::smatch m;
  // fgets keeps the newline, so the pattern requires it: a line cut short does not match.
  // "listening http=40001 game=40002 metrics=40003\n" gives the three ports in that order.
  static const std::regex kListening("^listening http=([0-9]+) game=([0-9]+) metrics=([0-9]+)\n$");
  if (std::regex_match(*line, m, kListening)) {
    p->http = static_cast<uint16_t>(std::stoi(m[1]));
    p->game = static_cast<uint16_t>(std::stoi(m[2]));
    p->metrics = static_cast<uint16_t>(std::stoi(m[3]));
  }
  return p;
}

std::vector<std::string> Args(const std::filesystem::path& dir,
                              const std::string& botWait = "off") {
  // Port 0 lets the system pick a free port, so no fixed number can clash with another process;
  // the real ones come back through the first stdout line.
  return {"--http-port", "0",          "--game-port",          "0",   "--metrics-port", "0",
          "--data-dir",  dir.string(), "--password-hash-cost", "min", "--bot-wait",     botWait,
          "--log-level", "error"};
}

}  // namespace

TEST(ServerProcess, PrintsItsPortsAndStopsCleanlyOnEachSignal) {
  for (int signal : {SIGTERM, SIGINT}) {
    std::string line;
    auto p = Launch(Args(FreshDir("signals")), &line);
    ASSERT_TRUE(p);
    ASSERT_NE(p->game, 0) << line;
    ASSERT_NE(p->metrics, 0) << line;
    httplib::Client http("127.0.0.1", p->http);
    auto res = http.Get("/Sarnivel/GetIPServer.php");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "127.0.0.1");
    httplib::Client operators("127.0.0.1", p->metrics);
    auto metrics = operators.Get("/metrics");
    ASSERT_TRUE(metrics);
    // The newlines on both sides make this match a whole line, so a value such as 05 or a longer
    // name does not pass. The count is 0 because only HTTP clients have connected so far.
    EXPECT_NE(metrics->body.find("\nsarnivel_connected_clients 0\n"), std::string::npos);
    // This client stays connected across the stop, so the signal arrives with a live connection
    // that the server has to close.
    Client c(p->game);
    ASSERT_TRUE(c.Enter("Signal" + std::to_string(signal), "pw", true));
    EXPECT_EQ(p->Stop(signal), 0) << "signal " << signal;
    EXPECT_TRUE(c.ClosedByServer());
  }
}

TEST(ServerProcess, RefusesOptionsItCannotUse) {
  // Exit 2 for a value it cannot read, 1 for one it cannot use; CLI11's own
  // checks have codes of their own, all non-zero.
  struct Case {
    std::string botWait;
    std::vector<std::string> extra;
    // When not 0, the exact exit code expected.
    int status;  // 0: any failure
  };
  const Case cases[] = {
      {"soon", {}, 2},
      {"-3", {}, 2},
      {"off", {"--password-hash-cost", "none"}, 0},
      {"off", {"--bind", "not-an-address"}, 1},
      {"off", {"--metrics-bind", "not-an-address"}, 1},
      {"off", {"--http-max-connections", "0"}, 0},
      {"off", {"--http-request-timeout", "0"}, 0},
      {"off", {"--login-timeout", "-1"}, 0},
      {"off", {"--seed", "soon"}, 0},
      {"off", {"--seed", "-3"}, 0},
      {"off", {"--seed", "18446744073709551616"}, 0},  // one past the largest
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = Args(FreshDir("options"), c.botWait);
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    std::string line;
    auto p = Launch(args, &line);
    ASSERT_TRUE(p);
    const std::string what = c.botWait + (c.extra.empty() ? "" : " " + c.extra.back());
    int status = 0;
    // The server is expected to end by itself, so no signal is sent; an option accepted by mistake
    // shows up as a process still running.
    ASSERT_TRUE(Eventually([&] { return ::waitpid(p->pid, &status, WNOHANG) == p->pid; }))
        << what << ": still running";
    // Reaped just above, so the destructor has nothing left to kill.
    p->pid = -1;
    // Tells a refusal from a crash, which would end the process by a signal.
    ASSERT_TRUE(WIFEXITED(status)) << what;
    EXPECT_NE(WEXITSTATUS(status), 0) << what;
    if (c.status != 0) {
      EXPECT_EQ(WEXITSTATUS(status), c.status) << what;
    }
  }
}

TEST(ServerProcess, KillNineLosesNoConfirmedAccount) {
  // All rounds share this directory, so each start has to recover what the earlier kills left.
  const auto dir = FreshDir("kill9");
  std::vector<std::string> confirmed;
  std::mt19937 rng(7);
  for (int round = 0; round < 3; ++round) {
    std::string line;
    auto p = Launch(Args(dir), &line);
    ASSERT_TRUE(p && p->game) << line;
    // Every account confirmed so far can still enter.
    for (const std::string& name : confirmed) {
      Client c(p->game);
      c.Send("connect/" + name + "/pw-" + name + "/0.6");
      EXPECT_EQ(c.Receive(), "connect/0/0/1500/0/0/0/0/0") << name << " after round " << round;
    }
    // Accounts are created from several connections at once; the kill comes
    // while they are on the way, once a random number of them is confirmed.
    std::atomic<bool> go{true};
    // Guards `confirmed`, which the four makers append to while the main thread reads its size.
    std::mutex mutex;
    const size_t before = confirmed.size();
    std::vector<std::thread> makers;
    for (int t = 0; t < 4; ++t) {
      makers.emplace_back([&, t] {
        for (int i = 0; go; ++i) {
          Client c(p->game);
          // Round, thread and counter make each name unique, as in "k1_2_0", so no sign-up fails
          // because its name is taken.
          const std::string name =
              "k" + std::to_string(round) + "_" + std::to_string(t) + "_" + std::to_string(i);
          c.Send("signin/" + name + "/pw-" + name + "/0.6");
          auto reply = c.Receive();
          // No reply means the server is gone, which is how a maker usually ends after the kill.
          if (!reply) return;
          // Only a name whose success reply arrived is recorded. An account stored just before the
          // kill but never answered may or may not survive, and the test makes no claim about it.
          if (reply->rfind("connect/", 0) == 0) {
            std::lock_guard lock(mutex);
            confirmed.push_back(name);
          }
        }
      });
    }
    // Adds 4 to 11 accounts to those already there. Three rounds therefore confirm at least 12,
    // which the check for more than 10 at the end relies on.
    const size_t wanted = before + 4 + rng() % 8;
    // The result is kept and asserted only after the joins: returning here would destroy running
    // threads, and that terminates the whole test program.
    const bool reached = Eventually(
        [&] {
          std::lock_guard lock(mutex);
          return confirmed.size() >= wanted;
        },
        20s);
    ::kill(p->pid, SIGKILL);
    ::waitpid(p->pid, nullptr, 0);
    p->pid = -1;
    // Cleared only after the kill, so the makers are still signing up when it lands.
    go = false;
    for (auto& m : makers) m.join();
    ASSERT_TRUE(reached) << confirmed.size() - before << " accounts in round " << round;
  }
  EXPECT_GT(confirmed.size(), 10u);
  // One more start, since the accounts of the last round have not been checked by any later one.
  std::string line;
  auto p = Launch(Args(dir), &line);
  ASSERT_TRUE(p && p->game);
  for (const std::string& name : confirmed) {
    Client c(p->game);
    c.Send("connect/" + name + "/pw-" + name + "/0.6");
    EXPECT_EQ(c.Receive(), "connect/0/0/1500/0/0/0/0/0") << name;
  }
  EXPECT_EQ(p->Stop(SIGTERM), 0);
}

TEST(ServerProcess, KillNineRightAfterAMatchEndsKeepsIt) {
  const auto dir = FreshDir("kill9match");
  std::string line;
  auto p = Launch(Args(dir), &line);
  ASSERT_TRUE(p && p->game) << line;
  auto table = SeatFour(p->game, "M", 5, false);
  ASSERT_TRUE(table);
  ASSERT_TRUE(PlayToMate(*table));
  // The end is written at once; a kill as soon as the server says so loses nothing.
  httplib::Client http("127.0.0.1", p->metrics);
  ASSERT_TRUE(Eventually([&] {
    auto res = http.Get("/metrics");
    return res && res->body.find("\nsarnivel_matches_stored_total 1\n") != std::string::npos;
  }));
  ::kill(p->pid, SIGKILL);
  ::waitpid(p->pid, nullptr, 0);
  p->pid = -1;
  // The test opens the store itself, once the server has been reaped, and so reads what is on disk
  // rather than what a server reports.
  auto db = Server::Store::Open(dir);
  ASSERT_TRUE(db) << db.Reason();
  // The directory was fresh, so the only match played has id 1.
  auto record = (*db)->LoadMatch(1);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->history, table->match.Cronologia());
  EXPECT_EQ(record->reason, "mate");
}

TEST(ServerProcess, TheSeedOptionRepeatsTheSetUp) {
  // Two processes with the same --seed seat the same four alike.
  std::vector<Protocol::GameInfo> seen;
  for (int run = 0; run < 2; ++run) {
    // Each run has its own directory, so the same four names can be signed up again and only the
    // seed is shared.
    std::vector<std::string> args = Args(FreshDir("seed" + std::to_string(run)));
    args.insert(args.end(), {"--seed", "18446744073709551615"});  // the largest
    std::string line;
    auto p = Launch(args, &line);
    ASSERT_TRUE(p && p->game) << line;
    auto table = SeatFour(p->game, "Seed", 0, false);
    ASSERT_TRUE(table);
    seen.push_back(table->info);
    EXPECT_EQ(p->Stop(SIGTERM), 0);
  }
  EXPECT_EQ(seen[1].formazioneBianchi, seen[0].formazioneBianchi);
  EXPECT_EQ(seen[1].formazioneNeri, seen[0].formazioneNeri);
  EXPECT_EQ(seen[1].users, seen[0].users);
  EXPECT_EQ(seen[1].boardSkin, seen[0].boardSkin);
}

TEST(ServerProcess, ADatabaseDeletedWhileRunningIsToldAndAcknowledgesNothing) {
  const auto dir = FreshDir("lostdb");
  const auto log = FreshDir("lostdb-log") / "stderr.txt";
  // Reads the whole file anew at each call, because the server may still be writing to it.
  auto readLog = [&] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::string line;
  auto p = Launch(Args(dir), &line, log);
  ASSERT_TRUE(p && p->game) << line;
  {
    Client c(p->game);
    ASSERT_EQ(c.Enter("Before", "pw", true), "connect/0/0/1500/0/0/0/0/0");
  }
  // On POSIX systems a removed file stays usable through descriptors already open, so writes alone
  // need not fail when the name is gone.
  std::filesystem::remove(dir / Server::Store::kFileName);
  // Told on the server's own look at the file, with no write to find it.
  EXPECT_TRUE(Eventually([&] {
    return readLog().find(Server::Store::kFileName + std::string(" is gone")) != std::string::npos;
  })) << readLog();
  httplib::Client http("127.0.0.1", p->metrics);
  auto metric = [&](const std::string& name) {
    auto res = http.Get("/metrics");
    return res && res->body.find("\n" + name + "\n") != std::string::npos;
  };
  EXPECT_TRUE(metric("sarnivel_store_file_lost 1"));

  // Expected to stay empty. If a sign-up is confirmed after all, the test goes on and requires
  // that account to exist after the restart.
  std::vector<std::string> acknowledged;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "After" + std::to_string(i);
    Client c(p->game);
    c.Send("signin/" + name + "/pw/0.6");
    const auto reply = c.Receive();
    // Refused, and not as a name that is taken.
    EXPECT_EQ(reply, "connectionError/Error Username Password") << name;
    if (reply && reply->rfind("connect/", 0) == 0) acknowledged.push_back(name);
  }
  // One failure for each of the five sign-ups above; "Before" was stored while the file still
  // existed.
  EXPECT_TRUE(Eventually([&] { return metric("sarnivel_store_write_failures_total 5"); }));
  EXPECT_EQ(p->Stop(SIGTERM), 0);

  // Whatever was acknowledged is there after a restart.
  p = Launch(Args(dir), &line);
  // The server must also come up on a directory whose database file was removed.
  ASSERT_TRUE(p && p->game) << line;
  for (const std::string& name : acknowledged) {
    Client c(p->game);
    c.Send("connect/" + name + "/pw/0.6");
    EXPECT_EQ(c.Receive(), "connect/0/0/1500/0/0/0/0/0") << name;
  }
  EXPECT_EQ(p->Stop(SIGTERM), 0);
}

TEST(ServerProcess, KillNineMidMatchLosesNeitherTheRunningMatchNorTheFinishedOne) {
  const auto dir = FreshDir("kill9running");
  std::string line;
  auto p = Launch(Args(dir), &line);
  ASSERT_TRUE(p && p->game) << line;
  httplib::Client http("127.0.0.1", p->metrics);
  auto metric = [&http](const std::string& name) {
    auto res = http.Get("/metrics");
    if (!res) return -1.0;
    const size_t at = res->body.find("\n" + name + " ");
    // Skips the newline, the name and the space to reach the number, where stod stops at the
    // line's end. A failed request or an absent metric gives -1, which no wait below accepts.
    return at == std::string::npos ? -1.0 : std::stod(res->body.substr(at + name.size() + 2));
  };
  // Played to its end before the other is seated, so it becomes match 1 and the interrupted one
  // match 2, the ids loaded at the end.
  auto finished = SeatFour(p->game, "F", 5, false);
  ASSERT_TRUE(finished);
  ASSERT_TRUE(PlayToMate(*finished));
  auto running = SeatFour(p->game, "K", 5, false);
  ASSERT_TRUE(running);
  std::mt19937 rng(7);
  for (int k = 0; k < 6; ++k) {
    const std::vector<std::string> legal = Bot::LegalEntries(running->match);
    ASSERT_TRUE(running->Play(legal[rng() % legal.size()]));
  }
  // Two batches written after the last move: the second holds it.
  const double saves = metric("sarnivel_running_saves_total");
  // If the count was 7, this waits for 9: batch 8 may have been gathered before the last move.
  ASSERT_TRUE(Eventually([&] { return metric("sarnivel_running_saves_total") >= saves + 2; }));
  // The finished match must be on disk as well before the kill.
  ASSERT_TRUE(Eventually([&] { return metric("sarnivel_matches_stored_total") == 1; }));
  ::kill(p->pid, SIGKILL);
  ::waitpid(p->pid, nullptr, 0);
  p->pid = -1;

  auto q = Launch(Args(dir), &line);
  ASSERT_TRUE(q && q->game) << line;
  httplib::Client http2("127.0.0.1", q->metrics);
  {
    auto res = http2.Get("/metrics");
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("\nsarnivel_matches_restored_total 1\n"), std::string::npos);
  }
  // Each player signs in again and is sent into the match with the original
  // messages, then hears its state.
  for (auto& seat : running->seats) {
    auto back = std::make_unique<Client>(q->game);
    ASSERT_TRUE(back->Enter(seat->name, "pw", false));
    back->Send(Protocol::WriteCreateRoom({back->name}));
    ASSERT_TRUE(back->ReceiveStarting("createRoom/"));
    auto info = back->Receive();
    ASSERT_TRUE(info);
    EXPECT_EQ(Protocol::ParseGameInfo(*info), running->info);
    EXPECT_EQ(back->Receive(), "matchMaking/4");
    seat = std::move(back);
  }
  for (auto& seat : running->seats) {
    auto d = seat->ReceiveDatagram(5000ms);
    ASSERT_TRUE(d) << seat->name;
    auto state = Protocol::ParseGameState(*d);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->history, running->match.Cronologia()) << seat->name;
    // Takes over the clocks the restored server reports, in place of those known before the kill.
    running->clocks = state->clocks;
  }
  ASSERT_TRUE(PlayToMate(*running));
  ASSERT_EQ(q->Stop(SIGTERM), 0);

  auto db = Server::Store::Open(dir);
  ASSERT_TRUE(db) << db.Reason();
  // The restored match is stored once, under its old id, and not as a third one.
  EXPECT_EQ((*db)->CountMatches(), 2);
  auto first = (*db)->LoadMatch(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->history, finished->match.Cronologia());
  auto second = (*db)->LoadMatch(2);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->history, running->match.Cronologia());
  EXPECT_EQ(second->reason, "mate");
  // A match that has ended must no longer be kept among the running ones.
  auto left = (*db)->LoadRunning();
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->matches.empty());
}
