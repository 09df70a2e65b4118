#pragma once
// A small protocol client over real loopback sockets, and a server started
// in-process on free ports with a data folder of its own, for server tests.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bot/bot.h"
#include "protocol/protocol.h"
#include "rules/partita.h"
#include "server/server.h"
#include "test_folders.h"

namespace ServerTest {

using namespace std::chrono_literals;

// Polls `holds` until it is true or `bound` has passed, and says whether it
// held. A test waits so for what another thread, process or timer does: the
// effect may come late on a loaded machine, and a sleep can never be long
// enough nor one read early enough.
template <class Predicate>
bool Eventually(Predicate&& holds, std::chrono::milliseconds bound = 10s,
                std::chrono::milliseconds step = 5ms) {
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(step);
  }
}

// An empty folder of this process for `name`, removed after the test if it passes.
inline std::filesystem::path FreshDir(const std::string& name) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("sarnivel-server-test-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  test_folders::RemoveWhenPassed(dir);
  return dir;
}

// A metric's value as the /metrics text gives it (0 when absent).
inline double Metric(const Server::GameServer& server, const std::string& line) {
  const std::string text = server.MetricsText();
  const size_t at = text.find("\n" + line + " ");
  return at == std::string::npos ? 0 : std::stod(text.substr(at + line.size() + 2));
}
inline std::string RejectedLine(const std::string& reason) {
  return "sarnivel_rejected_messages_total{reason=\"" + reason + "\"}";
}
// Waits until the metric has reached `n`, then says whether it is exactly `n`.
inline ::testing::AssertionResult MetricReaches(const Server::GameServer& server,
                                                const std::string& line, double n) {
  Eventually([&] { return Metric(server, line) >= n; });
  const double now = Metric(server, line);
  if (now == n) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << line << " is " << now << ", not " << n;
}

inline Server::Options TestOptions(const std::filesystem::path& dir) {
  Server::Options o;
  o.httpPort = 0;
  o.gamePort = 0;
  o.metricsPort = 0;
  o.dataDir = dir;
  o.botWaitSeconds.reset();
  o.logLevel = Server::LogLevel::Error;
  o.hashCost = Server::HashCostSetting::Minimum;
  o.messagesPerSecond = 0;  // tests send in bursts
  o.botNodes = 2000;
  o.botMoveDelayMs = 0;
  return o;
}

// One player's two sockets, to the server at `address`, from `from` (another
// loopback address such as 127.0.0.2 stands for another machine) or from
// the address the system picks; datagrams go to `udpPort` when it is given.
class Client {
 public:
  explicit Client(uint16_t port, const char* address = "127.0.0.1", const char* from = nullptr,
                  uint16_t udpPort = 0) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, address, &to.sin_addr);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (from) inet_pton(AF_INET, from, &source.sin_addr);
    auto bound = [&](int fd) {
      return !from || ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0;
    };
    tcp_ = ::socket(AF_INET, SOCK_STREAM, 0);
    connected_ = bound(tcp_) && ::connect(tcp_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    int one = 1;
    setsockopt(tcp_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    udp_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (udpPort != 0) to.sin_port = htons(udpPort);
    if (bound(udp_)) ::connect(udp_, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  ~Client() {
    ::close(tcp_);
    ::close(udp_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Connected() const { return connected_; }
  // Drops the TCP connection and keeps the UDP socket (a phone losing one path).
  void CloseTcp() {
    ::close(tcp_);
    tcp_ = -1;
    closed_ = true;
  }
  void Send(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(tcp_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  // The next whole server message, or nothing within the time.
  std::optional<std::string> Receive(std::chrono::milliseconds within = 5000ms) {
    auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
      if (auto m = cutter_.Next()) return m;
      if (closed_) return std::nullopt;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{tcp_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = ::recv(tcp_, buf, sizeof buf, 0);
      if (n <= 0)
        closed_ = true;
      else
        cutter_.Feed(std::string_view(buf, static_cast<size_t>(n)));
    }
  }
  // Messages until the one starting with `prefix`, which is returned.
  std::optional<std::string> ReceiveStarting(std::string_view prefix,
                                             std::chrono::milliseconds within = 5000ms) {
    auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
      auto m = Receive(std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now()));
      if (!m) return std::nullopt;
      if (m->rfind(prefix, 0) == 0) return m;
    }
    return std::nullopt;
  }
  // The server closed this connection (within the time).
  bool ClosedByServer(std::chrono::milliseconds within = 5000ms) {
    while (!closed_) {
      if (!Receive(within) && !closed_) return false;
    }
    return true;
  }
  void SendDatagram(std::string_view text) { ::send(udp_, text.data(), text.size(), 0); }
  std::optional<std::string> ReceiveDatagram(std::chrono::milliseconds within = 5000ms) {
    pollfd p{udp_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return std::nullopt;
    char buf[65536];
    ssize_t n = ::recv(udp_, buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
  }

  // Signs in (creating the account when `create`) and links UDP; the profile reply.
  std::optional<std::string> Enter(const std::string& user, const std::string& password,
                                   bool create) {
    name = user;
    Send(Protocol::WriteSignIn({create, user, password, std::string(Protocol::kVersion)}));
    std::optional<std::string> reply = Receive();
    if (!reply || reply->rfind("connect/", 0) != 0) return reply;
    return LinkUdp() ? reply : std::nullopt;
  }
  // Sends "connect" for `name` until the server confirms it.
  bool LinkUdp() {
    for (int sent = 1; sent <= 50; ++sent) {
      SendDatagram(Protocol::WriteUdpConnect({name}));
      if (ReceiveStarting("UDPConnected", 200ms)) {
        // A slow server answers the earlier copies too: take those answers
        // here, not as replies to the test's next message.
        for (int late = 1; late < sent; ++late) ReceiveStarting("UDPConnected", 1000ms);
        return true;
      }
    }
    return false;
  }
  // createRoom, modifyRoom and matchmaking; the room code.
  int32_t Queue(int timeControl, bool ranked, int32_t trophies) {
    Send(Protocol::WriteCreateRoom({name}));
    auto room = ReceiveStarting("createRoom/");
    if (!room) return 0;
    int32_t code = Protocol::ParseNumber(Protocol::SplitFields(*room)[1]).value_or(0);
    Send(Protocol::WriteModifyRoom({code, timeControl, ranked, {name, "", "", ""}}));
    if (!ReceiveStarting("modifyRoom")) return 0;
    Send(Protocol::WriteMatchmaking({code, trophies}));
    return code;
  }

  std::string name;

 private:
  int tcp_ = -1;
  int udp_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  Protocol::ServerCutter cutter_;
};

// Sends the sign-in `message` until its reply is other than "User already
// in": the server lets the user's closed connection go only a moment later.
inline std::optional<std::string> EnterOnceLeft(Client& c, const std::string& message) {
  std::optional<std::string> reply;
  Eventually(
      [&] {
        c.Send(message);
        reply = c.Receive();
        return !reply || *reply != "connectionError/User already in";
      },
      10s, 20ms);
  return reply;
}

// Four signed-in clients seated in one match, and the match as they see it.
struct Table {
  std::array<std::unique_ptr<Client>, 4> seats;  // wire order: turns 0, 2, 1, 3
  Protocol::GameInfo info;
  Partita match;
  std::string clocks;

  Client& Mover() { return *seats[Protocol::SeatOfTurn(match.Turn())]; }
  std::string Game(std::string_view history) const {
    return Protocol::WriteClientGame(
        {info.match, std::string(history), clocks.empty() ? "0" : clocks + "&0"});
  }
  // The mover sends the entry; every seat must receive the new state.
  ::testing::AssertionResult Play(const std::string& entry) {
    const std::string history = match.Cronologia() + entry;
    Mover().SendDatagram(Game(history));
    for (auto& c : seats) {
      auto d = c->ReceiveDatagram();
      // The server resends the state before to seats that did not show they have it.
      while (d && IsRepeat(*d)) d = c->ReceiveDatagram();
      if (!d) return ::testing::AssertionFailure() << c->name << " got no state after " << entry;
      auto state = Protocol::ParseGameState(*d);
      if (!state || state->history != history)
        return ::testing::AssertionFailure() << c->name << " got " << *d << " after " << entry;
      clocks = state->clocks;
    }
    if (!match.PlayEntry(entry))
      return ::testing::AssertionFailure() << "not legal here: " << entry;
    return ::testing::AssertionSuccess();
  }
  // As Play, for a server that may drop datagrams (under a flood): each seat,
  // the mover first, sends the new history until its state arrives. Once the
  // server has the move, a copy from any seat is answered to it as a duplicate.
  ::testing::AssertionResult PlayResending(const std::string& entry,
                                           std::chrono::milliseconds bound = 20s) {
    const std::string history = match.Cronologia() + entry;
    std::optional<std::string> wrong;
    Mover().SendDatagram(Game(history));
    std::vector<Client*> order = {&Mover()};
    for (auto& c : seats)
      if (c.get() != &Mover()) order.push_back(c.get());
    for (Client* c : order) {
      const bool arrived = Eventually(
          [&] {
            while (auto d = c->ReceiveDatagram(250ms)) {
              auto state = Protocol::ParseGameState(*d);
              // Answers to earlier copies repeat an earlier state.
              if (state && history.compare(0, state->history.size(), state->history) == 0 &&
                  state->history.size() < history.size())
                continue;
              if (!state || state->history != history) {
                wrong = *d;
                return true;
              }
              clocks = state->clocks;
              return true;
            }
            c->SendDatagram(Game(history));
            return false;
          },
          bound, 0ms);
      if (wrong) return ::testing::AssertionFailure() << c->name << " got " << *wrong;
      if (!arrived)
        return ::testing::AssertionFailure() << c->name << " got no state after " << entry;
    }
    if (!match.PlayEntry(entry))
      return ::testing::AssertionFailure() << "not legal here: " << entry;
    return ::testing::AssertionSuccess();
  }
  // A state the seats have: the server sends it again to seats that did not
  // show they have it, and to a sender it refused.
  bool IsRepeat(const std::string& datagram) const {
    auto state = Protocol::ParseGameState(datagram);
    return state && state->history == match.Cronologia();
  }
  // Nothing new arrives at any seat for a while.
  bool Quiet(std::chrono::milliseconds within = 200ms) {
    for (auto& c : seats)
      while (auto d = c->ReceiveDatagram(within))
        if (!IsRepeat(*d)) return false;
    return true;
  }
};

inline std::unique_ptr<Table> SeatFour(uint16_t port, const std::string& prefix, int timeControl,
                                       bool ranked, bool create = true) {
  auto table = std::make_unique<Table>();
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 4; ++i) {
    auto c = std::make_unique<Client>(port);
    auto profile = c->Enter(prefix + std::to_string(i), "pw", create);
    if (!profile) return nullptr;
    auto p = Protocol::ParseProfile(*profile);
    if (!p) return nullptr;
    c->Queue(timeControl, ranked, p->trofei);
    clients.push_back(std::move(c));
  }
  for (auto& c : clients) {
    auto info = c->ReceiveStarting("gameInfo/");
    if (!info || c->Receive() != "matchMaking/4") return nullptr;
    table->info = *Protocol::ParseGameInfo(*info);
  }
  for (auto& c : clients) {
    for (int s = 0; s < 4; ++s) {
      if (table->info.users[s] == c->name) {
        table->seats[s] = std::move(c);
        break;
      }
    }
  }
  for (auto& seat : table->seats)
    if (!seat) return nullptr;
  table->match = Partita(table->info.formazioneBianchi, table->info.formazioneNeri);
  return table;
}

// A way to a promotion from any formation: turn `marcher` pushes its pawn of
// the a- to c-files nearest the last rank (promoting to `piece` once it can,
// taking rather than stepping), and the other three make quiet moves (no
// capture, no check) off those files, drawn from `rng`. From every pair of
// formations a promotion comes within twenty moves.
inline std::string PromotionMarch(const Partita& match, int marcher, std::mt19937& rng,
                                  char piece = 'R') {
  const std::vector<std::string> legal = Bot::LegalEntries(match);
  if (legal.empty()) return "";
  auto taking = [&](const std::string& e) {
    return match.At(rules::Sq(e[2] - '0', e[3] - '0')).pezzo != Pezzi::None;
  };
  if (match.Turn() == marcher) {
    const bool white = ArmyOfTurn(marcher) == Army::White;
    std::string best;
    int bestScore = -1;
    for (const std::string& e : legal) {
      const rules::Kind kind =
          rules::KindOf(match.Position().pc[rules::Sq(e[0] - '0', e[1] - '0')]);
      if (kind != rules::kPawn || e[2] > '2' || (e[4] != ' ' && e[4] != piece)) continue;
      const int progress = white ? e[3] - '0' : 7 - (e[3] - '0');
      const int score = (e[4] != ' ' ? 100 : 0) + progress * 2 + (taking(e) ? 1 : 0);
      if (score > bestScore) bestScore = score, best = e;
    }
    return best.empty() ? legal.front() : best;
  }
  auto checks = [&](const std::string& e) {
    Partita after = match;
    return after.PlayEntry(e).Ok() && after.Verdict() != CheckState::None;
  };
  std::vector<std::string> quiet;
  for (const std::string& e : legal)
    if (e[0] > '2' && e[2] > '2' && e[4] == ' ' && !taking(e) && !checks(e)) quiet.push_back(e);
  const std::vector<std::string>& from = quiet.empty() ? legal : quiet;
  return from[rng() % from.size()];
}

// White thinks, Black plays at random: a mate comes soon. Plays to the end.
inline ::testing::AssertionResult PlayToMate(Table& table, int maxMoves = 600) {
  for (int moves = 0; moves < maxMoves && !table.match.Over(); ++moves) {
    std::string entry;
    if (ArmyOfTurn(table.match.Turn()) == Army::White) {
      Bot::Limits limits;
      limits.nodes = 3000;
      auto choice = Bot::Choose(table.match, limits);
      if (!choice) return ::testing::AssertionFailure() << choice.Reason();
      entry = choice->entry;
    } else {
      entry = *Bot::RandomEntry(table.match, static_cast<uint64_t>(moves));
    }
    if (auto played = table.Play(entry); !played) return played;
  }
  // Reaching maxMoves ends up here as well as any ending other than mate.
  if (table.match.WhyOver() != Outcome::Checkmate)
    return ::testing::AssertionFailure() << "no mate: " << table.match.Cronologia();
  return ::testing::AssertionSuccess();
}

}  // namespace ServerTest
