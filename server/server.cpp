#include "server/server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "bot/bot.h"
#include "protocol/protocol.h"
#include "rules/history.h"
#include "rules/partita.h"
#include "server/glicko2.h"
#include "server/hasher.h"
#include "server/metrics.h"
#include "server/store.h"
#include "server/throttle.h"

namespace Server {

namespace {

using asio::ip::tcp;
using asio::ip::udp;
using SteadyClock = std::chrono::steady_clock;

// Names of computer seats start with this; no person may sign in with it.
constexpr std::string_view kBotPrefix = "CPU-";
constexpr size_t kMaxNameLength = 20;
constexpr size_t kMaxPasswordLength = 128;
constexpr size_t kMaxQueuedWriteBytes = 256 * 1024;
// The longest match's history and clocks fit well within this.
constexpr size_t kMaxDatagram = 40000;
// A match this long is a draw: its history must still fit one datagram.
constexpr int kMaxMoves = 2000;
// A finished match still answers repeats of its last move for a while.
constexpr auto kFinishedMatchKept = std::chrono::seconds(60);

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  for (char c : name)
    if (c < 0x20 || c > 0x7E || c == '/' || c == '&') return false;
  return true;
}

bool IsBotName(std::string_view name) { return Lower(name).rfind(Lower(kBotPrefix), 0) == 0; }

int64_t WallMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Messages per second with a burst: refill as time passes.
class TokenBucket {
 public:
  bool Take(int perSecond, SteadyClock::time_point now) {
    if (perSecond <= 0) return true;
    const double burst = 2.0 * perSecond;
    if (last_ == SteadyClock::time_point())
      tokens_ = burst;
    else
      tokens_ =
          std::min(burst, tokens_ + std::chrono::duration<double>(now - last_).count() * perSecond);
    last_ = now;
    if (tokens_ < 1.0) return false;
    tokens_ -= 1.0;
    return true;
  }

 private:
  double tokens_ = 0;
  SteadyClock::time_point last_{};
};

// A few threads running tasks in order of arrival.
class Workers {
 public:
  explicit Workers(int threads) {
    for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { Run(); });
  }
  ~Workers() { Stop(); }
  void Post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      queue_.push_back(std::move(task));
    }
    wake_.notify_one();
  }
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ && threads_.empty()) return;
      stopping_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

struct Session;
struct Match;

struct User {
  int64_t accountId = 0;  // 0 for a computer seat
  std::string name, key;
  Rating rating;
  int32_t money = 0;
  std::weak_ptr<Session> session;
  std::optional<udp::endpoint> endpoint;
  TokenBucket udpBucket;
  // The room: created by "createRoom", set by "modifyRoom".
  int32_t room = 0;
  int timeControl = 0;
  bool ranked = false;
  int queue = -1;  // index into the queues while waiting
  SteadyClock::time_point queuedSince;
  std::vector<int32_t> matches;  // live matches holding a seat of this user
  bool bot = false;
  int botLevel = 4;
};

struct Session : std::enable_shared_from_this<Session> {
  explicit Session(tcp::socket s) : socket(std::move(s)) {}
  tcp::socket socket;
  std::string address;
  std::array<char, 1024> readBuffer{};
  Protocol::ClientCutter cutter;
  std::deque<std::string> writes;
  size_t queuedBytes = 0;
  bool writing = false;
  bool reading = false;
  bool busy = false;  // a sign-in is being checked: later messages wait
  bool closed = false;
  std::shared_ptr<User> user;
  TokenBucket bucket;
};

struct Match {
  int32_t id = 0;
  int timeControl = 0;
  bool rated = false;
  std::array<std::shared_ptr<User>, 4> seats;  // wire order
  Partita partita;
  std::string tempi;
  std::array<int32_t, 2> clocks{};
  int32_t increment = 0;
  SteadyClock::time_point lastMove;
  int64_t startedAtMs = 0;
  bool over = false;
  std::unique_ptr<asio::steady_timer> flagTimer;
  std::shared_ptr<std::atomic<bool>> botCancel = std::make_shared<std::atomic<bool>>(false);
  int botThinkingAt = -1;  // the move count a computer seat is thinking on
};

struct GameServer::Impl {
  Options opt;
  std::string publicAddress;
  Metrics metrics;
  // Match set-ups and computer seats draw from streams of their own, so that
  // with a seed the moves of computer seats cannot shift the next set-up.
  std::mt19937_64 rng{std::random_device{}()};
  std::mt19937_64 botRng{std::random_device{}()};

  // The io context is declared first so that it is destroyed last: handlers
  // still queued in it hold sessions whose sockets belong to it.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  udp::socket udpSocket{io};
  std::array<char, 65536> datagram{};
  udp::endpoint datagramFrom;
  asio::steady_timer tick{io};
  std::thread ioThread;

  httplib::Server http;
  int httpPort = 0;
  std::thread httpThread;

  std::unique_ptr<StoreWorker> store;
  std::unique_ptr<PasswordHasher> hasher;
  std::unique_ptr<Workers> bots;
  LoginThrottle throttle;

  std::unordered_set<std::shared_ptr<Session>> sessions;
  std::unordered_map<std::string, int> perAddress;
  std::unordered_map<std::string, std::shared_ptr<User>> users;  // by key
  std::map<udp::endpoint, std::weak_ptr<User>> byEndpoint;
  std::array<std::vector<std::shared_ptr<User>>, 12> queues;
  std::unordered_map<int32_t, std::shared_ptr<Match>> matches;
  int32_t nextRoom = 0;
  int32_t nextMatch = 0;
  int botCounter = 0;
  uint16_t gamePort = 0;
  SteadyClock::time_point lastAcceptWarning{};
  std::atomic<bool> stopped{false};
  std::mutex stopMutex;

  // ---- logging ----
  template <class... A>
  void Log(LogLevel level, const char* fmt, A... args) {
    if (level > opt.logLevel) return;
    static const char* kNames[] = {"error", "warn", "info", "debug"};
    std::fprintf(stderr, "sarnivel-server %s: ", kNames[static_cast<int>(level)]);
    if constexpr (sizeof...(A) == 0)
      std::fputs(fmt, stderr);
    else
      std::fprintf(stderr, fmt, args...);
    std::fputc('\n', stderr);
  }

  // ---- TCP ----
  void Accept() {
    acceptor.async_accept([this](std::error_code ec, tcp::socket socket) {
      if (ec) {
        if (ec != asio::error::operation_aborted && !stopped) {
          // Out of descriptors repeats ten times a second: say it once a minute.
          const auto now = SteadyClock::now();
          if (now - lastAcceptWarning >= std::chrono::minutes(1)) {
            lastAcceptWarning = now;
            Log(LogLevel::Warn, "accept failed (%s); new connections wait", ec.message().c_str());
          }
          // Out of descriptors: wait a little rather than spin.
          auto t = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(100));
          t->async_wait([this, t](std::error_code) { Accept(); });
        }
        return;
      }
      OnAccepted(std::move(socket));
      Accept();
    });
  }

  void OnAccepted(tcp::socket socket) {
    std::error_code ec;
    tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec) return;
    std::string address = peer.address().to_string();
    if ((opt.maxConnectionsPerAddress > 0 && perAddress[address] >= opt.maxConnectionsPerAddress) ||
        static_cast<int>(sessions.size()) >= opt.maxConnections) {
      metrics.Count(Reject::TooManyConnections);
      if (perAddress[address] == 0) perAddress.erase(address);
      socket.close(ec);
      return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    socket.set_option(asio::socket_base::keep_alive(true), ec);
    // Dead peers (a phone that lost its network) are noticed within two
    // minutes, so their user can sign in again.
    int idle = 60, interval = 10, count = 6;
    setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    auto session = std::make_shared<Session>(std::move(socket));
    session->address = address;
    ++perAddress[address];
    sessions.insert(session);
    metrics.connectedClients.store(static_cast<int64_t>(sessions.size()));
    Read(session);
  }

  void Read(const std::shared_ptr<Session>& s) {
    if (s->closed || s->reading || s->busy) return;
    s->reading = true;
    s->socket.async_read_some(asio::buffer(s->readBuffer), [this, s](std::error_code ec, size_t n) {
      s->reading = false;
      if (ec) {
        Close(s);
        return;
      }
      s->cutter.Feed(std::string_view(s->readBuffer.data(), n));
      Process(s);
      Read(s);
    });
  }

  void Process(const std::shared_ptr<Session>& s) {
    while (!s->closed && !s->busy) {
      Protocol::ClientMessage m;
      Protocol::Malformed bad = Protocol::Malformed::None;
      Protocol::ClientCutter::Step step = s->cutter.Next(&m, &bad);
      if (step == Protocol::ClientCutter::Step::NeedMore) return;
      if (step == Protocol::ClientCutter::Step::Broken) {
        metrics.Count(s->cutter.Pending() >= Protocol::kMaxPending ? Reject::StreamOversize
                                                                   : Reject::StreamUncuttable);
        Log(LogLevel::Debug, "closing a connection from %s: its stream cannot be cut",
            s->address.c_str());
        Close(s);
        return;
      }
      metrics.tcpIn.fetch_add(1, std::memory_order_relaxed);
      if (!s->bucket.Take(opt.messagesPerSecond, SteadyClock::now())) {
        metrics.Count(Reject::RateLimited);
        continue;
      }
      if (bad != Protocol::Malformed::None) {
        metrics.Count(Reject::Malformed);
        continue;
      }
      Handle(s, m);
    }
  }

  void Send(const std::shared_ptr<Session>& s, std::string bytes) {
    if (s->closed) return;
    s->queuedBytes += bytes.size();
    if (s->queuedBytes > kMaxQueuedWriteBytes) {
      metrics.Count(Reject::SlowReader);
      Close(s);
      return;
    }
    s->writes.push_back(std::move(bytes));
    if (!s->writing) Write(s);
  }
  void SendMessage(const std::shared_ptr<Session>& s, std::string_view message) {
    metrics.tcpOut.fetch_add(1, std::memory_order_relaxed);
    Send(s, Protocol::Framed(message));
  }

  void Write(const std::shared_ptr<Session>& s) {
    s->writing = true;
    asio::async_write(s->socket, asio::buffer(s->writes.front()),
                      [this, s](std::error_code ec, size_t) {
                        s->writing = false;
                        if (ec) {
                          Close(s);
                          return;
                        }
                        s->queuedBytes -= s->writes.front().size();
                        s->writes.pop_front();
                        if (!s->writes.empty() && !s->closed) Write(s);
                      });
  }

  void Close(const std::shared_ptr<Session>& s) {
    if (s->closed) return;
    s->closed = true;
    std::error_code ec;
    s->socket.shutdown(tcp::socket::shutdown_both, ec);
    s->socket.close(ec);
    if (--perAddress[s->address] <= 0) perAddress.erase(s->address);
    sessions.erase(s);
    metrics.connectedClients.store(static_cast<int64_t>(sessions.size()));
    if (s->user) SignOut(s->user, s.get());
    s->user.reset();
  }

  // The user's connection is gone: out of any queue; the seats of running
  // matches stay theirs (their clocks run).
  void SignOut(const std::shared_ptr<User>& user, Session* from) {
    std::shared_ptr<Session> current = user->session.lock();
    if (current && current.get() != from) return;
    user->session.reset();
    Unqueue(user);
    metrics.signedInUsers.fetch_sub(1, std::memory_order_relaxed);
    ForgetIfIdle(user);
  }

  void ForgetIfIdle(const std::shared_ptr<User>& user) {
    if (!user->session.expired() || !user->matches.empty() || user->bot) return;
    if (user->endpoint) byEndpoint.erase(*user->endpoint);
    auto it = users.find(user->key);
    if (it != users.end() && it->second == user) users.erase(it);
  }

  // ---- messages ----
  void Handle(const std::shared_ptr<Session>& s, const Protocol::ClientMessage& m) {
    std::visit(
        Protocol::Overloaded{[&](const Protocol::SignIn& x) { HandleSignIn(s, x); },
                             [&](const Protocol::CreateRoom& x) { HandleCreateRoom(s, x); },
                             [&](const Protocol::ModifyRoom& x) { HandleModifyRoom(s, x); },
                             [&](const Protocol::Matchmaking& x) { HandleMatchmaking(s, x); }},
        m);
  }

  void RefuseSignIn(const std::shared_ptr<Session>& s, Protocol::Refusal reason) {
    metrics.signInsRefused.fetch_add(1, std::memory_order_relaxed);
    SendMessage(s, Protocol::WriteConnectionError(reason));
  }

  void HandleSignIn(const std::shared_ptr<Session>& s, const Protocol::SignIn& m) {
    if (m.version != Protocol::kVersion) return RefuseSignIn(s, Protocol::Refusal::Version);
    // A new attempt on the same connection starts from signed out.
    if (s->user) {
      SignOut(s->user, s.get());
      s->user.reset();
    }
    const std::string key = Lower(m.user);
    if (m.create) {
      if (!ValidName(m.user) || IsBotName(m.user) || m.password.empty() ||
          m.password.size() > kMaxPasswordLength)
        return RefuseSignIn(s, Protocol::Refusal::UsernameSignin);
      s->busy = true;
      std::string name = m.user;
      bool queued = hasher->Hash(m.password, [this, s, name](std::optional<std::string> hash) {
        if (!hash) {
          asio::post(
              io, [this, s] { FinishSignIn(s, std::nullopt, Protocol::Refusal::UsernameSignin); });
          return;
        }
        store->Post([this, s, name, hash = std::move(*hash)](Store& db) {
          Result<Account> made = db.CreateAccount(name, hash);
          std::optional<Account> account;
          if (made) account = std::move(*made);
          asio::post(io, [this, s, account = std::move(account)] {
            if (account) metrics.accountsCreated.fetch_add(1, std::memory_order_relaxed);
            FinishSignIn(s, account, Protocol::Refusal::UsernameSignin);
          });
        });
      });
      if (!queued) {
        s->busy = false;
        return RefuseSignIn(s, Protocol::Refusal::UsernameSignin);
      }
      return;
    }
    const auto now = SteadyClock::now();
    if (!ValidName(m.user) || m.password.size() > kMaxPasswordLength)
      return RefuseSignIn(s, Protocol::Refusal::UsernamePassword);
    if (!throttle.Allowed(key, s->address, now)) {
      metrics.Count(Reject::Throttled);
      return RefuseSignIn(s, Protocol::Refusal::UsernamePassword);
    }
    s->busy = true;
    std::string password = m.password;
    store->Post([this, s, name = m.user, password](Store& db) {
      std::optional<Account> account = db.FindByName(name);
      auto done = [this, s, account, key = Lower(name)](bool ok) {
        asio::post(io, [this, s, account, ok, key] {
          FinishConnect(s, ok ? account : std::nullopt, key);
        });
      };
      bool queued = account ? hasher->Verify(account->passwordHash, password, done)
                            : hasher->VerifyDummy(password, done);
      if (!queued) done(false);
    });
  }

  void FinishConnect(const std::shared_ptr<Session>& s, std::optional<Account> account,
                     const std::string& key) {
    s->busy = false;
    if (s->closed) return;
    if (!account) {
      throttle.Failure(key, s->address, SteadyClock::now());
      RefuseSignIn(s, Protocol::Refusal::UsernamePassword);
    } else {
      throttle.Success(key, SteadyClock::now());
      SignIn(s, *account);
    }
    Process(s);
    Read(s);
  }

  void FinishSignIn(const std::shared_ptr<Session>& s, std::optional<Account> account,
                    Protocol::Refusal refusal) {
    s->busy = false;
    if (s->closed) return;
    if (!account)
      RefuseSignIn(s, refusal);
    else
      SignIn(s, *account);
    Process(s);
    Read(s);
  }

  void SignIn(const std::shared_ptr<Session>& s, const Account& account) {
    const std::string key = Lower(account.name);
    std::shared_ptr<User>& user = users[key];
    if (user) {
      std::shared_ptr<Session> other = user->session.lock();
      if (other && other != s && !other->closed)
        return RefuseSignIn(s, Protocol::Refusal::UserAlreadyIn);
    } else {
      user = std::make_shared<User>();
      user->rating = {account.rating, account.deviation, account.volatility};
      user->money = account.money;
    }
    user->accountId = account.id;
    user->name = account.name;
    user->key = key;
    user->session = s;
    s->user = user;
    metrics.signedInUsers.fetch_add(1, std::memory_order_relaxed);
    metrics.signInsAccepted.fetch_add(1, std::memory_order_relaxed);
    Protocol::Profile profile;
    profile.trofei = Trophies(user->rating);
    profile.money = user->money;
    SendMessage(s, Protocol::WriteProfile(profile));
  }

  bool SignedIn(const std::shared_ptr<Session>& s) {
    if (s->user) return true;
    metrics.Count(Reject::NotSignedIn);
    return false;
  }

  void HandleCreateRoom(const std::shared_ptr<Session>& s, const Protocol::CreateRoom& m) {
    if (!SignedIn(s)) return;
    if (m.user != s->user->name) return metrics.Count(Reject::ForeignUser);
    User& u = *s->user;
    Unqueue(s->user);
    if (++nextRoom <= 0) nextRoom = 1;
    u.room = nextRoom;
    // What a new lobby shows before any change: 15+15, normal play; the
    // client sends no modifyRoom until the player changes something.
    u.timeControl = 5;
    u.ranked = false;
    s->cutter.ExpectTrophies(Trophies(u.rating));
    SendMessage(s, Protocol::WriteCreateRoomReply(u.room));
  }

  bool OwnRoom(User& u, int32_t code) {
    if (u.room != 0 && (code == u.room || code == 0)) return true;
    metrics.Count(Reject::NoRoom);
    return false;
  }

  void HandleModifyRoom(const std::shared_ptr<Session>& s, const Protocol::ModifyRoom& m) {
    if (!SignedIn(s) || !OwnRoom(*s->user, m.room)) return;
    User& u = *s->user;
    if (u.queue >= 0 && (u.timeControl != m.timeControl || u.ranked != m.ranked)) Unqueue(s->user);
    u.timeControl = m.timeControl;
    u.ranked = m.ranked;
    SendMessage(s, Protocol::WriteModifyRoomReply(u.room));
  }

  void HandleMatchmaking(const std::shared_ptr<Session>& s, const Protocol::Matchmaking& m) {
    if (!SignedIn(s) || !OwnRoom(*s->user, m.room)) return;
    std::shared_ptr<User> user = s->user;
    int q = user->timeControl * 2 + (user->ranked ? 1 : 0);
    if (user->queue == q) {
      SendMessage(s, Protocol::WriteMatchMaking(QueueCount(q)));
      return;
    }
    Unqueue(user);
    if (static_cast<int>(queues[q].size()) >= opt.maxQueue) return metrics.Count(Reject::QueueFull);
    user->queue = q;
    user->queuedSince = SteadyClock::now();
    queues[q].push_back(user);
    metrics.queued[q].store(static_cast<int64_t>(queues[q].size()));
    if (!TryMatch(q)) Notify(q);
  }

  int QueueCount(int q) const { return std::min<int>(3, static_cast<int>(queues[q].size())); }

  void Notify(int q) {
    std::string text = Protocol::WriteMatchMaking(QueueCount(q));
    for (const std::shared_ptr<User>& u : queues[q])
      if (auto s = u->session.lock()) SendMessage(s, text);
  }

  void Unqueue(const std::shared_ptr<User>& user) {
    if (user->queue < 0) return;
    int q = user->queue;
    user->queue = -1;
    auto& v = queues[q];
    v.erase(std::remove(v.begin(), v.end(), user), v.end());
    metrics.queued[q].store(static_cast<int64_t>(v.size()));
    Notify(q);
  }

  // The rating gap a ranked player accepts after waiting so long.
  double Window(const User& u, SteadyClock::time_point now) const {
    double waited = std::chrono::duration<double>(now - u.queuedSince).count();
    return std::min(opt.rankedWindowMax, opt.rankedWindowStart + opt.rankedWindowGrowth * waited);
  }

  // Starts every match the queue can make now; true when one started.
  bool TryMatch(int q) {
    bool started = false;
    const bool ranked = q % 2 == 1;
    auto& v = queues[q];
    while (v.size() >= 4) {
      std::array<std::shared_ptr<User>, 4> four;
      if (!ranked) {
        std::copy(v.begin(), v.begin() + 4, four.begin());
      } else {
        // Four neighbours by rating whose spread every one of them accepts.
        std::vector<std::shared_ptr<User>> byRating = v;
        std::sort(byRating.begin(), byRating.end(),
                  [](const auto& a, const auto& b) { return a->rating.rating < b->rating.rating; });
        const auto now = SteadyClock::now();
        bool found = false;
        for (size_t i = 0; i + 4 <= byRating.size() && !found; ++i) {
          double spread = byRating[i + 3]->rating.rating - byRating[i]->rating.rating;
          bool accepted = true;
          for (size_t j = i; j < i + 4; ++j)
            accepted = accepted && spread <= Window(*byRating[j], now);
          if (accepted) {
            std::copy(byRating.begin() + static_cast<long>(i),
                      byRating.begin() + static_cast<long>(i) + 4, four.begin());
            found = true;
          }
        }
        if (!found) break;
      }
      for (const auto& u : four) {
        u->queue = -1;
        v.erase(std::remove(v.begin(), v.end(), u), v.end());
      }
      metrics.queued[q].store(static_cast<int64_t>(v.size()));
      StartMatch(four, q / 2, ranked);
      started = true;
    }
    if (started) Notify(q);
    return started;
  }

  std::shared_ptr<User> MakeBot(int level) {
    auto bot = std::make_shared<User>();
    bot->bot = true;
    bot->botLevel = level;
    bot->name = std::string(kBotPrefix) + "L" + std::to_string(level) + "-" +
                std::to_string(++botCounter % 10000);
    bot->key = Lower(bot->name);
    bot->rating.rating = 900 + 150.0 * level;
    return bot;
  }

  void OnTick() {
    const auto now = SteadyClock::now();
    for (int q = 0; q < 12; ++q) {
      if (q % 2 == 1) TryMatch(q);
      auto& v = queues[q];
      if (!opt.botWaitSeconds || v.empty()) continue;
      if (now - v.front()->queuedSince < std::chrono::seconds(*opt.botWaitSeconds)) continue;
      // Computer seats fill the match of the longest waiters, at their strength.
      std::array<std::shared_ptr<User>, 4> four;
      size_t people = std::min<size_t>(3, v.size());
      double mean = 0;
      for (size_t i = 0; i < people; ++i) {
        four[i] = v[i];
        mean += v[i]->rating.rating / static_cast<double>(people);
      }
      int level = std::clamp(static_cast<int>(std::lround((mean - 900) / 150)), 1, 8);
      for (size_t i = people; i < 4; ++i) four[i] = MakeBot(level);
      for (size_t i = 0; i < people; ++i) four[i]->queue = -1;
      v.erase(v.begin(), v.begin() + static_cast<long>(people));
      metrics.queued[q].store(static_cast<int64_t>(v.size()));
      StartMatch(four, q / 2, false);
      Notify(q);
    }
  }

  void Tick() {
    tick.expires_after(std::chrono::seconds(1));
    tick.async_wait([this](std::error_code ec) {
      if (ec || stopped) return;
      OnTick();
      Tick();
    });
  }

  std::string RandomFormation() {
    std::string f;
    auto coin = [&] { return (rng() & 1) != 0; };
    f += coin() ? '0' : '6';
    f += coin() ? '1' : '5';
    f += coin() ? '2' : '4';
    if (coin()) f += '3';
    std::sort(f.begin(), f.end());
    return f;
  }

  void StartMatch(std::array<std::shared_ptr<User>, 4> players, int timeControl, bool ranked) {
    // Strongest with weakest against the middle two; colours and seats at random.
    std::sort(players.begin(), players.end(),
              [](const auto& a, const auto& b) { return a->rating.rating > b->rating.rating; });
    std::array<std::shared_ptr<User>, 2> teamA = {players[0], players[3]};
    std::array<std::shared_ptr<User>, 2> teamB = {players[1], players[2]};
    if (rng() & 1) std::swap(teamA, teamB);
    if (rng() & 1) std::swap(teamA[0], teamA[1]);
    if (rng() & 1) std::swap(teamB[0], teamB[1]);

    auto match = std::make_shared<Match>();
    do {
      if (++nextMatch <= 0) nextMatch = 1;
    } while (matches.count(nextMatch));
    match->id = nextMatch;
    match->timeControl = timeControl;
    match->seats = {teamA[0], teamA[1], teamB[0], teamB[1]};
    bool anyBot = false;
    for (const auto& u : match->seats) anyBot = anyBot || u->bot;
    match->rated = ranked && !anyBot;
    match->partita = Partita(RandomFormation(), RandomFormation());
    Protocol::TimeControl tc = *Protocol::TimeControlOf(timeControl);
    const int32_t start = opt.startingTimeMs.value_or(tc.startMs);
    match->clocks = {start, start};
    match->increment = tc.incrementMs;
    match->lastMove = SteadyClock::now();
    match->startedAtMs = WallMillis();
    match->flagTimer = std::make_unique<asio::steady_timer>(io);
    matches[match->id] = match;
    for (const auto& u : match->seats) u->matches.push_back(match->id);
    metrics.runningMatches.fetch_add(1, std::memory_order_relaxed);

    Protocol::GameInfo info;
    info.match = match->id;
    for (size_t i = 0; i < 4; ++i) {
      info.users[i] = match->seats[i]->name;
      info.pieceSkins[i] = 0;
    }
    info.formazioneBianchi = match->partita.FormazioneBianchi();
    info.formazioneNeri = match->partita.FormazioneNeri();
    info.boardSkin = static_cast<int32_t>(rng() % 3);
    info.timeControl = timeControl;
    // gameInfo first, then the "4" that opens the match, in one write.
    const std::string write = Protocol::Framed(Protocol::WriteGameInfo(info)) +
                              Protocol::Framed(Protocol::WriteMatchMaking(4));
    for (const auto& u : match->seats) {
      if (auto s = u->session.lock()) {
        metrics.tcpOut.fetch_add(2, std::memory_order_relaxed);
        Send(s, write);
      }
    }
    Log(LogLevel::Info, "match %d started (%s, time control %d)", match->id,
        match->rated ? "rated" : "unrated", timeControl);
    ArmFlag(match);
    MaybeBotMove(match);
  }

  // ---- UDP ----
  void ReceiveDatagram() {
    udpSocket.async_receive_from(
        asio::buffer(datagram), datagramFrom, [this](std::error_code ec, size_t n) {
          if (ec == asio::error::operation_aborted || stopped) return;
          if (!ec) {
            const auto arrived = SteadyClock::now();
            metrics.udpIn.fetch_add(1, std::memory_order_relaxed);
            if (n > kMaxDatagram)
              metrics.Count(Reject::DatagramOversize);
            else
              OnDatagram(std::string_view(datagram.data(), n), datagramFrom, arrived);
          }
          ReceiveDatagram();
        });
  }

  void SendDatagram(const udp::endpoint& to, std::string_view text) {
    std::error_code ec;
    udpSocket.send_to(asio::buffer(text.data(), text.size()), to, 0, ec);
    if (ec)
      metrics.udpSendFailures.fetch_add(1, std::memory_order_relaxed);
    else
      metrics.udpOut.fetch_add(1, std::memory_order_relaxed);
  }

  void OnDatagram(std::string_view text, const udp::endpoint& from,
                  SteadyClock::time_point arrived) {
    std::optional<Protocol::ClientDatagram> d = Protocol::ParseClientDatagram(text);
    if (!d) return metrics.Count(Reject::DatagramMalformed);
    if (const auto* connect = std::get_if<Protocol::UdpConnect>(&*d)) {
      auto it = users.find(Lower(connect->user));
      std::shared_ptr<Session> s = it == users.end() ? nullptr : it->second->session.lock();
      if (!s || s->closed || s->address != from.address().to_string())
        return metrics.Count(Reject::UdpUnknownUser);
      User& u = *it->second;
      if (!u.udpBucket.Take(opt.messagesPerSecond, arrived))
        return metrics.Count(Reject::RateLimited);
      if (u.endpoint && *u.endpoint != from) byEndpoint.erase(*u.endpoint);
      u.endpoint = from;
      byEndpoint[from] = it->second;
      SendMessage(s, Protocol::WriteUdpConnected());
      return;
    }
    OnGame(std::get<Protocol::ClientGame>(*d), from, arrived);
  }

  void OnGame(const Protocol::ClientGame& g, const udp::endpoint& from,
              SteadyClock::time_point arrived) {
    auto mit = matches.find(g.match);
    if (mit == matches.end()) return metrics.Count(Reject::UnknownMatch);
    std::shared_ptr<Match> match = mit->second;
    int seat = -1;
    for (int i = 0; i < 4; ++i)
      if (!match->seats[i]->bot && match->seats[i]->endpoint && *match->seats[i]->endpoint == from)
        seat = i;
    if (seat < 0) return metrics.Count(Reject::NotSeated);
    User& sender = *match->seats[seat];
    if (!sender.udpBucket.Take(opt.messagesPerSecond, arrived))
      return metrics.Count(Reject::RateLimited);
    const std::string& history = match->partita.Cronologia();
    if (g.history == history) {
      metrics.duplicates.fetch_add(1, std::memory_order_relaxed);
      SendDatagram(from, Protocol::WriteGameState({history, match->tempi}));
      return;
    }
    if (match->over) return metrics.Count(Reject::MatchOver);
    if (g.history.size() <= history.size()) {
      return metrics.Count(history.compare(0, g.history.size(), g.history) == 0
                               ? Reject::StaleHistory
                               : Reject::ForkedHistory);
    }
    if (g.history.compare(0, history.size(), history) != 0)
      return metrics.Count(Reject::ForkedHistory);
    if (g.history.size() != history.size() + 5) return metrics.Count(Reject::SkippedMoves);
    if (Protocol::TurnOfSeat(seat) != match->partita.Turn())
      return metrics.Count(Reject::WrongTurn);
    Play(match, std::string_view(g.history).substr(history.size()), arrived);
  }

  // A move from the seat on turn, already known to be theirs; checked here.
  void Play(const std::shared_ptr<Match>& match, std::string_view entry,
            SteadyClock::time_point arrived) {
    const Result<History::Entry> read = History::ReadEntry(entry);
    if (!read) return metrics.Count(Reject::IllegalMove);
    if (read->promozione == Pezzi::None && IsPawn(match->partita.At(read->From()).pezzo) &&
        (read->y2 == 0 || read->y2 == 7))
      return metrics.Count(Reject::IllegalMove);  // a promotion names its piece
    const Army army = ArmyOfTurn(match->partita.Turn());
    const int a = static_cast<int>(army);
    // The server's clocks count: the time since the previous move, less what
    // the network may have taken.
    int64_t spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(arrived - match->lastMove).count();
    spent = std::max<int64_t>(0, spent - opt.lagAllowanceMs);
    if (match->clocks[a] - spent <= 0) {
      metrics.Count(Reject::FlagFallen);
      return EndMatch(match, army == Army::White ? 0.0 : 1.0, "flag");
    }
    Result<Played> played = match->partita.PlayEntry(entry);
    if (!played) return metrics.Count(Reject::IllegalMove);
    match->clocks[a] =
        SaturatingAdd(static_cast<int32_t>(match->clocks[a] - spent), match->increment);
    if (!match->tempi.empty()) match->tempi += '&';
    match->tempi += std::to_string(match->clocks[a]);
    match->lastMove = arrived;
    const std::string state = Protocol::WriteGameState({match->partita.Cronologia(), match->tempi});
    for (const auto& u : match->seats)
      if (!u->bot && u->endpoint) SendDatagram(*u->endpoint, state);
    metrics.movesRelayed.fetch_add(1, std::memory_order_relaxed);
    metrics.ObserveLatency(std::chrono::duration<double>(SteadyClock::now() - arrived).count());

    switch (match->partita.WhyOver()) {
      case Outcome::Checkmate:
        return EndMatch(match, ArmyOfTurn(match->partita.Turn()) == Army::White ? 0.0 : 1.0,
                        "mate");
      case Outcome::Stalemate:
        return EndMatch(match, 0.5, "stalemate");
      case Outcome::InsufficientMaterial:
        return EndMatch(match, 0.5, "material");
      default:
        break;
    }
    if (match->partita.MoveCount() >= kMaxMoves) return EndMatch(match, 0.5, "moves");
    ArmFlag(match);
    MaybeBotMove(match);
  }

  void ArmFlag(const std::shared_ptr<Match>& match) {
    const int a = static_cast<int>(ArmyOfTurn(match->partita.Turn()));
    const int moves = match->partita.MoveCount();
    match->flagTimer->expires_at(match->lastMove + std::chrono::milliseconds(match->clocks[a]) +
                                 std::chrono::milliseconds(opt.lagAllowanceMs));
    std::weak_ptr<Match> weak = match;
    match->flagTimer->async_wait([this, weak, moves](std::error_code ec) {
      auto m = weak.lock();
      if (ec || !m || m->over || m->partita.MoveCount() != moves || stopped) return;
      const Army army = ArmyOfTurn(m->partita.Turn());
      EndMatch(m, army == Army::White ? 0.0 : 1.0, "flag");
    });
  }

  void MaybeBotMove(const std::shared_ptr<Match>& match) {
    const int seat = Protocol::SeatOfTurn(match->partita.Turn());
    const std::shared_ptr<User>& u = match->seats[seat];
    if (!u->bot || match->over || match->botThinkingAt == match->partita.MoveCount()) return;
    match->botThinkingAt = match->partita.MoveCount();
    Partita copy = match->partita;
    const int a = static_cast<int>(ArmyOfTurn(copy.Turn()));
    Bot::Limits limits;
    limits.level = u->botLevel;
    limits.nodes = opt.botNodes;
    limits.seed = botRng();
    limits.cancel = match->botCancel.get();
    // Never think longer than a small share of the clock.
    limits.movetimeMs = std::max<int64_t>(20, std::min<int64_t>(2000, match->clocks[a] / 40));
    auto cancel = match->botCancel;
    std::weak_ptr<Match> weak = match;
    const int moves = match->partita.MoveCount();
    const auto started = SteadyClock::now();
    bots->Post([this, copy = std::move(copy), limits, cancel, weak, moves, started] {
      if (cancel->load()) return;
      Result<Bot::Choice> choice = Bot::Choose(copy, limits);
      if (!choice) return;
      std::string entry = choice->entry;
      asio::post(io, [this, weak, moves, entry, started] {
        auto m = weak.lock();
        if (!m || m->over || m->partita.MoveCount() != moves) return;
        auto delay = std::chrono::milliseconds(opt.botMoveDelayMs) - (SteadyClock::now() - started);
        auto timer =
            std::make_shared<asio::steady_timer>(io, std::max<SteadyClock::duration>(delay, {}));
        timer->async_wait([this, weak, moves, entry, timer](std::error_code ec) {
          auto m2 = weak.lock();
          if (ec || !m2 || m2->over || m2->partita.MoveCount() != moves || stopped) return;
          m2->botThinkingAt = -1;
          Play(m2, entry, SteadyClock::now());
        });
      });
    });
  }

  void EndMatch(const std::shared_ptr<Match>& match, double whiteScore, const char* reason) {
    if (match->over) return;
    match->over = true;
    match->botCancel->store(true);
    match->flagTimer->cancel();
    metrics.runningMatches.fetch_sub(1, std::memory_order_relaxed);
    metrics.matchesFinished.fetch_add(1, std::memory_order_relaxed);

    MatchRecord record;
    record.startedAtMs = match->startedAtMs;
    record.endedAtMs = WallMillis();
    record.timeControl = match->timeControl;
    record.rated = match->rated;
    record.formationWhite = match->partita.FormazioneBianchi();
    record.formationBlack = match->partita.FormazioneNeri();
    record.history = match->partita.Cronologia();
    record.clockHistory = match->tempi;
    record.result = whiteScore == 1.0 ? "white" : whiteScore == 0.0 ? "black" : "draw";
    record.reason = reason;
    std::array<Rating, 4> before, after;
    for (size_t i = 0; i < 4; ++i) before[i] = match->seats[i]->rating;
    after = match->rated ? RateMatch(before, whiteScore) : before;
    for (size_t i = 0; i < 4; ++i) {
      const auto& u = match->seats[i];
      SeatRecord seat;
      seat.seat = static_cast<int>(i);
      if (!u->bot) seat.accountId = u->accountId;
      seat.name = u->name;
      seat.ratingBefore = before[i].rating;
      seat.ratingAfter = after[i].rating;
      seat.deviationAfter = after[i].deviation;
      seat.volatilityAfter = after[i].volatility;
      record.seats.push_back(seat);
      u->rating = after[i];
      auto& list = u->matches;
      list.erase(std::remove(list.begin(), list.end(), match->id), list.end());
      ForgetIfIdle(u);
    }
    store->Post([this, record = std::move(record)](Store& db) {
      Result<int64_t> stored = db.StoreMatch(record);
      if (stored)
        metrics.matchesStored.fetch_add(1, std::memory_order_relaxed);
      else
        std::fprintf(stderr, "sarnivel-server error: a finished match was not stored: %s\n",
                     stored.Reason().c_str());
    });
    Log(LogLevel::Info, "match %d ended: %s by %s after %d moves", match->id,
        whiteScore == 1.0   ? "White wins"
        : whiteScore == 0.0 ? "Black wins"
                            : "draw",
        reason, match->partita.MoveCount());
    // Kept a while so repeats of the last move still get the final state.
    auto timer = std::make_shared<asio::steady_timer>(io, kFinishedMatchKept);
    const int32_t id = match->id;
    timer->async_wait([this, id, timer](std::error_code) {
      auto it = matches.find(id);
      if (it != matches.end() && it->second->over) matches.erase(it);
    });
  }

  // ---- start and stop ----
  Status Open() {
    publicAddress = PublicAddressFor(opt);
    std::error_code ec;
    asio::ip::address bindAddress = asio::ip::make_address(opt.bind, ec);
    if (ec) return ::Refuse("not an address to bind: " + opt.bind);
    Result<std::unique_ptr<Store>> db = Store::Open(opt.dataDir);
    if (!db) return ::Refuse("the database cannot be opened: " + db.Reason());
    store = std::make_unique<StoreWorker>(std::move(*db));
    hasher = std::make_unique<PasswordHasher>(
        std::max(1u, opt.hashThreads),
        opt.hashCost == HashCostSetting::Minimum ? HashCost::Minimum() : HashCost::Interactive());
    if (!hasher->Ready()) return ::Refuse("libsodium could not start");
    bots = std::make_unique<Workers>(opt.botThreads);

    // TCP and UDP share the number; a free TCP port may be taken for UDP, so
    // a port picked by the system is tried again.
    for (int attempt = 0;; ++attempt) {
      ec.clear();
      if (acceptor.is_open()) acceptor.close(ec);
      if (udpSocket.is_open()) udpSocket.close(ec);
      tcp::endpoint tcpAt(bindAddress, opt.gamePort);
      acceptor.open(tcpAt.protocol(), ec);
      if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
      if (!ec) acceptor.bind(tcpAt, ec);
      if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
      if (ec) return ::Refuse("the game port cannot be opened: " + ec.message());
      gamePort = acceptor.local_endpoint().port();
      udpSocket.open(bindAddress.is_v6() ? udp::v6() : udp::v4(), ec);
      if (!ec) udpSocket.bind(udp::endpoint(bindAddress, gamePort), ec);
      if (!ec) break;
      if (opt.gamePort != 0 || attempt == 20)
        return ::Refuse("the game port's UDP cannot be opened: " + ec.message());
    }
    udpSocket.non_blocking(true, ec);
    udpSocket.set_option(asio::socket_base::receive_buffer_size(8 << 20), ec);
    udpSocket.set_option(asio::socket_base::send_buffer_size(8 << 20), ec);

    http.new_task_queue = [] { return new httplib::ThreadPool(2); };
    http.Get("/Sarnivel/GetIPServer.php", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(publicAddress, "text/plain");
    });
    http.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(metrics.Text(), "text/plain; version=0.0.4");
    });
    if (opt.httpPort == 0) {
      httpPort = http.bind_to_any_port(opt.bind);
      if (httpPort <= 0) return ::Refuse("the HTTP port cannot be opened");
    } else {
      if (!http.bind_to_port(opt.bind, opt.httpPort))
        return ::Refuse("the HTTP port cannot be opened");
      httpPort = opt.httpPort;
    }
    httpThread = std::thread([this] { http.listen_after_bind(); });
    // A stop that comes before the listen loop runs would go unseen by it.
    for (int i = 0; i < 500 && !http.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Accept();
    ReceiveDatagram();
    Tick();
    ioThread = std::thread([this] {
      // A handler that throws is a bug; it must not take every player down with it.
      for (;;) {
        try {
          io.run();
          return;
        } catch (const std::exception& e) {
          Log(LogLevel::Error, "a handler failed and was skipped: %s", e.what());
        }
      }
    });
    return Ok();
  }

  void Stop() {
    std::lock_guard lock(stopMutex);
    if (stopped.exchange(true)) return;
    if (httpThread.joinable()) {
      http.stop();
      httpThread.join();
    }
    if (ioThread.joinable()) {
      // Close everything on the io thread, then stop it; timers of finished
      // matches need not run out.
      std::promise<void> closed;
      asio::post(io, [this, &closed] {
        std::error_code ec;
        acceptor.close(ec);
        udpSocket.close(ec);
        tick.cancel();
        for (auto& [id, m] : matches) {
          m->botCancel->store(true);
          if (m->flagTimer) m->flagTimer->cancel();
        }
        std::vector<std::shared_ptr<Session>> open(sessions.begin(), sessions.end());
        for (auto& s : open) Close(s);
        closed.set_value();
      });
      closed.get_future().wait();
      io.stop();
      ioThread.join();
    }
    if (bots) bots->Stop();
    if (hasher) hasher->Stop();
    // Finished matches and accounts already queued reach the disk.
    if (store) store->Drain();
  }
};

std::string PublicAddressFor(const Options& options) {
  if (!options.publicAddress.empty()) return options.publicAddress;
  if (options.bind == "0.0.0.0") return "127.0.0.1";
  return options.bind;
}

std::filesystem::path DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "sarnivel-server";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "sarnivel-server";
  return std::filesystem::path("sarnivel-server-data");
}

Result<std::unique_ptr<GameServer>> GameServer::Start(const Options& options) {
  auto impl = std::make_unique<Impl>();
  impl->opt = options;
  if (impl->opt.dataDir.empty()) impl->opt.dataDir = DefaultDataDir();
  if (options.seed) {
    impl->rng.seed(*options.seed);
    impl->botRng.seed(~*options.seed);
  }
  Status opened = impl->Open();
  if (!opened) {
    impl->Stop();
    return Refusal{opened.Reason()};
  }
  return std::unique_ptr<GameServer>(new GameServer(std::move(impl)));
}

GameServer::GameServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GameServer::~GameServer() { Stop(); }
uint16_t GameServer::HttpPort() const { return static_cast<uint16_t>(impl_->httpPort); }
uint16_t GameServer::GamePort() const { return impl_->gamePort; }
void GameServer::Stop() {
  if (impl_) impl_->Stop();
}
std::string GameServer::MetricsText() const { return impl_->metrics.Text(); }

}  // namespace Server
