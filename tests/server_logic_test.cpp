// The server's lobby, queues, matches and relay driven by hand, without
// sockets or threads: an outbox that keeps what was sent, a clock the test
// turns, accounts and computer seats that answer when the test says so.
#include <gtest/gtest.h>

#include <asio/ip/address.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bot/bot.h"
#include "protocol/names.h"
#include "protocol/protocol.h"
#include "rules/clock_record.h"
#include "rules/engine.h"
#include "rules/partita.h"
#include "server/logic.h"

namespace {

using namespace std::chrono_literals;
using Server::ConnectionId;
using Server::Endpoint;
using Server::Reject;

class FakeClock : public Server::Clock {
 public:
  TimePoint Now() override { return now_; }
  int64_t WallMillis() override {
    return 1'700'000'000'000 + std::chrono::duration_cast<std::chrono::milliseconds>(
                                   now_ - TimePoint(std::chrono::hours(1000)))
                                   .count();
  }
  TimerId At(TimePoint when, std::function<void()> task) override {
    timers_[++lastId_] = {when, std::move(task)};
    return lastId_;
  }
  void Cancel(TimerId timer) override { timers_.erase(timer); }
  // Moves the time on by `by`, running each timer due on the way at its time
  // (those due together in the order they were set).
  void Advance(std::chrono::steady_clock::duration by) {
    const TimePoint until = now_ + by;
    for (;;) {
      auto next = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.when <= until &&
            (next == timers_.end() || it->second.when < next->second.when))
          next = it;
      if (next == timers_.end()) break;
      now_ = std::max(now_, next->second.when);
      std::function<void()> task = std::move(next->second.task);
      timers_.erase(next);
      task();
    }
    now_ = until;
  }

 private:
  struct Timer {
    TimePoint when;
    std::function<void()> task;
  };
  TimePoint now_ = TimePoint(std::chrono::hours(1000));
  TimerId lastId_ = 0;
  std::map<TimerId, Timer> timers_;
};

class FakeOutbox : public Server::Outbox {
 public:
  void Send(ConnectionId to, std::string_view message) override {
    messages_[to].emplace_back(message);
    if (onSend) onSend(to);
  }
  void SendFramed(ConnectionId to, std::string bytes, int messages) override {
    Protocol::ServerCutter cut;
    cut.Feed(bytes);
    int found = 0;
    while (auto m = cut.Next()) {
      messages_[to].push_back(*m);
      ++found;
    }
    EXPECT_EQ(found, messages) << bytes;
    if (onSend) onSend(to);
  }
  void SendDatagram(const Endpoint& to, std::string_view datagram) override {
    datagrams_.emplace_back(to, std::string(datagram));
  }
  void Hold(ConnectionId connection) override { held_.insert(connection); }
  void Release(ConnectionId connection) override { held_.erase(connection); }
  void ExpectTrophies(ConnectionId connection, int32_t trophies) override {
    trophies_[connection] = trophies;
  }

  // What was sent to the connection since the last look.
  std::vector<std::string> Take(ConnectionId id) { return std::exchange(messages_[id], {}); }
  std::vector<std::pair<Endpoint, std::string>> TakeDatagrams() {
    return std::exchange(datagrams_, {});
  }
  bool Held(ConnectionId id) const { return held_.count(id) > 0; }
  std::optional<int32_t> Trophies(ConnectionId id) const {
    auto it = trophies_.find(id);
    return it == trophies_.end() ? std::nullopt : std::optional<int32_t>(it->second);
  }

  // Runs after each TCP send, as a socket that closes a slow reader would.
  std::function<void(ConnectionId)> onSend;

 private:
  std::map<ConnectionId, std::vector<std::string>> messages_;
  std::vector<std::pair<Endpoint, std::string>> datagrams_;
  std::set<ConnectionId> held_;
  std::map<ConnectionId, int32_t> trophies_;
};

// Accounts kept in a map; the password stands in for its hash. Every answer
// waits for Answer(), as the store's thread would make it wait. With
// `diskFails`, every write fails as on a full disk.
class FakeAccounts : public Server::Accounts {
 public:
  bool SignUp(std::string name, std::string password, SignUpDone done) override {
    ++asked;
    if (queueFull) return false;
    pending_.push_back([this, name, password, done] {
      const std::string key = Protocol::NameKey(name);
      if (byKey_.count(key)) return done({std::nullopt, true});
      if (diskFails) return done({});
      Server::Account a;
      a.id = ++lastId_;
      a.name = name;
      a.passwordHash = password;
      byKey_[key] = a;
      done({a});
    });
    return true;
  }
  void SignIn(std::string name, std::string password, Done done) override {
    ++asked;
    pending_.push_back([this, name, password, done] {
      auto it = byKey_.find(Protocol::NameKey(name));
      if (it == byKey_.end() || it->second.passwordHash != password) return done(std::nullopt);
      done(it->second);
    });
  }
  // Kept at once; confirmed (with the record's ratings) at Answer().
  void StoreMatch(Server::MatchRecord record, MatchStored done) override {
    stored.push_back(record);
    pending_.push_back([this, record, done] {
      if (diskFails) return;
      std::vector<Server::NewRating> rated;
      if (record.rated)
        for (const Server::SeatRecord& s : record.seats)
          rated.push_back({s.seat, {s.ratingAfter, s.deviationAfter, s.volatilityAfter}});
      done(rated);
    });
  }

  // From the accounts' ratings, answered at Answer().
  void Ranking(int64_t accountId, int top, RankingDone done) override {
    pending_.push_back([this, accountId, top, done] {
      if (diskFails) return done(std::nullopt);
      std::vector<Server::Account> all;
      for (const auto& [key, a] : byKey_) all.push_back(a);
      std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.rating != b.rating ? a.rating > b.rating : a.id < b.id;
      });
      Server::Leaderboard board;
      for (size_t i = 0; i < all.size(); ++i) {
        if (static_cast<int>(i) < top) board.top.push_back({all[i].name, all[i].rating});
        if (all[i].id == accountId) {
          board.place = static_cast<int64_t>(i) + 1;
          board.rating = all[i].rating;
        }
      }
      done(board);
    });
  }
  // Kept as the store's accounts keep them; each batch taken at once with
  // its time alive, answered at Answer().
  void KeepRunning(Server::RunningMatch state) override {
    auto [it, added] = kept_.try_emplace(state.id);
    if (added)
      it->second = std::move(state);
    else
      Server::Supersede(it->second, std::move(state));
  }
  void ForgetRunning(int32_t id) override { kept_.erase(id); }
  void SaveRunning(int64_t aliveAtMs, RunningSaved saved) override {
    Save save;
    save.aliveAtMs = aliveAtMs;
    std::vector<int32_t> ids;
    for (auto& [id, state] : std::exchange(kept_, {})) {
      ids.push_back(id);
      save.changed.push_back(std::move(state));
    }
    saves.push_back(std::move(save));
    pending_.push_back([this, saved, ids] {
      if (saved) saved(diskFails ? ids : std::vector<int32_t>{});
    });
  }

  void Add(const std::string& name, const std::string& password, double rating = 1500) {
    Server::Account a;
    a.id = ++lastId_;
    a.name = name;
    a.passwordHash = password;
    a.rating = rating;
    byKey_[Protocol::NameKey(name)] = a;
  }
  // Answers everything asked so far, in order.
  void Answer() {
    for (auto& answer : std::exchange(pending_, {})) answer();
  }

  bool queueFull = false;
  bool diskFails = false;
  int asked = 0;
  std::vector<Server::MatchRecord> stored;
  struct Save {
    std::vector<Server::RunningMatch> changed;
    std::vector<int32_t> finished;
    int64_t aliveAtMs = 0;
  };
  std::vector<Save> saves;
  // The latest state of the match handed over, and the latest time alive.
  std::optional<Server::RunningMatch> LatestRunning(int32_t id,
                                                    int64_t* aliveAtMs = nullptr) const {
    std::optional<Server::RunningMatch> latest;
    for (const Save& s : saves) {
      for (const Server::RunningMatch& r : s.changed) {
        if (r.id != id) continue;
        // As the store keeps it: seats from the last batch that wrote them.
        const auto seats = latest ? latest->seats : r.seats;
        latest = r;
        if (r.seatsUnchanged) latest->seats = seats;
        latest->seatsUnchanged = false;
      }
      if (aliveAtMs) *aliveAtMs = s.aliveAtMs;
    }
    return latest;
  }

 private:
  std::map<std::string, Server::Account> byKey_;
  std::map<int32_t, Server::RunningMatch> kept_;
  std::vector<std::function<void()>> pending_;
  int64_t lastId_ = 0;
};

// Computer seats think when the test says so, on this thread.
class FakeThinker : public Server::Thinker {
 public:
  void Think(Partita position, Bot::Limits limits, std::shared_ptr<std::atomic<bool>> cancel,
             Done done) override {
    seeds.push_back(limits.seed);
    pending_.push_back({std::move(position), limits, std::move(cancel), std::move(done)});
  }
  // Thinks every pending request through; how many chose a move.
  int Answer() {
    int answered = 0;
    for (Request& r : std::exchange(pending_, {})) {
      if (r.cancel->load()) continue;
      Result<Bot::Choice> choice = Bot::Choose(r.position, r.limits);
      if (!choice) continue;
      r.done(choice->entry);
      ++answered;
    }
    return answered;
  }

  size_t Pending() const { return pending_.size(); }
  std::vector<uint64_t> seeds;

 private:
  struct Request {
    Partita position;
    Bot::Limits limits;
    std::shared_ptr<std::atomic<bool>> cancel;
    Done done;
  };
  std::vector<Request> pending_;
};

Server::Options LogicOptions() {
  Server::Options o;
  o.botWaitSeconds.reset();
  o.logLevel = Server::LogLevel::Error;
  o.messagesPerSecond = 0;
  o.botNodes = 2000;
  o.botMoveDelayMs = 0;
  o.seed = 1;
  return o;
}

struct Seat {
  ConnectionId id = 0;
  std::string name;
  Endpoint endpoint;
};

// One server's logic over the fakes.
struct World {
  explicit World(Server::Options o = LogicOptions())
      : opt(std::move(o)), log(opt.logLevel), random(opt.seed) {}

  Server::Options opt;
  Server::Metrics metrics;
  Server::Logger log;
  Server::RandomSource random;
  FakeOutbox out;
  FakeClock clock;
  Server::Context ctx{opt, metrics, log, out, clock, random};
  FakeAccounts accounts;
  FakeThinker thinker;
  Server::Logic logic{ctx, accounts, thinker};
  ConnectionId lastConnection = 0;

  uint64_t Rejected(Reject reason) const {
    return metrics.rejected[static_cast<size_t>(reason)].load();
  }
  ConnectionId Connect(const std::string& address) {
    logic.lobby.OnConnected(++lastConnection, address);
    return lastConnection;
  }
  void Say(ConnectionId id, const std::string& text) {
    Protocol::Malformed bad = Protocol::Malformed::None;
    std::optional<Protocol::ClientMessage> m = Protocol::ParseClient(text, &bad);
    ASSERT_TRUE(m && bad == Protocol::Malformed::None) << text;
    logic.lobby.OnMessage(id, *m);
  }
  void Datagram(const Endpoint& from, const std::string& text) {
    logic.relay.OnDatagram(text, from, clock.Now());
  }
  // Signs in (or up) on a new connection from 10.0.0.N and links its UDP
  // endpoint there; the replies are taken.
  Seat Enter(const std::string& name, bool create = true) {
    Seat seat;
    seat.name = name;
    const std::string address = "10.0.0." + std::to_string(lastConnection + 1);
    seat.id = Connect(address);
    seat.endpoint = Endpoint(asio::ip::make_address(address), 40000);
    Say(seat.id, Protocol::WriteSignIn({create, name, "pw", std::string(Protocol::kVersion)}));
    accounts.Answer();
    const std::vector<std::string> reply = out.Take(seat.id);
    EXPECT_TRUE(reply.size() == 1 && reply[0].rfind("connect/", 0) == 0) << name;
    Datagram(seat.endpoint, Protocol::WriteUdpConnect({name}));
    EXPECT_EQ(out.Take(seat.id), std::vector<std::string>{"UDPConnected"}) << name;
    return seat;
  }
  // createRoom, modifyRoom, matchmaking; their replies are taken.
  void Queue(const Seat& seat, int timeControl, bool ranked) {
    Say(seat.id, Protocol::WriteCreateRoom({seat.name}));
    const std::vector<std::string> created = out.Take(seat.id);
    ASSERT_EQ(created.size(), 1u);
    const int32_t room = Protocol::ParseNumber(Protocol::SplitFields(created[0])[1]).value_or(0);
    Say(seat.id, Protocol::WriteModifyRoom({room, timeControl, ranked, {seat.name, "", "", ""}}));
    EXPECT_EQ(out.Take(seat.id), std::vector<std::string>{"modifyRoom/" + std::to_string(room)});
    Say(seat.id, Protocol::WriteMatchmaking({room, 1500}));
  }
};

// The gameInfo among the messages, if any.
std::optional<Protocol::GameInfo> GameInfoIn(const std::vector<std::string>& messages) {
  for (const std::string& m : messages)
    if (m.rfind("gameInfo/", 0) == 0) return Protocol::ParseGameInfo(m);
  return std::nullopt;
}

// Four people queued together, seated in one match.
struct Table {
  std::array<Seat, 4> seats;  // wire order
  Protocol::GameInfo info;
  Partita match;

  const Seat& Mover() const { return seats[Protocol::SeatOfTurn(match.Turn())]; }
  std::string Game(const std::string& history) const {
    return Protocol::WriteClientGame({info.match, history, "0"});
  }
};

std::optional<Table> SeatFour(World& w, const std::string& prefix, int timeControl = 5,
                              bool ranked = false) {
  std::vector<Seat> people;
  for (int i = 0; i < 4; ++i) people.push_back(w.Enter(prefix + std::to_string(i)));
  for (const Seat& s : people) w.Queue(s, timeControl, ranked);
  Table t;
  for (const Seat& s : people) {
    std::optional<Protocol::GameInfo> info = GameInfoIn(w.out.Take(s.id));
    if (!info) return std::nullopt;
    t.info = *info;
  }
  for (int i = 0; i < 4; ++i)
    for (const Seat& s : people)
      if (s.name == t.info.users[i]) t.seats[i] = s;
  t.match = Partita(t.info.formazioneBianchi, t.info.formazioneNeri);
  return t;
}

TEST(ServerLogic, SignInAndSignUpOutcomes) {
  const std::string version(Protocol::kVersion);
  const std::string welcome = "connect/0/0/1500/0/0/0/0/0";
  const std::string badSignUp = "connectionError/Error Username Signin";
  const std::string badPassword = "connectionError/Error Username Password";
  struct Case {
    const char* what;
    Protocol::SignIn message;
    bool queueFull;
    bool asksAccounts;  // and holds the connection's later messages meanwhile
    std::string reply;
    bool diskFails = false;
  };
  const Case cases[] = {
      {"a new account", {true, "Bob", "pw", version}, false, true, welcome},
      {"a name taken in another case", {true, "ALICE", "pw", version}, false, true, badSignUp},
      {"a computer seat's name", {true, "cpu-L4-1", "pw", version}, false, false, badSignUp},
      {"an empty password", {true, "Carol", "", version}, false, false, badSignUp},
      {"a name too long", {true, std::string(21, 'n'), "pw", version}, false, false, badSignUp},
      {"a name with '&'", {true, "Bo&b", "pw", version}, false, false, badSignUp},
      // Names go into every seat's gameInfo, which "<eof>" would end early.
      {"a name holding <eof>", {true, "a<eof>b", "pw", version}, false, false, badSignUp},
      {"a name with '<'", {true, "Bo<b", "pw", version}, false, false, badSignUp},
      {"a name with '>'", {true, "Bob>", "pw", version}, false, false, badSignUp},
      {"a blank at the start", {true, " Alice2", "pw", version}, false, false, badSignUp},
      {"a blank at the end", {true, "Alice2 ", "pw", version}, false, false, badSignUp},
      {"a byte beyond ASCII", {true, "Zo\xc3\xab", "pw", version}, false, false, badSignUp},
      // The game sends a '?' for each letter beyond ASCII: an ordinary name.
      {"a question mark", {true, "Zo?", "pw", version}, false, true, welcome},
      {"a password too long",
       {true, "Carol", std::string(129, 'p'), version},
       false,
       false,
       badSignUp},
      // A server too busy to hash says nothing of the name.
      {"no room left to check it", {true, "Dave", "pw", version}, true, false, badPassword},
      // The name is free; the player must not be told it is taken.
      {"a disk that fails", {true, "Bob", "pw", version}, false, true, badPassword, true},
      {"a taken name on a disk that fails",
       {true, "alice", "pw", version},
       false,
       true,
       badSignUp,
       true},
      {"the right password", {false, "alice", "secret", version}, false, true, welcome},
      {"a wrong password", {false, "Alice", "guess", version}, false, true, badPassword},
      {"an unknown name", {false, "Zed", "secret", version}, false, true, badPassword},
      {"a name no account may have",
       {false, "a<eof>b", "secret", version},
       false,
       false,
       badPassword},
      {"a name with a blank end", {false, "Alice ", "secret", version}, false, false, badPassword},
      // Computer seats never sign in: their prefix is for sign-up to refuse.
      {"a computer seat's name", {false, "CPU-L4-1", "secret", version}, false, true, badPassword},
      {"a password too long to check",
       {false, "Alice", std::string(129, 'p'), version},
       false,
       false,
       badPassword},
      {"another version",
       {false, "Alice", "secret", "0.5"},
       false,
       false,
       "connectionError/Error version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    w.accounts.Add("Alice", "secret");
    w.accounts.queueFull = c.queueFull;
    w.accounts.diskFails = c.diskFails;
    const ConnectionId id = w.Connect("10.0.0.1");
    w.Say(id, Protocol::WriteSignIn(c.message));
    EXPECT_EQ(w.out.Held(id), c.asksAccounts);
    std::vector<std::string> got = w.out.Take(id);
    if (c.asksAccounts) {
      EXPECT_TRUE(got.empty()) << "answered before the accounts did";
      w.accounts.Answer();
      got = w.out.Take(id);
    }
    EXPECT_EQ(got, std::vector<std::string>{c.reply});
    EXPECT_FALSE(w.out.Held(id));
    const bool in = c.reply == welcome;
    EXPECT_EQ(w.metrics.signedInUsers.load(), in ? 1 : 0);
    EXPECT_EQ(w.metrics.signInsAccepted.load(), in ? 1u : 0u);
    EXPECT_EQ(w.metrics.signInsRefused.load(), in ? 0u : 1u);
  }
}

TEST(ServerLogic, AUserIsSignedInOnOneConnectionAtATime) {
  World w;
  w.accounts.Add("Alice", "secret");
  const std::string enter =
      Protocol::WriteSignIn({false, "Alice", "secret", std::string(Protocol::kVersion)});
  const ConnectionId first = w.Connect("10.0.0.1");
  w.Say(first, enter);
  w.accounts.Answer();
  ASSERT_EQ(w.out.Take(first).size(), 1u);
  const ConnectionId second = w.Connect("10.0.0.2");
  w.Say(second, enter);
  w.accounts.Answer();
  EXPECT_EQ(w.out.Take(second), std::vector<std::string>{"connectionError/User already in"});
  // Once the first connection is gone, the name is free again.
  w.logic.lobby.OnDisconnected(first);
  EXPECT_EQ(w.metrics.signedInUsers.load(), 0);
  w.Say(second, enter);
  w.accounts.Answer();
  EXPECT_EQ(w.out.Take(second), std::vector<std::string>{"connect/0/0/1500/0/0/0/0/0"});
  // A UDP "connect" counts only from the address of the user's connection.
  w.Datagram(Endpoint(asio::ip::make_address("10.0.0.1"), 40000), "connect/Alice");
  EXPECT_EQ(w.Rejected(Reject::UdpUnknownUser), 1u);
  w.Datagram(Endpoint(asio::ip::make_address("10.0.0.2"), 40000), "connect/alice");
  EXPECT_EQ(w.out.Take(second), std::vector<std::string>{"UDPConnected"});
}

std::string SignInText(const std::string& name, const std::string& password) {
  return Protocol::WriteSignIn({false, name, password, std::string(Protocol::kVersion)});
}

TEST(ServerLogic, GuessesLockTheirOwnAddressAndOnlySlowTheOwnerDown) {
  World w;
  w.accounts.Add("Alice", "secret");
  const ConnectionId guesser = w.Connect("10.0.0.1");
  const std::string refused = "connectionError/Error Username Password";
  for (int i = 0; i < 5; ++i) {
    w.Say(guesser, SignInText("Alice", "guess"));
    // From the third failure on, each check waits longer first.
    w.clock.Advance(10s);
    w.accounts.Answer();
    EXPECT_EQ(w.out.Take(guesser), std::vector<std::string>{refused}) << i;
  }
  EXPECT_EQ(w.accounts.asked, 5);
  // The sixth guess from there is refused without a check, in any letter case.
  w.Say(guesser, SignInText("aLiCe", "secret"));
  EXPECT_EQ(w.accounts.asked, 5);
  EXPECT_FALSE(w.out.Held(guesser));
  EXPECT_EQ(w.out.Take(guesser), std::vector<std::string>{refused});
  EXPECT_EQ(w.Rejected(Reject::Throttled), 1u);
  // The owner, from an address that has not failed, waits and gets in.
  const ConnectionId owner = w.Connect("10.0.0.2");
  w.Say(owner, SignInText("Alice", "secret"));
  EXPECT_TRUE(w.out.Held(owner));
  EXPECT_EQ(w.accounts.asked, 5) << "the check waits its delay";
  w.clock.Advance(1s);
  EXPECT_EQ(w.accounts.asked, 6);
  w.accounts.Answer();
  EXPECT_EQ(w.out.Take(owner), std::vector<std::string>{"connect/0/0/1500/0/0/0/0/0"});
  EXPECT_FALSE(w.out.Held(owner));
  // A connection that leaves while its check waits is not checked.
  w.logic.lobby.OnDisconnected(owner);
  for (int i = 0; i < 3; ++i) {
    const ConnectionId other = w.Connect("10.0.1." + std::to_string(i));
    w.Say(other, SignInText("Alice", "guess"));
    w.accounts.Answer();
  }
  const ConnectionId leaver = w.Connect("10.0.0.3");
  const int asked = w.accounts.asked;
  w.Say(leaver, SignInText("Alice", "secret"));
  w.logic.lobby.OnDisconnected(leaver);
  w.clock.Advance(10s);
  EXPECT_EQ(w.accounts.asked, asked);
}

TEST(ServerLogic, SignInsSentAtOnceAreCheckedAFewAtATime) {
  // Sixty wrong passwords and the right one last, before any check answers.
  for (bool oneAddress : {true, false}) {
    SCOPED_TRACE(oneAddress ? "from one address" : "from sixty-one addresses");
    World w;
    w.accounts.Add("Alice", "secret");
    std::vector<ConnectionId> ids;
    for (int i = 0; i < 61; ++i) {
      ids.push_back(w.Connect(oneAddress ? "10.0.0.1" : "10.0.1." + std::to_string(i)));
      w.Say(ids.back(), SignInText("Alice", i == 60 ? "secret" : "guess"));
    }
    EXPECT_EQ(w.accounts.asked, 2);
    EXPECT_EQ(w.Rejected(Reject::Throttled), 59u);
    w.clock.Advance(10s);
    w.accounts.Answer();
    EXPECT_EQ(w.metrics.signInsAccepted.load(), 0u);
    EXPECT_EQ(w.metrics.signInsRefused.load(), 61u);
    EXPECT_EQ(w.out.Take(ids.back()),
              std::vector<std::string>{"connectionError/Error Username Password"});
  }
}

TEST(ServerLogic, ALockedAddressStillLetsInWhoSignedInThereBefore) {
  World w;
  w.accounts.Add("Bob", "pw");
  const ConnectionId bob = w.Connect("10.0.0.9");
  w.Say(bob, SignInText("Bob", "pw"));
  w.accounts.Answer();
  ASSERT_EQ(w.out.Take(bob).size(), 1u);
  w.logic.lobby.OnDisconnected(bob);
  const ConnectionId eve = w.Connect("10.0.0.9");
  w.Say(eve, Protocol::WriteSignIn({true, "Eve", "pw", std::string(Protocol::kVersion)}));
  w.accounts.Answer();
  ASSERT_EQ(w.out.Take(eve).size(), 1u);
  w.logic.lobby.OnDisconnected(eve);
  // A neighbour behind the same address guesses twenty names.
  const ConnectionId guesser = w.Connect("10.0.0.9");
  for (int i = 0; i < 20; ++i) {
    w.Say(guesser, SignInText("N" + std::to_string(i), "guess"));
    w.accounts.Answer();
  }
  EXPECT_EQ(w.Rejected(Reject::Throttled), 0u);
  w.Say(guesser, SignInText("Carol", "pw"));
  EXPECT_EQ(w.Rejected(Reject::Throttled), 1u);
  // Those who signed in there, or made their account there, still get in.
  for (const char* name : {"bob", "Eve"}) {
    const ConnectionId again = w.Connect("10.0.0.9");
    w.Say(again, SignInText(name, "pw"));
    w.accounts.Answer();
    EXPECT_EQ(w.out.Take(again), std::vector<std::string>{"connect/0/0/1500/0/0/0/0/0"}) << name;
  }
}

TEST(ServerLogic, ANameIsOneUserInAnyLetterCase) {
  World w;
  w.accounts.Add("Dave", "secret");
  const ConnectionId id = w.Connect("10.0.0.1");
  w.Say(id, SignInText("dave", "secret"));
  w.accounts.Answer();
  EXPECT_EQ(w.out.Take(id), std::vector<std::string>{"connect/0/0/1500/0/0/0/0/0"});
  // The game names the user as typed at sign-in.
  w.Datagram(Endpoint(asio::ip::make_address("10.0.0.1"), 40000), "connect/dAVE");
  EXPECT_EQ(w.out.Take(id), std::vector<std::string>{"UDPConnected"});
  w.Say(id, "createRoom/dave");
  EXPECT_EQ(w.out.Take(id), std::vector<std::string>{"createRoom/1"});
  w.Say(id, "modifyRoom/1/2/0/dave////");
  EXPECT_EQ(w.out.Take(id), std::vector<std::string>{"modifyRoom/1"});
  w.Say(id, "matchmaking/1/1500");
  EXPECT_EQ(w.out.Take(id), std::vector<std::string>{"matchMaking/1"});
  w.Say(id, "createRoom/Davey");
  EXPECT_TRUE(w.out.Take(id).empty());
  EXPECT_EQ(w.Rejected(Reject::ForeignUser), 1u);
  // A second account in another case is refused at sign-up.
  const ConnectionId other = w.Connect("10.0.0.2");
  w.Say(other, Protocol::WriteSignIn({true, "DAVE", "pw", std::string(Protocol::kVersion)}));
  w.accounts.Answer();
  EXPECT_EQ(w.out.Take(other), std::vector<std::string>{"connectionError/Error Username Signin"});
}

TEST(ServerLogic, ARoomFilledToFourStartsAMatchForEachOfThem) {
  World w;
  std::vector<Seat> people;
  for (int i = 0; i < 4; ++i) people.push_back(w.Enter("P" + std::to_string(i)));
  for (int i = 0; i < 4; ++i) {
    const Seat& s = people[i];
    w.Say(s.id, Protocol::WriteCreateRoom({s.name}));
    const std::string room = std::to_string(i + 1);
    EXPECT_EQ(w.out.Take(s.id), std::vector<std::string>{"createRoom/" + room});
    EXPECT_EQ(w.out.Trophies(s.id), 1500);  // the stream waits for these digits
    w.Say(s.id, "modifyRoom/" + room + "/2/0/" + s.name + "////");
    EXPECT_EQ(w.out.Take(s.id), std::vector<std::string>{"modifyRoom/" + room});
    w.Say(s.id, "matchmaking/" + room + "/1500");
    // Each one waiting hears how many wait, until the fourth opens the match.
    for (int j = 0; j < i && i < 3; ++j)
      EXPECT_EQ(w.out.Take(people[j].id),
                std::vector<std::string>{"matchMaking/" + std::to_string(i + 1)});
    if (i < 3) {
      EXPECT_EQ(w.out.Take(s.id), std::vector<std::string>{"matchMaking/" + std::to_string(i + 1)});
    }
  }
  std::optional<int32_t> match;
  for (const Seat& s : people) {
    const std::vector<std::string> got = w.out.Take(s.id);
    ASSERT_EQ(got.size(), 2u) << s.name;
    EXPECT_EQ(got[1], "matchMaking/4");
    std::optional<Protocol::GameInfo> info = GameInfoIn(got);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->match, match.value_or(info->match));
    match = info->match;
    EXPECT_EQ(info->timeControl, 2);
    std::multiset<std::string> names(info->users.begin(), info->users.end());
    EXPECT_EQ(names, (std::multiset<std::string>{"P0", "P1", "P2", "P3"}));
  }
  EXPECT_EQ(w.metrics.queued[4].load(), 0);
  EXPECT_EQ(w.metrics.runningMatches.load(), 1);
  // A room message for another room, or before any room, changes nothing.
  w.Say(people[0].id, "matchmaking/999/1500");
  EXPECT_EQ(w.Rejected(Reject::NoRoom), 1u);
}

TEST(ServerLogic, AUserQueuesOnceAndNotWhileSeatedInARunningMatch) {
  World w;
  const Seat a = w.Enter("A");
  w.Queue(a, 1, false);
  EXPECT_EQ(w.out.Take(a.id), std::vector<std::string>{"matchMaking/1"});
  // Asking again is answered, and moves to another queue when the room changed.
  w.Say(a.id, "matchmaking/0/1500");
  EXPECT_EQ(w.out.Take(a.id), std::vector<std::string>{"matchMaking/1"});
  EXPECT_EQ(w.metrics.queued[2].load(), 1);
  w.Say(a.id, "modifyRoom/0/3/1/A////");
  w.Say(a.id, "matchmaking/0/1500");
  EXPECT_EQ(w.out.Take(a.id), (std::vector<std::string>{"modifyRoom/1", "matchMaking/1"}));
  EXPECT_EQ(w.metrics.queued[2].load(), 0);
  EXPECT_EQ(w.metrics.queued[7].load(), 1);

  // Seated players who ask again wait for nothing: no second match starts.
  std::optional<Table> t = SeatFour(w, "S", 0);
  ASSERT_TRUE(t);
  for (const Seat& s : t->seats) w.Say(s.id, "matchmaking/0/1500");
  for (const Seat& s : t->seats) EXPECT_TRUE(w.out.Take(s.id).empty()) << s.name;
  EXPECT_EQ(w.Rejected(Reject::InMatch), 4u);
  EXPECT_EQ(w.metrics.queued[0].load(), 0);
  EXPECT_EQ(w.metrics.runningMatches.load(), 1);
  // A room opens all the same, for after the match.
  const Seat& first = t->seats[0];
  w.Say(first.id, "createRoom/" + first.name);
  ASSERT_EQ(w.out.Take(first.id).size(), 1u);
  w.Say(first.id, "matchmaking/0/1500");
  EXPECT_TRUE(w.out.Take(first.id).empty());
  // Once the match is over (White's flag), the same request queues.
  w.clock.Advance(2min);
  ASSERT_EQ(w.metrics.runningMatches.load(), 0);
  w.Say(first.id, "matchmaking/0/1500");
  EXPECT_EQ(w.out.Take(first.id), std::vector<std::string>{"matchMaking/1"});
}

TEST(ServerLogic, AUsersEndpointIsConfirmedOnceASignInAndMovesOnlyWithTheNext) {
  World w;
  std::optional<Table> t = SeatFour(w, "U");
  ASSERT_TRUE(t);
  Seat& owner = t->seats[0];
  const asio::ip::address home = owner.endpoint.address();
  const Endpoint router(home, 40001);  // another game behind the same address
  auto move = [&] {
    w.Datagram(t->Mover().endpoint,
               t->Game(t->match.Cronologia() + Bot::LegalEntries(t->match)[0]));
    std::set<Endpoint> to;
    for (const auto& [at, state] : w.out.TakeDatagrams()) {
      to.insert(at);
      std::optional<Protocol::GameState> s = Protocol::ParseGameState(state);
      if (s && s->history.size() > t->match.Cronologia().size()) {
        EXPECT_TRUE(t->match.PlayEntry(s->history.substr(t->match.Cronologia().size())));
      }
    }
    return to;
  };
  auto seatsNow = [&] {
    std::set<Endpoint> all;
    for (const Seat& s : t->seats) all.insert(s.endpoint);
    return all;
  };

  // Its sign-in refused, the other game claims the link: ignored, and counted.
  const ConnectionId intruder = w.Connect(home.to_string());
  w.Say(intruder, SignInText(owner.name, "wrong"));
  w.accounts.Answer();
  w.Datagram(router, Protocol::WriteUdpConnect({owner.name}));
  EXPECT_EQ(w.Rejected(Reject::UdpForeignPort), 1u);
  EXPECT_TRUE(w.out.Take(owner.id).empty());
  EXPECT_EQ(move(), seatsNow());
  // The confirmed endpoint's own "connect" is answered again.
  w.Datagram(owner.endpoint, Protocol::WriteUdpConnect({owner.name}));
  EXPECT_EQ(w.out.Take(owner.id), std::vector<std::string>{"UDPConnected"});

  // The owner's NAT moved its port: a new sign-in lets the new one in.
  const Endpoint moved(home, 40002);
  w.Datagram(moved, Protocol::WriteUdpConnect({owner.name}));
  EXPECT_EQ(w.Rejected(Reject::UdpForeignPort), 2u);
  w.logic.lobby.OnDisconnected(owner.id);
  owner.id = w.Connect(home.to_string());
  w.Say(owner.id, SignInText(owner.name, "pw"));
  w.accounts.Answer();
  ASSERT_EQ(w.out.Take(owner.id).size(), 1u);
  w.Datagram(moved, Protocol::WriteUdpConnect({owner.name}));
  EXPECT_EQ(w.out.Take(owner.id), std::vector<std::string>{"UDPConnected"});
  owner.endpoint = moved;
  EXPECT_EQ(move(), seatsNow());
  w.Datagram(router, Protocol::WriteUdpConnect({owner.name}));
  EXPECT_EQ(w.Rejected(Reject::UdpForeignPort), 3u);

  // So does a sign-in again on the same connection.
  const Endpoint third(home, 40003);
  w.Say(owner.id, SignInText(owner.name, "pw"));
  w.accounts.Answer();
  ASSERT_EQ(w.out.Take(owner.id).size(), 1u);
  w.Datagram(third, Protocol::WriteUdpConnect({owner.name}));
  EXPECT_EQ(w.out.Take(owner.id), std::vector<std::string>{"UDPConnected"});
  owner.endpoint = third;
  EXPECT_EQ(move(), seatsNow());
  EXPECT_EQ(w.Rejected(Reject::UdpForeignPort), 3u);
}

TEST(ServerLogic, RankedQueuesMatchFourWhoseSpreadTheyAccept) {
  // The window starts at 100 and widens by 10 a second up to 1000.
  struct Case {
    double spread;
    std::chrono::seconds notBy;  // still waiting then
    std::optional<std::chrono::seconds> by;
  };
  const Case cases[] = {
      {60, 0s, 0s},
      {300, 15s, 25s},
      {2000, 300s, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("spread " + std::to_string(c.spread));
    World w;
    w.logic.matchmaker.Start();
    std::vector<Seat> people;
    for (int i = 0; i < 4; ++i) {
      const std::string name = "R" + std::to_string(i);
      w.accounts.Add(name, "pw", 1500 + c.spread * i / 3);
      people.push_back(w.Enter(name, false));
    }
    for (const Seat& s : people) w.Queue(s, 0, true);
    auto matched = [&] {
      bool all = true;
      for (const Seat& s : people) {
        const std::vector<std::string> got = w.out.Take(s.id);
        all = all && GameInfoIn(got).has_value();
      }
      return all;
    };
    if (c.notBy > 0s) {
      w.clock.Advance(c.notBy);
      EXPECT_FALSE(matched());
    }
    if (c.by) {
      w.clock.Advance(*c.by - c.notBy);
      EXPECT_TRUE(matched());
    }
  }
}

TEST(ServerLogic, ComputerSeatsFillAQueueAndPlayTheirTurns) {
  Server::Options o = LogicOptions();
  o.botWaitSeconds = 5;
  World w(o);
  w.logic.matchmaker.Start();
  const Seat solo = w.Enter("Solo");
  w.Queue(solo, 5, true);
  EXPECT_EQ(w.out.Take(solo.id), std::vector<std::string>{"matchMaking/1"});
  w.clock.Advance(4s);
  EXPECT_TRUE(w.out.Take(solo.id).empty());
  w.clock.Advance(1s);
  std::optional<Protocol::GameInfo> info = GameInfoIn(w.out.Take(solo.id));
  ASSERT_TRUE(info);
  int mine = -1;
  for (int s = 0; s < 4; ++s) {
    if (info->users[s] == "Solo")
      mine = s;
    else
      EXPECT_EQ(info->users[s].rfind("CPU-L4-", 0), 0u) << info->users[s];
  }
  ASSERT_GE(mine, 0);
  // The computer seats move when on turn; Solo plays the first legal move.
  Partita match(info->formazioneBianchi, info->formazioneNeri);
  for (int moves = 0; moves < 8; ++moves) {
    if (Protocol::SeatOfTurn(match.Turn()) == mine) {
      const std::string entry = Bot::LegalEntries(match).front();
      w.Datagram(solo.endpoint,
                 Protocol::WriteClientGame({info->match, match.Cronologia() + entry, "0"}));
    } else {
      ASSERT_EQ(w.thinker.Answer(), 1);
      w.clock.Advance(0ms);  // the delay before a computer seat's move
    }
    const auto sent = w.out.TakeDatagrams();
    ASSERT_EQ(sent.size(), 1u) << "only Solo hears the state";
    const std::optional<Protocol::GameState> state = Protocol::ParseGameState(sent[0].second);
    ASSERT_TRUE(state);
    ASSERT_EQ(state->history.size(), match.Cronologia().size() + 5);
    ASSERT_TRUE(match.PlayEntry(state->history.substr(match.Cronologia().size())));
  }
  // Computer seats make a ranked match unrated.
  w.clock.Advance(20min);
  ASSERT_EQ(w.accounts.stored.size(), 1u);
  EXPECT_FALSE(w.accounts.stored[0].rated);
}

TEST(ServerLogic, AMatchRelaysTheMoveOfTheSeatOnTurnAndRefusesTheRest) {
  // Corrected: refused, and the sender hears the match's state.
  enum class Expect { AllSeats, SenderOnly, Corrected, Refused };
  struct Case {
    const char* what;
    int movesFirst;  // legal moves played before the datagram
    // The datagram, from where; empty `from`: the mover's endpoint.
    std::function<std::pair<std::optional<Endpoint>, std::string>(const Table&)> datagram;
    Expect expect;
    Reject reason = Reject::kCount;
  };
  auto legal = [](const Table& t) { return t.match.Cronologia() + Bot::LegalEntries(t.match)[0]; };
  auto fromMover = [](std::string text) {
    return std::pair<std::optional<Endpoint>, std::string>{std::nullopt, std::move(text)};
  };
  const Case cases[] = {
      {"a legal move of the seat on turn", 0,
       [&](const Table& t) { return fromMover(t.Game(legal(t))); }, Expect::AllSeats},
      {"a legal move later in the match", 3,
       [&](const Table& t) { return fromMover(t.Game(legal(t))); }, Expect::AllSeats},
      {"a move from a seat not on turn", 0,
       [&](const Table& t) {
         const Seat& other = t.seats[Protocol::SeatOfTurn((t.match.Turn() + 1) % 4)];
         return std::pair<std::optional<Endpoint>, std::string>{other.endpoint, t.Game(legal(t))};
       },
       Expect::Corrected, Reject::WrongTurn},
      {"an illegal move", 0, [&](const Table& t) { return fromMover(t.Game("0000 ")); },
       Expect::Corrected, Reject::IllegalMove},
      {"an illegal move later in the match", 2,
       [&](const Table& t) { return fromMover(t.Game(t.match.Cronologia() + "0000 ")); },
       Expect::Corrected, Reject::IllegalMove},
      {"a pawn reaching the last rank without its piece", 0,
       [&](const Table& t) {
         // Whatever stands there, a pawn's entry onto the last rank names a piece.
         for (int x = 0; x < 8; ++x)
           if (IsPawn(t.match.At(rules::Sq(x, 6)).pezzo))
             return fromMover(t.Game(std::to_string(x) + "6" + std::to_string(x) + "7 "));
         return fromMover(t.Game("0000 "));
       },
       Expect::Corrected, Reject::IllegalMove},
      {"a repeat of the match's history", 1,
       [&](const Table& t) { return fromMover(t.Game(t.match.Cronologia())); }, Expect::SenderOnly},
      {"a history behind the match's", 2,
       [&](const Table& t) { return fromMover(t.Game(t.match.Cronologia().substr(0, 5))); },
       Expect::Corrected, Reject::StaleHistory},
      {"a history that forks from the match's", 1,
       [&](const Table& t) { return fromMover(t.Game("9999 " + Bot::LegalEntries(t.match)[0])); },
       Expect::Corrected, Reject::ForkedHistory},
      {"two moves at once", 0,
       [&](const Table& t) {
         Partita after = t.match;
         (void)after.PlayEntry(Bot::LegalEntries(after)[0]);
         return fromMover(t.Game(after.Cronologia() + Bot::LegalEntries(after)[0]));
       },
       Expect::Corrected, Reject::SkippedMoves},
      {"an endpoint holding no seat", 0,
       [&](const Table& t) {
         return std::pair<std::optional<Endpoint>, std::string>{
             Endpoint(asio::ip::make_address("10.9.9.9"), 1), t.Game(legal(t))};
       },
       Expect::Refused, Reject::NotSeated},
      {"a match that does not exist", 0,
       [&](const Table& t) {
         return fromMover(Protocol::WriteClientGame({t.info.match + 1, legal(t), "0"}));
       },
       Expect::Refused, Reject::UnknownMatch},
      {"a datagram of no known kind", 0, [&](const Table&) { return fromMover("move/1/2"); },
       Expect::Refused, Reject::DatagramMalformed},
      {"a datagram too long", 0,
       [&](const Table& t) { return fromMover(t.Game(std::string(40000, '1'))); }, Expect::Refused,
       Reject::DatagramOversize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    std::optional<Table> t = SeatFour(w, "M");
    ASSERT_TRUE(t);
    for (int i = 0; i < c.movesFirst; ++i) {
      const std::string entry = Bot::LegalEntries(t->match)[0];
      w.Datagram(t->Mover().endpoint, t->Game(t->match.Cronologia() + entry));
      ASSERT_EQ(w.out.TakeDatagrams().size(), 4u);
      ASSERT_TRUE(t->match.PlayEntry(entry));
    }
    const auto [from, text] = c.datagram(*t);
    const Endpoint sender = from.value_or(t->Mover().endpoint);
    const std::string before = t->match.Cronologia();
    const uint64_t relayed = w.metrics.movesRelayed.load();
    w.Datagram(sender, text);
    const auto sent = w.out.TakeDatagrams();
    switch (c.expect) {
      case Expect::AllSeats: {
        ASSERT_EQ(sent.size(), 4u);
        std::set<Endpoint> to;
        for (const auto& [at, state] : sent) {
          to.insert(at);
          ASSERT_TRUE(Protocol::ParseGameState(state));
          EXPECT_EQ(Protocol::ParseGameState(state)->history,
                    std::get<Protocol::ClientGame>(*Protocol::ParseClientDatagram(text)).history);
        }
        EXPECT_EQ(to.size(), 4u) << "each seat once";
        EXPECT_EQ(w.metrics.movesRelayed.load(), relayed + 1);
        break;
      }
      case Expect::SenderOnly:
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, sender);
        EXPECT_EQ(Protocol::ParseGameState(sent[0].second)->history, before);
        EXPECT_EQ(w.metrics.duplicates.load(), 1u);
        break;
      case Expect::Corrected:
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, sender);
        EXPECT_EQ(Protocol::ParseGameState(sent[0].second)->history, before);
        EXPECT_EQ(w.Rejected(c.reason), 1u);
        EXPECT_EQ(w.metrics.movesRelayed.load(), relayed);
        break;
      case Expect::Refused:
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(w.Rejected(c.reason), 1u);
        EXPECT_EQ(w.metrics.movesRelayed.load(), relayed);
        break;
    }
  }
}

TEST(ServerLogic, RefusedHistoriesAreAnsweredAFewTimesASecondAtMost) {
  World w;
  std::optional<Table> t = SeatFour(w, "C");
  ASSERT_TRUE(t);
  for (int i = 0; i < 10; ++i) w.Datagram(t->Mover().endpoint, t->Game("0000 "));
  EXPECT_EQ(w.out.TakeDatagrams().size(), 3u);
  EXPECT_EQ(w.Rejected(Reject::IllegalMove), 10u);
  EXPECT_EQ(w.metrics.statesCorrected.load(), 3u);
  w.clock.Advance(1s);
  w.Datagram(t->Mover().endpoint, t->Game("0000 "));
  EXPECT_EQ(w.out.TakeDatagrams().size(), 1u);
}

TEST(ServerLogic, AStateGoesAgainToEachSeatUntilItShowsItHasIt) {
  Server::Options o = LogicOptions();
  o.startingTimeMs = 600000;
  World w(o);
  std::optional<Table> t = SeatFour(w, "R");
  ASSERT_TRUE(t);
  const auto play = [&](const Endpoint& from) {
    const std::string entry = Bot::LegalEntries(t->match)[0];
    w.Datagram(from, t->Game(t->match.Cronologia() + entry));
    ASSERT_EQ(w.out.TakeDatagrams().size(), 4u);
    ASSERT_TRUE(t->match.PlayEntry(entry));
  };
  // How many states went to each endpoint since the last look; each is the match's.
  const auto resent = [&] {
    std::map<Endpoint, int> to;
    for (const auto& [at, state] : w.out.TakeDatagrams()) {
      EXPECT_EQ(Protocol::ParseGameState(state)->history, t->match.Cronologia());
      ++to[at];
    }
    return to;
  };
  const Endpoint first = t->Mover().endpoint;
  play(first);  // every copy of the state is lost
  const Endpoint next = t->Mover().endpoint;
  std::vector<Endpoint> others;
  for (const Seat& s : t->seats)
    if (s.endpoint != first && s.endpoint != next) others.push_back(s.endpoint);
  ASSERT_EQ(others.size(), 2u);

  w.clock.Advance(999ms);
  EXPECT_TRUE(resent().empty());
  w.clock.Advance(1ms);
  EXPECT_EQ(resent(), (std::map<Endpoint, int>{{next, 1}, {others[0], 1}, {others[1], 1}}));
  w.clock.Advance(5s);
  // The others a few times; the next mover, whom the match waits on, every second.
  EXPECT_EQ(resent(), (std::map<Endpoint, int>{{next, 5}, {others[0], 2}, {others[1], 2}}));
  EXPECT_EQ(w.metrics.statesResent.load(), 12u);

  // Its move shows it had the state: that state goes no more, the new one
  // goes to the seats that have not shown they have it.
  play(next);
  const Endpoint third = t->Mover().endpoint;
  w.clock.Advance(1s);
  std::map<Endpoint, int> after = resent();
  EXPECT_EQ(after.count(next), 0u);
  EXPECT_EQ(after[third], 1);
  // A seat repeating the match's history shows it has it too.
  w.Datagram(third, t->Game(t->match.Cronologia()));
  EXPECT_EQ(resent(), (std::map<Endpoint, int>{{third, 1}}));
  w.clock.Advance(3s);
  after = resent();
  EXPECT_EQ(after.count(third), 0u);
  EXPECT_EQ(after.count(next), 0u);

  // A next mover who left has no game to hear it: its port may be another's.
  play(third);
  const Seat& gone = t->seats[Protocol::SeatOfTurn(t->match.Turn())];
  w.logic.lobby.OnDisconnected(gone.id);
  w.out.Take(gone.id);
  w.clock.Advance(5s);
  EXPECT_EQ(resent().count(gone.endpoint), 0u);
}

TEST(ServerLogic, AFinishedMatchsStateGoesNoMoreToSeatsInANewMatch) {
  Server::Options o = LogicOptions();
  o.startingTimeMs = 1000;
  o.lagAllowanceMs = 300;
  World w(o);
  std::optional<Table> t = SeatFour(w, "N");
  ASSERT_TRUE(t);
  w.clock.Advance(100ms);
  w.Datagram(t->Mover().endpoint, t->Game(Bot::LegalEntries(t->match)[0]));
  ASSERT_EQ(w.out.TakeDatagrams().size(), 4u);
  w.clock.Advance(1500ms);  // resent once, then Black's flag falls
  ASSERT_EQ(w.accounts.stored.size(), 1u);
  w.out.TakeDatagrams();
  // The four start again at once; a state names no match, so the old one's
  // would be taken as the new one's.
  for (const Seat& s : t->seats) w.Queue(s, 5, false);
  for (const Seat& s : t->seats) ASSERT_TRUE(GameInfoIn(w.out.Take(s.id)));
  w.clock.Advance(5s);
  EXPECT_TRUE(w.out.TakeDatagrams().empty());
}

TEST(ServerLogic, TheMoverIsChargedFromWhenThePositionWentOutUntilItsMoveArrived) {
  Server::Options o = LogicOptions();
  o.startingTimeMs = 60000;
  o.lagAllowanceMs = 0;
  World w(o);
  std::optional<Table> t = SeatFour(w, "T", 5);
  ASSERT_TRUE(t);
  const int32_t bonus = Protocol::TimeControlOf(5)->incrementMs;
  const auto playArrived = [&](Server::SteadyClock::time_point arrived) {
    w.out.TakeDatagrams();  // states resent meanwhile
    const std::string entry = Bot::LegalEntries(t->match)[0];
    w.logic.relay.OnDatagram(t->Game(t->match.Cronologia() + entry), t->Mover().endpoint, arrived);
    const auto sent = w.out.TakeDatagrams();
    EXPECT_EQ(sent.size(), 4u);
    EXPECT_TRUE(t->match.PlayEntry(entry));
    Result<ClockRecord> record =
        ClockRecord::Parse(sent.empty() ? "" : Protocol::ParseGameState(sent[0].second)->clocks);
    return record ? std::optional<ClockRecord>(*record) : std::nullopt;
  };
  // White's move arrived 1.5 s into the match; the server, stalled, handles it at 2 s.
  w.clock.Advance(2s);
  std::optional<ClockRecord> record = playArrived(w.clock.Now() - 500ms);
  ASSERT_TRUE(record && record->Size() == 1);
  EXPECT_EQ((*record)[0], 60000 - 1500 + bonus);
  // Black could see the position from 2 s on, when it went out; it moves a second later.
  w.clock.Advance(1s);
  record = playArrived(w.clock.Now());
  ASSERT_TRUE(record && record->Size() == 2);
  EXPECT_EQ((*record)[1], 60000 - 1000 + bonus);
}

TEST(ServerLogic, TheFlagFallsWhenTheSideToMoveRunsOut) {
  // One second on each clock, 300 ms allowed for the network.
  struct Case {
    const char* what;
    std::optional<std::chrono::milliseconds> whiteMovesAt;
    std::chrono::milliseconds standsUntil, fallsBy;
    const char* result;
  };
  const Case cases[] = {
      {"White never moves", std::nullopt, 1299ms, 1300ms, "black"},
      {"White moves, Black never does", 400ms, 1699ms, 1700ms, "white"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Server::Options o = LogicOptions();
    o.startingTimeMs = 1000;
    o.lagAllowanceMs = 300;
    World w(o);
    std::optional<Table> t = SeatFour(w, "F");
    ASSERT_TRUE(t);
    if (c.whiteMovesAt) {
      w.clock.Advance(*c.whiteMovesAt);
      w.Datagram(t->Mover().endpoint,
                 t->Game(t->match.Cronologia() + Bot::LegalEntries(t->match)[0]));
      ASSERT_EQ(w.out.TakeDatagrams().size(), 4u);
    }
    w.clock.Advance(c.standsUntil - c.whiteMovesAt.value_or(0ms));
    EXPECT_TRUE(w.accounts.stored.empty());
    w.clock.Advance(c.fallsBy - c.standsUntil);
    ASSERT_EQ(w.accounts.stored.size(), 1u);
    EXPECT_EQ(w.accounts.stored[0].reason, "flag");
    EXPECT_EQ(w.accounts.stored[0].result, c.result);
    EXPECT_EQ(w.metrics.runningMatches.load(), 0);
  }
}

TEST(ServerLogic, AMoveThatArrivesAfterTheClockRanOutLosesOnTime) {
  Server::Options o = LogicOptions();
  o.startingTimeMs = 1000;
  o.lagAllowanceMs = 300;
  World w(o);
  std::optional<Table> t = SeatFour(w, "L");
  ASSERT_TRUE(t);
  // The move's own arrival time counts, whatever the timer has done.
  w.logic.relay.OnDatagram(t->Game(Bot::LegalEntries(t->match)[0]), t->Mover().endpoint,
                           w.clock.Now() + 1300ms);
  EXPECT_TRUE(w.out.TakeDatagrams().empty());
  EXPECT_EQ(w.Rejected(Reject::FlagFallen), 1u);
  ASSERT_EQ(w.accounts.stored.size(), 1u);
  EXPECT_EQ(w.accounts.stored[0].reason, "flag");
}

TEST(ServerLogic, AFinishedMatchIsStoredWithItsSeatsAndRatings) {
  for (bool ranked : {false, true}) {
    SCOPED_TRACE(ranked ? "ranked" : "unranked");
    Server::Options o = LogicOptions();
    o.startingTimeMs = 1000;
    World w(o);
    std::optional<Table> t = SeatFour(w, "S", 3, ranked);
    ASSERT_TRUE(t);
    const std::string entry = Bot::LegalEntries(t->match)[0];
    w.Datagram(t->Mover().endpoint, t->Game(entry));
    ASSERT_EQ(w.out.TakeDatagrams().size(), 4u);
    w.clock.Advance(10s);  // Black's flag
    ASSERT_EQ(w.accounts.stored.size(), 1u);
    w.out.TakeDatagrams();  // the state resent meanwhile
    const Server::MatchRecord& r = w.accounts.stored[0];
    EXPECT_EQ(r.rated, ranked);
    EXPECT_EQ(r.timeControl, 3);
    EXPECT_EQ(r.result, "white");
    EXPECT_EQ(r.history, entry);
    EXPECT_EQ(r.formationWhite, t->info.formazioneBianchi);
    EXPECT_EQ(r.formationBlack, t->info.formazioneNeri);
    EXPECT_LT(r.startedAtMs, r.endedAtMs);
    ASSERT_EQ(r.seats.size(), 4u);
    for (int s = 0; s < 4; ++s) {
      EXPECT_EQ(r.seats[s].seat, s);
      EXPECT_EQ(r.seats[s].name, t->info.users[s]);
      EXPECT_TRUE(r.seats[s].accountId.has_value());
      const bool white = s < 2;
      const int moved = r.seats[s].ratingAfter > r.seats[s].ratingBefore   ? 1
                        : r.seats[s].ratingAfter < r.seats[s].ratingBefore ? -1
                                                                           : 0;
      EXPECT_EQ(moved, !ranked ? 0 : white ? 1 : -1) << "seat " << s;
    }
    // Repeats of the last move still get the final state a while, then the match is gone.
    w.Datagram(t->seats[2].endpoint, t->Game(entry));
    EXPECT_EQ(w.out.TakeDatagrams().size(), 1u);
    w.clock.Advance(60s);
    w.Datagram(t->seats[2].endpoint, t->Game(entry));
    EXPECT_TRUE(w.out.TakeDatagrams().empty());
    EXPECT_EQ(w.Rejected(Reject::UnknownMatch), 1u);
  }
}

TEST(ServerLogic, RatingsMoveOnlyOnceTheMatchIsStored) {
  for (bool diskFails : {false, true}) {
    SCOPED_TRACE(diskFails ? "the store fails" : "the store confirms");
    Server::Options o = LogicOptions();
    o.startingTimeMs = 1000;
    World w(o);
    std::optional<Table> t = SeatFour(w, "R", 3, true);
    ASSERT_TRUE(t);
    w.accounts.diskFails = diskFails;
    w.Datagram(t->Mover().endpoint, t->Game(Bot::LegalEntries(t->match)[0]));
    w.clock.Advance(10s);  // Black's flag
    ASSERT_EQ(w.accounts.stored.size(), 1u);
    w.out.TakeDatagrams();  // the state resent meanwhile
    const Server::MatchRecord record = w.accounts.stored[0];
    auto rating = [&](int seat) {
      return w.logic.users.Find(Protocol::NameKey(t->seats[seat].name))->rating.rating;
    };
    for (int s = 0; s < 4; ++s) EXPECT_EQ(rating(s), 1500) << "seat " << s << " before the store";
    w.accounts.Answer();
    for (int s = 0; s < 4; ++s) {
      EXPECT_NE(record.seats[s].ratingAfter, 1500);
      EXPECT_EQ(rating(s), diskFails ? 1500 : record.seats[s].ratingAfter) << "seat " << s;
    }
  }
}

TEST(ServerLogic, AReaderClosedWhileItsQueueIsToldLeavesTheOthersTheRightCount) {
  // Telling a queue its count can close a connection that does not read,
  // which takes its user out of that very queue.
  World w;
  const Seat a = w.Enter("A"), b = w.Enter("B"), c = w.Enter("C");
  w.Queue(a, 1, false);
  w.Queue(b, 1, false);
  w.out.Take(a.id);
  w.out.Take(b.id);
  w.out.onSend = [&](ConnectionId to) {
    if (to != a.id) return;
    w.out.onSend = nullptr;
    w.logic.lobby.OnDisconnected(a.id);
  };
  w.Queue(c, 1, false);
  EXPECT_EQ(w.metrics.queued[2].load(), 2);
  for (const Seat* s : {&b, &c}) {
    const std::vector<std::string> got = w.out.Take(s->id);
    ASSERT_FALSE(got.empty()) << s->name;
    EXPECT_EQ(got.back(), "matchMaking/2") << s->name;
  }
}

TEST(ServerLogic, TheSameSeedGivesTheSameMatchesWhateverTheComputerSeatsDo) {
  // Two servers with one seed: in one the computer seats of a first match
  // think and move, in the other they never get to. The next match is set
  // up alike in both, and the computer seats drew the same seeds.
  auto run = [](bool botsMove) {
    Server::Options o = LogicOptions();
    o.seed = 42;
    o.botWaitSeconds = 1;
    World w(o);
    w.logic.matchmaker.Start();
    const Seat solo = w.Enter("Solo");
    w.Queue(solo, 5, false);
    w.clock.Advance(1s);
    std::optional<Protocol::GameInfo> first = GameInfoIn(w.out.Take(solo.id));
    EXPECT_TRUE(first);
    if (botsMove) {
      Partita match(first->formazioneBianchi, first->formazioneNeri);
      for (int moves = 0; moves < 6; ++moves) {
        if (first->users[Protocol::SeatOfTurn(match.Turn())] == "Solo") {
          w.Datagram(solo.endpoint,
                     Protocol::WriteClientGame(
                         {first->match, match.Cronologia() + Bot::LegalEntries(match)[0], "0"}));
        } else {
          EXPECT_EQ(w.thinker.Answer(), 1);
          w.clock.Advance(0ms);
        }
        for (const auto& [to, state] : w.out.TakeDatagrams())
          EXPECT_TRUE(match.PlayEntry(
              Protocol::ParseGameState(state)->history.substr(match.Cronologia().size())));
      }
    }
    std::optional<Table> second = SeatFour(w, "N");
    EXPECT_TRUE(second);
    std::vector<std::string> out = {first->formazioneBianchi + " " + first->formazioneNeri};
    if (second) {
      const Protocol::GameInfo& i = second->info;
      out.push_back(i.formazioneBianchi + " " + i.formazioneNeri + " " + i.users[0] + " " +
                    i.users[1] + " " + i.users[2] + " " + i.users[3] + " skin " +
                    std::to_string(i.boardSkin));
    }
    return std::make_pair(out, w.thinker.seeds);
  };
  const auto [quiet, quietSeeds] = run(false);
  const auto [busy, busySeeds] = run(true);
  EXPECT_EQ(quiet, busy);
  ASSERT_GT(busySeeds.size(), quietSeeds.size());
  // The seeds drawn so far are the start of the same stream.
  EXPECT_EQ(std::vector<uint64_t>(busySeeds.begin(), busySeeds.begin() + quietSeeds.size()),
            quietSeeds);
}

}  // namespace

namespace {

// The seat announces the extension; the server's answer is taken.
void Negotiate(World& w, const Seat& seat) {
  w.Say(seat.id, Protocol::WriteExtension({}));
  EXPECT_EQ(w.out.Take(seat.id), std::vector<std::string>{"ext/1"}) << seat.name;
}

std::string Ended(const Table& t, const char* result, const char* reason, const char* army) {
  return "ended/" + std::to_string(t.info.match) + "/" + result + "/" + reason + "/" + army;
}

}  // namespace

TEST(ServerLogic, AnExtensionIsAnsweredOnlyToWhoAnnouncedItSignedIn) {
  World w;
  const ConnectionId stranger = w.Connect("10.0.0.99");
  w.Say(stranger, Protocol::WriteExtension({}));
  EXPECT_TRUE(w.out.Take(stranger).empty());
  EXPECT_EQ(w.Rejected(Reject::NotSignedIn), 1u);

  std::optional<Table> t = SeatFour(w, "N");
  ASSERT_TRUE(t);
  // Resign, a draw and abort from a seat that did not announce it change nothing.
  for (const std::string& m :
       {Protocol::WriteResign({t->info.match}),
        Protocol::WriteDrawRequest({t->info.match, Protocol::DrawStep::Offer}),
        Protocol::WriteAbort({t->info.match})})
    w.Say(t->seats[0].id, m);
  EXPECT_EQ(w.Rejected(Reject::NoExtension), 3u);
  EXPECT_TRUE(w.accounts.stored.empty());
  for (const Seat& s : t->seats) EXPECT_TRUE(w.out.Take(s.id).empty()) << s.name;

  // A new sign-in on the connection speaks the original protocol again.
  Negotiate(w, t->seats[1]);
  w.Say(t->seats[1].id, Protocol::WriteSignIn({false, t->seats[1].name, "pw", "0.6"}));
  w.accounts.Answer();
  w.out.Take(t->seats[1].id);
  w.Say(t->seats[1].id, Protocol::WriteResign({t->info.match}));
  EXPECT_EQ(w.Rejected(Reject::NoExtension), 4u);
  EXPECT_TRUE(w.accounts.stored.empty());
}

// Cancel in the waiting panel: the owner of the room leaves its queue, the
// others hear the new count, and the players queued after it are matched
// without it. Only from a sender that announced the extension, for its room.
TEST(ServerLogic, UnqueueTakesTheRoomsOwnerOutOfTheQueue) {
  World w;
  const Seat a = w.Enter("A"), b = w.Enter("B"), c = w.Enter("C");
  Negotiate(w, a);
  for (const Seat& s : {a, b, c}) w.Queue(s, 2, false);  // rooms 1, 2, 3
  for (const Seat& s : {a, b, c}) w.out.Take(s.id);
  ASSERT_EQ(w.metrics.queued[4].load(), 3);

  w.Say(a.id, Protocol::WriteUnqueue({2}));  // B's room
  EXPECT_EQ(w.Rejected(Reject::NoRoom), 1u);
  w.Say(b.id, Protocol::WriteUnqueue({2}));  // B speaks only the original protocol
  EXPECT_EQ(w.Rejected(Reject::NoExtension), 1u);
  for (const Seat& s : {a, b, c}) EXPECT_TRUE(w.out.Take(s.id).empty()) << s.name;
  EXPECT_EQ(w.metrics.queued[4].load(), 3);

  w.Say(a.id, Protocol::WriteUnqueue({1}));
  EXPECT_EQ(w.out.Take(a.id), std::vector<std::string>{"matchMaking/0"});
  for (const Seat& s : {b, c})
    EXPECT_EQ(w.out.Take(s.id), std::vector<std::string>{"matchMaking/2"}) << s.name;
  EXPECT_EQ(w.metrics.queued[4].load(), 2);

  // D makes three again; E is the fourth, and the match is theirs without A.
  const Seat d = w.Enter("D"), e = w.Enter("E");
  w.Queue(d, 2, false);
  w.Queue(e, 2, false);
  EXPECT_TRUE(w.out.Take(a.id).empty());
  std::optional<Protocol::GameInfo> info = GameInfoIn(w.out.Take(e.id));
  ASSERT_TRUE(info);
  EXPECT_EQ(std::multiset<std::string>(info->users.begin(), info->users.end()),
            (std::multiset<std::string>{"B", "C", "D", "E"}));
  EXPECT_EQ(w.metrics.queued[4].load(), 0);
  // Play again queues A afresh.
  w.Say(a.id, Protocol::WriteMatchmaking({1, 1500}));
  EXPECT_EQ(w.out.Take(a.id), std::vector<std::string>{"matchMaking/1"});
}

TEST(ServerLogic, EveryNegotiatedSeatIsToldHowAndWhyTheMatchEnded) {
  // Seats 0..2 announced the extension; seat 3 speaks only the original protocol.
  struct Case {
    const char* what;
    std::function<void(World&, const Table&)> end;
    const char* result;
    const char* reason;
    const char* army;
  };
  const Case cases[] = {
      {"White's flag falls by the server's clock",
       [](World& w, const Table&) { w.clock.Advance(2s); }, "black", "flag", "white"},
      {"White's second player resigns",
       [](World& w, const Table& t) {
         w.Say(t.seats[1].id, Protocol::WriteResign({t.info.match}));
       },
       "black", "resigned", "white"},
      {"Black's first player resigns",
       [](World& w, const Table& t) {
         w.Say(t.seats[2].id, Protocol::WriteResign({t.info.match}));
       },
       "white", "resigned", "black"},
      {"White aborts before its first move",
       [](World& w, const Table& t) { w.Say(t.seats[0].id, Protocol::WriteAbort({t.info.match})); },
       "draw", "aborted", "white"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Server::Options o = LogicOptions();
    o.startingTimeMs = 1000;
    o.lagAllowanceMs = 300;
    World w(o);
    std::optional<Table> t = SeatFour(w, "E");
    ASSERT_TRUE(t);
    for (int s = 0; s < 3; ++s) Negotiate(w, t->seats[s]);
    c.end(w, *t);
    const std::vector<std::string> told = {Ended(*t, c.result, c.reason, c.army)};
    for (int s = 0; s < 3; ++s) EXPECT_EQ(w.out.Take(t->seats[s].id), told) << "seat " << s;
    EXPECT_TRUE(w.out.Take(t->seats[3].id).empty()) << "the original protocol's bytes only";
    ASSERT_EQ(w.accounts.stored.size(), 1u);
    EXPECT_EQ(w.accounts.stored[0].reason, c.reason);
    EXPECT_EQ(w.accounts.stored[0].result, c.result);
    EXPECT_EQ(w.metrics.runningMatches.load(), 0);
    // Nothing more once it is over.
    w.Say(t->seats[0].id, Protocol::WriteResign({t->info.match}));
    EXPECT_EQ(w.Rejected(Reject::MatchOver), 1u);
    EXPECT_EQ(w.accounts.stored.size(), 1u);
  }
}

TEST(ServerLogic, ADrawNeedsBothPlayersOfTheOtherArmy) {
  World w;
  std::optional<Table> t = SeatFour(w, "D");
  ASSERT_TRUE(t);
  for (const Seat& s : t->seats) Negotiate(w, s);
  const int32_t id = t->info.match;
  const std::string m = std::to_string(id);
  auto say = [&](int seat, Protocol::DrawStep step) {
    w.Say(t->seats[seat].id, Protocol::WriteDrawRequest({id, step}));
  };
  auto told = [&](int seat) { return w.out.Take(t->seats[seat].id); };
  using Step = Protocol::DrawStep;
  using Lines = std::vector<std::string>;

  // Black's second player offers; the others hear it.
  say(3, Step::Offer);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(told(s), Lines{"draw/" + m + "/offer/3"}) << s;
  EXPECT_TRUE(told(3).empty());
  // Its own army cannot answer it, nor offer a second one.
  say(2, Step::Accept);
  say(0, Step::Offer);
  EXPECT_EQ(w.Rejected(Reject::EndingRefused), 2u);
  // One of White declines: the offer is over for everyone.
  say(0, Step::Accept);
  say(1, Step::Decline);
  EXPECT_EQ(told(2), (Lines{"draw/" + m + "/accept/0", "draw/" + m + "/decline/1"}));
  say(0, Step::Accept);
  EXPECT_EQ(w.Rejected(Reject::EndingRefused), 3u);
  EXPECT_TRUE(w.accounts.stored.empty());

  // An offer nobody answers lapses.
  say(0, Step::Offer);
  for (int s = 0; s < 4; ++s) told(s);
  w.clock.Advance(30s);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(told(s), Lines{"draw/" + m + "/lapse/0"}) << s;

  // It lapses too once the offering army moves, told with that move: White
  // offers and then plays, and Black's late answer finds no offer.
  say(1, Step::Offer);
  for (int s = 0; s < 4; ++s) told(s);
  w.Datagram(t->Mover().endpoint, t->Game(Bot::LegalEntries(t->match)[0]));
  for (int s = 0; s < 4; ++s) EXPECT_EQ(told(s), Lines{"draw/" + m + "/lapse/1"}) << s;
  say(2, Step::Accept);
  EXPECT_EQ(w.Rejected(Reject::EndingRefused), 4u);

  // Both of Black accepting White's offer makes the match a draw.
  say(0, Step::Offer);
  say(2, Step::Accept);
  EXPECT_TRUE(w.accounts.stored.empty());
  say(3, Step::Accept);
  for (int s = 0; s < 4; ++s) {
    const Lines got = told(s);
    ASSERT_FALSE(got.empty()) << s;
    EXPECT_EQ(got.back(), Ended(*t, "draw", "agreed", "black")) << s;
  }
  ASSERT_EQ(w.accounts.stored.size(), 1u);
  EXPECT_EQ(w.accounts.stored[0].reason, "agreed");
  EXPECT_EQ(w.accounts.stored[0].result, "draw");
}

TEST(ServerLogic, AnArmyAbortsOnlyBeforeItsOwnFirstMoveAndUnrated) {
  World w;
  std::optional<Table> t = SeatFour(w, "A", 5, true);
  ASSERT_TRUE(t);
  for (const Seat& s : t->seats) Negotiate(w, s);
  const std::string first = Bot::LegalEntries(t->match)[0];
  w.Datagram(t->Mover().endpoint, t->Game(first));
  ASSERT_EQ(w.out.TakeDatagrams().size(), 4u);
  // White has a move on the board now; Black does not.
  w.Say(t->seats[1].id, Protocol::WriteAbort({t->info.match}));
  EXPECT_EQ(w.Rejected(Reject::EndingRefused), 1u);
  EXPECT_TRUE(w.accounts.stored.empty());
  w.Say(t->seats[3].id, Protocol::WriteAbort({t->info.match}));
  for (const Seat& s : t->seats)
    EXPECT_EQ(w.out.Take(s.id), std::vector<std::string>{Ended(*t, "draw", "aborted", "black")});
  ASSERT_EQ(w.accounts.stored.size(), 1u);
  const Server::MatchRecord& r = w.accounts.stored[0];
  EXPECT_EQ(r.reason, "aborted");
  EXPECT_FALSE(r.rated);
  for (const Server::SeatRecord& s : r.seats) EXPECT_EQ(s.ratingAfter, s.ratingBefore);
  // A seat of another match cannot end this one.
  w.Say(t->seats[0].id, Protocol::WriteResign({t->info.match + 100}));
  EXPECT_EQ(w.Rejected(Reject::UnknownMatch), 1u);
}

TEST(ServerLogic, AComputerLevelIsNearARating) {
  const std::pair<double, int> cases[] = {{1500, 4}, {1050, 1}, {0, 1},    {2100, 8},
                                          {9000, 8}, {1720, 5}, {1570, 4}, {-1e300, 1}};
  for (const auto& [rating, level] : cases)
    EXPECT_EQ(Server::BotLevelForRating(rating), level) << rating;
}

TEST(ServerLogic, ALeaversSeatIsToldAndThenPlayedByAComputer) {
  Server::Options o = LogicOptions();
  o.leaverGraceSeconds = 30;
  World w(o);
  std::optional<Table> t = SeatFour(w, "L");
  ASSERT_TRUE(t);
  // Seats 0..2 announced the extension; seat 3 speaks only the original protocol.
  for (int s = 0; s < 3; ++s) Negotiate(w, t->seats[s]);
  // White's first move; the second White seat is on turn and leaves.
  const std::string first = Bot::LegalEntries(t->match)[0];
  w.Datagram(t->Mover().endpoint, t->Game(first));
  ASSERT_TRUE(t->match.PlayEntry(first));
  const int leaver = Protocol::SeatOfTurn(t->match.Turn());
  ASSERT_NE(leaver, 3);
  w.logic.lobby.OnDisconnected(t->seats[leaver].id);
  const std::string match = std::to_string(t->info.match);
  const std::string seat = std::to_string(leaver);
  for (int s = 0; s < 3; ++s)
    if (s != leaver) {
      EXPECT_EQ(w.out.Take(t->seats[s].id),
                std::vector<std::string>{"left/" + match + "/" + seat + "/30"})
          << "seat " << s;
    }
  EXPECT_TRUE(w.out.Take(t->seats[3].id).empty()) << "the original protocol's bytes only";
  // Nothing thinks for the seat during the grace.
  w.clock.Advance(29s);
  EXPECT_EQ(w.thinker.Answer(), 0);
  w.out.TakeDatagrams();
  w.clock.Advance(1s);
  for (int s = 0; s < 3; ++s)
    if (s != leaver) {
      EXPECT_EQ(w.out.Take(t->seats[s].id),
                std::vector<std::string>{"left/" + match + "/" + seat + "/0"})
          << "seat " << s;
    }
  EXPECT_TRUE(w.out.Take(t->seats[3].id).empty());
  // The computer moves for the seat on turn, and the match goes on.
  ASSERT_EQ(w.thinker.Answer(), 1);
  w.clock.Advance(0ms);
  const auto sent = w.out.TakeDatagrams();
  ASSERT_FALSE(sent.empty());
  const std::optional<Protocol::GameState> state = Protocol::ParseGameState(sent.back().second);
  ASSERT_TRUE(state);
  ASSERT_EQ(state->history.size(), t->match.Cronologia().size() + 5);
  ASSERT_TRUE(t->match.PlayEntry(state->history.substr(t->match.Cronologia().size())));
  // The people play on; the leaver's own datagrams no longer move the seat.
  const std::string next = Bot::LegalEntries(t->match)[0];
  w.Datagram(t->Mover().endpoint, t->Game(t->match.Cronologia() + next));
  ASSERT_TRUE(t->match.PlayEntry(next));
  EXPECT_EQ(w.thinker.Answer(), 0) << "the next seat is a person's";
  EXPECT_EQ(w.logic.matches.Find(t->info.match)->partita.MoveCount(), 3);
  w.Datagram(t->seats[leaver].endpoint,
             t->Game(t->match.Cronologia() + Bot::LegalEntries(t->match)[0]));
  EXPECT_EQ(w.Rejected(Reject::NotSeated), 1u);
  EXPECT_EQ(w.logic.matches.Find(t->info.match)->partita.MoveCount(), 3);
}

TEST(ServerLogic, AMatchWithALeaverIsRatedALossForTheLeaverAlone) {
  // Whoever wins, the leaver loses rating and the three who stayed keep theirs.
  struct Case {
    const char* what;
    int leaver;
    const char* result;
  };
  const Case cases[] = {
      {"a White player leaves, its computer moves and Black loses on time", 0, "white"},
      {"a Black player leaves and White loses on time", 3, "black"},
      {"a White player leaves, the partner resigns", 1, "black"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Server::Options o = LogicOptions();
    o.startingTimeMs = 60000;
    o.leaverGraceSeconds = 5;
    World w(o);
    std::optional<Table> t = SeatFour(w, "Q", 3, true);
    ASSERT_TRUE(t);
    w.logic.lobby.OnDisconnected(t->seats[c.leaver].id);
    w.clock.Advance(5s);
    if (c.leaver == 1) w.Say(t->seats[0].id, Protocol::WriteResign({t->info.match}));
    // The computer moves for a leaver on turn; the person on turn next does not.
    w.thinker.Answer();
    w.clock.Advance(2min);
    ASSERT_EQ(w.accounts.stored.size(), 1u);
    const Server::MatchRecord& r = w.accounts.stored[0];
    EXPECT_TRUE(r.rated);
    EXPECT_EQ(r.result, c.result);
    ASSERT_EQ(r.seats.size(), 4u);
    for (int s = 0; s < 4; ++s) {
      EXPECT_EQ(r.seats[s].left, s == c.leaver) << "seat " << s;
      EXPECT_TRUE(r.seats[s].accountId.has_value()) << "the leaver keeps the seat's account";
      EXPECT_EQ(r.seats[s].name, t->info.users[s]);
      const bool fell = r.seats[s].ratingAfter < r.seats[s].ratingBefore;
      const bool kept = r.seats[s].ratingAfter == r.seats[s].ratingBefore;
      EXPECT_EQ(fell, s == c.leaver) << "seat " << s;
      EXPECT_EQ(kept, s != c.leaver) << "seat " << s;
    }
  }
}

TEST(ServerLogic, AMatchWhosePeopleAllLeftEndsAbandonedWithoutComputerWork) {
  World w;
  std::optional<Table> t = SeatFour(w, "A");
  ASSERT_TRUE(t);
  for (const Seat& s : t->seats) w.logic.lobby.OnDisconnected(s.id);
  ASSERT_EQ(w.accounts.stored.size(), 1u);
  EXPECT_EQ(w.accounts.stored[0].reason, "abandoned");
  EXPECT_EQ(w.metrics.runningMatches.load(), 0);
  w.clock.Advance(5min);
  EXPECT_EQ(w.thinker.Answer(), 0);
  EXPECT_TRUE(w.thinker.seeds.empty());
  for (const Seat& s : t->seats) EXPECT_FALSE(w.logic.users.Find(Protocol::NameKey(s.name)));
}

TEST(ServerLogic, ALeaverSignsInAgainAndHasTheSeatBackFromTheComputer) {
  // Back within the grace, or after the computer took the seat (and is
  // thinking for it); the returner's game speaks the extension or only the
  // original protocol. Either way it is sent into the match with the
  // original messages, hears the state and plays the seat; only a seat a
  // computer played counts as a leaver for the rating.
  struct Case {
    const char* what;
    std::chrono::seconds away;
    bool extension;
  };
  const Case cases[] = {
      {"back within the grace, original protocol", 10s, false},
      {"back within the grace, extension", 10s, true},
      {"back after the computer took over, original protocol", 40s, false},
      {"back after the computer took over, extension", 40s, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Server::Options o = LogicOptions();
    o.leaverGraceSeconds = 30;
    World w(o);
    std::optional<Table> t = SeatFour(w, "B", 3, true);
    ASSERT_TRUE(t);
    for (int s = 0; s < 3; ++s) Negotiate(w, t->seats[s]);
    // White's first move; the seat on turn next leaves.
    const std::string first = Bot::LegalEntries(t->match)[0];
    w.Datagram(t->Mover().endpoint, t->Game(first));
    ASSERT_TRUE(t->match.PlayEntry(first));
    const int leaver = Protocol::SeatOfTurn(t->match.Turn());
    const std::string match = std::to_string(t->info.match);
    w.logic.lobby.OnDisconnected(t->seats[leaver].id);
    w.clock.Advance(c.away);
    const bool tookOver = c.away > 30s;
    if (tookOver) {
      ASSERT_EQ(w.thinker.Pending(), 1u) << "the computer thinks for the seat";
    }
    for (const Seat& s : t->seats) w.out.Take(s.id);
    w.out.TakeDatagrams();

    // Signing in again from a new connection and port, then the lobby's room.
    Seat back = w.Enter(t->seats[leaver].name, false);
    if (c.extension) Negotiate(w, back);
    w.Say(back.id, Protocol::WriteCreateRoom({back.name}));
    const std::vector<std::string> reentry = w.out.Take(back.id);
    ASSERT_EQ(reentry.size(), 3u);
    EXPECT_EQ(reentry[0].rfind("createRoom/", 0), 0u);
    EXPECT_EQ(Protocol::ParseGameInfo(reentry[1]), t->info) << "the match's own gameInfo";
    EXPECT_EQ(reentry[2], "matchMaking/4");
    for (int s = 0; s < 4; ++s) {
      if (s == leaver) continue;
      const std::vector<std::string> told = w.out.Take(t->seats[s].id);
      if (s < 3)
        EXPECT_EQ(told, std::vector<std::string>{"back/" + match + "/" + std::to_string(leaver)});
      else
        EXPECT_TRUE(told.empty()) << "the original protocol's bytes only";
    }
    // The computer's thought is dropped; the state goes to the new port.
    w.thinker.Answer();
    w.clock.Advance(1s);
    bool heard = false;
    for (const auto& [to, text] : w.out.TakeDatagrams())
      heard = heard || (to == back.endpoint &&
                        Protocol::ParseGameState(text) ==
                            Protocol::GameState{
                                t->match.Cronologia(),
                                w.logic.matches.Find(t->info.match)->partita.CronologiaTempi()});
    EXPECT_TRUE(heard);
    EXPECT_EQ(w.logic.matches.Find(t->info.match)->partita.MoveCount(), 1);
    // The returner's move counts; then its army resigns, rated.
    const std::string own = Bot::LegalEntries(t->match)[0];
    w.Datagram(back.endpoint, t->Game(t->match.Cronologia() + own));
    EXPECT_EQ(w.logic.matches.Find(t->info.match)->partita.MoveCount(), 2);
    w.Say(t->seats[leaver < 2 ? 2 : 0].id, Protocol::WriteResign({t->info.match}));
    w.accounts.Answer();
    ASSERT_EQ(w.accounts.stored.size(), 1u);
    EXPECT_TRUE(w.accounts.stored[0].rated);
    for (int s = 0; s < 4; ++s)
      EXPECT_EQ(w.accounts.stored[0].seats[s].left, tookOver && s == leaver) << "seat " << s;
  }
}

TEST(ServerLogic, RunningMatchesGoToTheStoreInBatchesAndLeaveItWhenTheyEnd) {
  World w;
  std::optional<Table> t = SeatFour(w, "S");
  ASSERT_TRUE(t);
  w.clock.Advance(1s);
  // Three moves in a moment are one write with the latest state.
  const size_t before = w.accounts.saves.size();
  for (int k = 0; k < 3; ++k) {
    const std::string e = Bot::LegalEntries(t->match)[0];
    w.Datagram(t->Mover().endpoint, t->Game(t->match.Cronologia() + e));
    ASSERT_TRUE(t->match.PlayEntry(e));
  }
  w.clock.Advance(200ms);
  ASSERT_EQ(w.accounts.saves.size(), before + 1);
  const auto& batch = w.accounts.saves.back().changed;
  ASSERT_EQ(batch.size(), 1u);
  const Server::RunningMatch& r = batch[0];
  EXPECT_EQ(r.id, t->info.match);
  EXPECT_EQ(r.history, t->match.Cronologia());
  EXPECT_EQ(r.formationWhite, t->info.formazioneBianchi);
  EXPECT_EQ(r.boardSkin, t->info.boardSkin);
  EXPECT_TRUE(r.seatsUnchanged) << "only moves since the start";
  // The seats went with the match's first state.
  ASSERT_FALSE(w.accounts.saves.empty());
  ASSERT_EQ(w.accounts.saves[0].changed.size(), 1u);
  const Server::RunningMatch& first = w.accounts.saves[0].changed[0];
  EXPECT_FALSE(first.seatsUnchanged);
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(first.seats[s].name, t->info.users[s]);
    EXPECT_TRUE(first.seats[s].accountId.has_value());
    EXPECT_EQ(first.seats[s].endpoint, "10.0.0." + std::to_string(t->seats[s].id) + " 40000");
  }
  // While nothing changes only the time alive is written, every two seconds.
  w.clock.Advance(4s);
  ASSERT_EQ(w.accounts.saves.size(), before + 3);
  EXPECT_TRUE(w.accounts.saves.back().changed.empty());
  EXPECT_GT(w.accounts.saves.back().aliveAtMs, w.accounts.saves[before].aliveAtMs);
  // The finished match takes its running state out in its own transaction.
  Negotiate(w, t->seats[0]);
  w.Say(t->seats[0].id, Protocol::WriteResign({t->info.match}));
  ASSERT_EQ(w.accounts.stored.size(), 1u);
  EXPECT_EQ(w.accounts.stored[0].runningId, t->info.match);
  const size_t ended = w.accounts.saves.size();
  w.clock.Advance(10s);
  for (size_t k = ended; k < w.accounts.saves.size(); ++k)
    EXPECT_TRUE(w.accounts.saves[k].changed.empty());
  // A batch the store could not write goes again with the next one.
  World f;
  std::optional<Table> u = SeatFour(f, "F");
  ASSERT_TRUE(u);
  f.accounts.diskFails = true;
  f.clock.Advance(200ms);
  f.accounts.Answer();
  f.accounts.diskFails = false;
  f.clock.Advance(2s);
  ASSERT_TRUE(f.accounts.LatestRunning(u->info.match));
  EXPECT_EQ(f.accounts.saves.back().changed.size(), 1u);
}

TEST(ServerLogic, AServerThatStopsKeepsItsMatchesRunningForTheRestart) {
  World w;
  std::optional<Table> t = SeatFour(w, "P");
  ASSERT_TRUE(t);
  const std::string e = Bot::LegalEntries(t->match)[0];
  w.Datagram(t->Mover().endpoint, t->Game(e));
  // Stopping closes every connection: nobody left, nothing ended.
  w.logic.matches.Stop();
  for (const Seat& s : t->seats) w.logic.lobby.OnDisconnected(s.id);
  EXPECT_TRUE(w.accounts.stored.empty());
  const std::optional<Server::RunningMatch> kept = w.accounts.LatestRunning(t->info.match);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->history, e);
  for (const Server::RunningSeat& seat : kept->seats) EXPECT_FALSE(seat.left);
}

TEST(ServerLogic, ARestartedServerTakesBackItsRunningMatchesWithTheirClocksPaused) {
  // The first server: a rated 15+15 match two moves in; its third mover has
  // thought 7 s when the server dies.
  World a;
  std::optional<Table> t = SeatFour(a, "R", 5, true);
  ASSERT_TRUE(t);
  for (int k = 0; k < 2; ++k) {
    const std::string e = Bot::LegalEntries(t->match)[0];
    a.Datagram(t->Mover().endpoint, t->Game(t->match.Cronologia() + e));
    ASSERT_TRUE(t->match.PlayEntry(e));
  }
  a.clock.Advance(7s);
  int64_t aliveAt = 0;
  std::optional<Server::RunningMatch> stored = a.accounts.LatestRunning(t->info.match, &aliveAt);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->history, t->match.Cronologia());
  const int64_t ranBeforeDeath = aliveAt - stored->turnStartedAtMs;
  EXPECT_GT(ranBeforeDeath, 3000);
  EXPECT_LE(ranBeforeDeath, 7000);

  struct Case {
    const char* what;
    bool moverReturns;
  };
  for (const Case c :
       {Case{"the mover comes back 30 s later", true}, Case{"nobody comes back", false}}) {
    SCOPED_TRACE(c.what);
    World b;
    for (const std::string& name : t->info.users) b.accounts.Add(name, "pw");
    // A damaged state is left out; the good one is back.
    Server::RunningMatch damaged = *stored;
    damaged.id = 999;
    damaged.history += "9999 ";
    b.logic.matches.Restore({damaged, *stored}, aliveAt);
    EXPECT_EQ(b.metrics.matchesRestored.load(), 1u);
    EXPECT_FALSE(b.logic.matches.Find(999));
    const auto match = b.logic.matches.Find(t->info.match);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->partita.Cronologia(), t->match.Cronologia());
    EXPECT_EQ(match->partita.CronologiaTempi(), stored->clockHistory);
    // No flag falls and nothing moves while its people are away.
    b.clock.Advance(30s);
    EXPECT_FALSE(match->over);
    EXPECT_EQ(b.thinker.Pending(), 0u);
    if (!c.moverReturns) {
      b.clock.Advance(31s);
      ASSERT_EQ(b.accounts.stored.size(), 1u);
      EXPECT_EQ(b.accounts.stored[0].reason, "left");
      EXPECT_FALSE(b.accounts.stored[0].rated) << "nobody's fault";
      EXPECT_EQ(b.thinker.Pending(), 0u);
      continue;
    }
    const int mover = Protocol::SeatOfTurn(t->match.Turn());
    Seat back = b.Enter(t->info.users[mover], false);
    b.Say(back.id, Protocol::WriteCreateRoom({back.name}));
    const std::vector<std::string> reentry = b.out.Take(back.id);
    ASSERT_EQ(reentry.size(), 3u);
    EXPECT_EQ(Protocol::ParseGameInfo(reentry[1]), t->info);
    b.clock.Advance(1s);
    // The turn runs from the mover's return, after what ran before the death.
    const std::string e = Bot::LegalEntries(t->match)[0];
    b.Datagram(back.endpoint, t->Game(t->match.Cronologia() + e));
    ASSERT_EQ(match->partita.MoveCount(), 3);
    const ClockRecord& record = match->partita.Record();
    const int64_t charged = record[0] + 15000 - record[2];
    EXPECT_EQ(charged, ranBeforeDeath + 1000 - b.opt.lagAllowanceMs);
    // The three others are played by computers once their grace is over.
    b.clock.Advance(30s);
    EXPECT_EQ(b.thinker.Pending(), 1u);
  }
}

TEST(ServerLogic, ARatedMatchsNewTrophiesGoToEachAnnouncedSeatOnceStored) {
  World w;
  std::optional<Table> t = SeatFour(w, "T", 5, true);
  ASSERT_TRUE(t);
  for (int s = 0; s < 3; ++s) Negotiate(w, t->seats[s]);
  w.Say(t->seats[0].id, Protocol::WriteResign({t->info.match}));
  // The ending is told at once; the trophies once the store rated the match.
  for (const Seat& s : t->seats) w.out.Take(s.id);
  w.accounts.Answer();
  for (int s = 0; s < 4; ++s) {
    const std::vector<std::string> told = w.out.Take(t->seats[s].id);
    const auto user = w.logic.users.Find(Protocol::NameKey(t->seats[s].name));
    ASSERT_TRUE(user);
    if (s == 3) {
      EXPECT_TRUE(told.empty()) << "the original protocol's bytes only";
      continue;
    }
    EXPECT_EQ(told, std::vector<std::string>{"trophies/" + std::to_string(Trophies(user->rating))});
    EXPECT_EQ(w.out.Trophies(t->seats[s].id), Trophies(user->rating));
  }
}

TEST(ServerLogic, TheLeaderboardGoesOnlyToWhoAnnouncedTheExtension) {
  World w;
  w.accounts.Add("Top", "pw", 1720);
  w.accounts.Add("Mid", "pw", 1600);
  const Seat ann = w.Enter("Ann");  // a new account: 1500
  const Seat old = w.Enter("Old");
  w.Say(old.id, Protocol::WriteRankingRequest({}));
  w.accounts.Answer();
  EXPECT_TRUE(w.out.Take(old.id).empty()) << "the original protocol's bytes only";
  EXPECT_EQ(w.Rejected(Reject::NoExtension), 1u);
  Negotiate(w, ann);
  w.Say(ann.id, Protocol::WriteRankingRequest({}));
  w.accounts.Answer();
  const std::vector<std::string> told = w.out.Take(ann.id);
  ASSERT_EQ(told.size(), 1u);
  const std::optional<Protocol::ServerMessage> reply = Protocol::ParseServer(told[0]);
  ASSERT_TRUE(reply && std::holds_alternative<Protocol::RankingReply>(*reply)) << told[0];
  const auto& board = std::get<Protocol::RankingReply>(*reply);
  EXPECT_EQ(board.place, 3);
  EXPECT_EQ(board.trophies, 1500);
  ASSERT_GE(board.top.size(), 3u);
  EXPECT_EQ(board.top[0], (Protocol::RankingReply::Entry{"Top", 1720}));
  EXPECT_EQ(board.top[1], (Protocol::RankingReply::Entry{"Mid", 1600}));
  // Signed out before the answer: nothing goes to the connection.
  w.Say(ann.id, Protocol::WriteRankingRequest({}));
  w.logic.lobby.OnDisconnected(ann.id);
  w.accounts.Answer();
  EXPECT_TRUE(w.out.Take(ann.id).empty());
}
