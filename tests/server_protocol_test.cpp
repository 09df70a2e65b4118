// The server over real loopback sockets: the directory, every reply of
// sign-in, the UDP link, rooms and matchmaking, glued and split messages,
// and streams it must close.
#include <gtest/gtest.h>
#include <httplib.h>

#include <set>
#include <thread>

#include "server_test_support.h"

using namespace ServerTest;

namespace {

class ServerProtocol : public ::testing::Test {
 protected:
  void SetUp() override { StartServer(TestOptions(FreshDir(Name()))); }
  void StartServer(const Server::Options& options) {
    options_ = options;
    auto started = Server::GameServer::Start(options);
    ASSERT_TRUE(started) << started.Reason();
    server_ = std::move(*started);
  }
  static std::string Name() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  uint16_t Port() const { return server_->GamePort(); }
  double Metric(const std::string& line) const { return ServerTest::Metric(*server_, line); }
  std::string Rejected(const char* reason) const { return RejectedLine(reason); }
  // Waits until the metric has reached `n`; whether it is exactly `n`.
  ::testing::AssertionResult Reaches(const std::string& line, double n) const {
    return MetricReaches(*server_, line, n);
  }
  Server::Options options_;
  std::unique_ptr<Server::GameServer> server_;
};

}  // namespace

TEST_F(ServerProtocol, DirectoryNamesThePublicAddressAndNothingElse) {
  httplib::Client http("127.0.0.1", server_->HttpPort());
  auto res = http.Get("/Sarnivel/GetIPServer.php");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "127.0.0.1");
  // The metrics are the operators' alone, on a port of their own.
  for (const char* path : {"/Sarnivel/Other.php", "/metrics"}) {
    auto missing = http.Get(path);
    ASSERT_TRUE(missing) << path;
    EXPECT_EQ(missing->status, 404) << path;
  }
  ASSERT_NE(server_->MetricsPort(), server_->HttpPort());
  httplib::Client operators("127.0.0.1", server_->MetricsPort());
  EXPECT_EQ(operators.Get("/Sarnivel/GetIPServer.php")->status, 404);
  auto metrics = operators.Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->status, 200);
  EXPECT_EQ(metrics->get_header_value("Content-Type"), "text/plain; version=0.0.4");
  for (const char* name :
       {"sarnivel_connected_clients", "sarnivel_signed_in_users", "sarnivel_queued_players{",
        "sarnivel_running_matches", "sarnivel_messages_in_total{", "sarnivel_messages_out_total{",
        "sarnivel_rejected_messages_total{", "sarnivel_relay_latency_seconds_bucket{"})
    EXPECT_NE(metrics->body.find(name), std::string::npos) << name;
}

TEST(ServerOptions, PublicAddressDefaults) {
  Server::Options o;
  EXPECT_EQ(Server::PublicAddressFor(o), "127.0.0.1");
  o.bind = "0.0.0.0";
  EXPECT_EQ(Server::PublicAddressFor(o), "127.0.0.1");
  o.bind = "10.0.0.5";
  EXPECT_EQ(Server::PublicAddressFor(o), "10.0.0.5");
  o.publicAddress = "203.0.113.7";
  EXPECT_EQ(Server::PublicAddressFor(o), "203.0.113.7");
}

TEST_F(ServerProtocol, SignInRepliesTable) {
  Client first(Port());
  ASSERT_EQ(first.Enter("Alice", "secret", true), "connect/0/0/1500/0/0/0/0/0");
  struct Case {
    const char* message;
    const char* reply;
  };
  const Case cases[] = {
      {"signin/alice/other/0.6",
       "connectionError/Error Username Signin"},  // taken, whatever the case
      {"signin/CPU-L4-1/pw/0.6", "connectionError/Error Username Signin"},  // computer seats' names
      {"signin/abcdefghijklmnopqrstu/pw/0.6",
       "connectionError/Error Username Signin"},  // 21 characters
      {"signin//pw/0.6", "connectionError/Error Username Signin"},
      // It would end each seat's gameInfo early.
      {"signin/a<eof>b/pw/0.6", "connectionError/Error Username Signin"},
      {"signin/alice /pw/0.6", "connectionError/Error Username Signin"},  // "alice" beside "Alice"
      {"signin/Bob/pw/0.5", "connectionError/Error version"},
      {"connect/Alice/secret/1.0", "connectionError/Error version"},
      {"connect/Alice/wrong/0.6", "connectionError/Error Username Password"},
      {"connect/Nobody/secret/0.6", "connectionError/Error Username Password"},
      {"connect/ALICE/secret/0.6", "connectionError/User already in"},  // signed in on `first`
  };
  for (const Case& c : cases) {
    Client other(Port());
    other.Send(c.message);
    EXPECT_EQ(other.Receive(), c.reply) << c.message;
  }
  // Once a user's connection is gone, the user may enter again.
  auto dropped = std::make_unique<Client>(Port());
  ASSERT_EQ(dropped->Enter("Carol", "pw", true)->rfind("connect/", 0), 0u);
  dropped.reset();
  Client again(Port());
  EXPECT_EQ(EnterOnceLeft(again, "connect/Carol/pw/0.6"), "connect/0/0/1500/0/0/0/0/0");
}

TEST_F(ServerProtocol, WrongPasswordsLockTheirAddressNotTheAccount) {
  // 127.0.0.1 is the guesser's machine, 127.0.0.2 and 127.0.0.3 the owner's.
  auto owner = std::make_unique<Client>(Port(), "127.0.0.1", "127.0.0.2");
  ASSERT_TRUE(owner->Enter("Dave", "right", true));
  Client attacker(Port());
  for (int i = 0; i < 5; ++i) {
    attacker.Send("connect/Dave/guess" + std::to_string(i) + "/0.6");
    EXPECT_EQ(attacker.Receive(), "connectionError/Error Username Password");
  }
  // Each guess was checked and refused, none turned away unchecked.
  EXPECT_TRUE(Reaches("sarnivel_sign_ins_refused_total", 5));
  EXPECT_EQ(Metric(Rejected("throttled")), 0);
  // From there even the right password is refused now, without being checked.
  Client later(Port());
  later.Send("connect/dave/right/0.6");
  EXPECT_EQ(later.Receive(), "connectionError/Error Username Password");
  EXPECT_TRUE(Reaches(Rejected("throttled"), 1));
  EXPECT_TRUE(Reaches("sarnivel_sign_ins_refused_total", 6));
  // The owner, from an address that never failed, is slowed down but let in.
  owner.reset();
  Client elsewhere(Port(), "127.0.0.1", "127.0.0.3");
  EXPECT_EQ(EnterOnceLeft(elsewhere, "connect/Dave/right/0.6"), "connect/0/0/1500/0/0/0/0/0");
}

TEST_F(ServerProtocol, AnotherGameBehindTheSameAddressCannotTakeAPlayersLink) {
  auto table = SeatFour(Port(), "Nat", 0, false);
  ASSERT_TRUE(table);
  Client& owner = *table->seats[0];
  // Another game on the owner's machine: refused as the owner, it claims the link.
  Client other(Port());
  other.Send("connect/" + owner.name + "/wrong/0.6");
  EXPECT_EQ(other.Receive(), "connectionError/Error Username Password");
  other.SendDatagram(Protocol::WriteUdpConnect({owner.name}));
  EXPECT_TRUE(Reaches(Rejected("udp_foreign_port"), 1));
  EXPECT_FALSE(owner.ReceiveStarting("UDPConnected", 300ms));
  // Every seat still hears the next move, and the other game nothing.
  ASSERT_TRUE(table->Play(Bot::LegalEntries(table->match)[0]));
  EXPECT_FALSE(other.ReceiveDatagram(300ms));
  // A new port of the owner's (a NAT that moved it) is taken after a sign-in again.
  auto moved = std::make_unique<Client>(Port());
  moved->name = owner.name;
  owner.CloseTcp();
  const std::optional<std::string> reply =
      EnterOnceLeft(*moved, "connect/" + moved->name + "/pw/0.6");
  ASSERT_TRUE(reply && reply->rfind("connect/", 0) == 0) << reply.value_or("nothing");
  ASSERT_TRUE(moved->LinkUdp());
  table->seats[0] = std::move(moved);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(table->Play(Bot::LegalEntries(table->match)[0]));
}

TEST_F(ServerProtocol, UdpLinkNeedsASignedInUserOfTheSameAddress) {
  Client a(Port());
  a.SendDatagram("connect/Erin");
  // Refused first, then nothing comes for it.
  EXPECT_TRUE(Reaches(Rejected("udp_unknown_user"), 1));
  EXPECT_FALSE(a.ReceiveStarting("UDPConnected", 300ms)) << "nobody is signed in as Erin";
  a.Send("signin/Erin/pw/0.6");
  ASSERT_TRUE(a.ReceiveStarting("connect/"));
  a.SendDatagram("connect/Erin");
  EXPECT_EQ(a.Receive(), "UDPConnected");
  a.SendDatagram("connect/Erin");  // again, harmlessly
  EXPECT_EQ(a.Receive(), "UDPConnected");
  // From another address of this machine the same datagram is refused.
  int other = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  to.sin_port = htons(Port());
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  const std::string text = "connect/Erin";
  ::sendto(other, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  EXPECT_TRUE(Reaches(Rejected("udp_unknown_user"), 2));
  EXPECT_FALSE(a.ReceiveStarting("UDPConnected", 300ms));
  ::close(other);
}

TEST_F(ServerProtocol, GluedAndSplitMessagesAreEachAnswered) {
  const std::string stream =
      "signin/Fay/pw/0.6createRoom/FaymodifyRoom/0/3/0/Fay////matchmaking/0/1500";
  for (size_t split :
       {size_t(0), size_t(5), size_t(17), size_t(20), size_t(31), size_t(50), stream.size() - 2}) {
    StartServer(TestOptions(FreshDir(Name() + std::to_string(split))));
    Client c(Port());
    c.Send(stream.substr(0, split));
    // Only spaces the parts so they likely arrive in two reads; the replies
    // are the same either way.
    std::this_thread::sleep_for(20ms);
    c.Send(stream.substr(split));
    EXPECT_EQ(c.Receive(), "connect/0/0/1500/0/0/0/0/0") << split;
    auto room = c.Receive();
    ASSERT_TRUE(room && room->rfind("createRoom/", 0) == 0) << split;
    EXPECT_EQ(c.Receive(), "modifyRoom/" + room->substr(11)) << split;
    EXPECT_EQ(c.Receive(), "matchMaking/1") << split;
  }
  // One byte per send.
  Client slow(Port());
  const std::string bytes = "signin/Gus/pw/0.6createRoom/Gus";
  for (char ch : bytes) {
    slow.Send(std::string(1, ch));
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(slow.Receive(), "connect/0/0/1500/0/0/0/0/0");
  EXPECT_TRUE(slow.ReceiveStarting("createRoom/"));
}

TEST_F(ServerProtocol, StreamsThatCannotBeCutCloseThatConnectionOnly) {
  Client bystander(Port());
  ASSERT_TRUE(bystander.Enter("Hal", "pw", true));
  const std::vector<std::string> streams = {
      "GET / HTTP/1.1\r\nHost: x\r\n\r\n",
      "hello",
      "connect/a/b/0.6/extra/fields",
      std::string(9000, 'x'),
      "modifyRoom/1/2/0/" + std::string(9000, 'y'),
  };
  for (const std::string& s : streams) {
    Client bad(Port());
    bad.Send(s);
    EXPECT_TRUE(bad.ClosedByServer()) << s.substr(0, 30);
  }
  bystander.Send("createRoom/Hal");
  EXPECT_TRUE(bystander.ReceiveStarting("createRoom/")) << "the other connection still works";
  EXPECT_TRUE(Eventually([&] { return Metric(Rejected("stream_uncuttable")) >= 3; }));
  EXPECT_TRUE(Eventually([&] { return Metric(Rejected("stream_oversize")) >= 1; }));
}

TEST_F(ServerProtocol, RoomMessagesNeedTheirOwnerSignedIn) {
  Client c(Port());
  // Each refusal is counted first; then nothing arrives for it.
  c.Send("createRoom/Ivy");
  c.Send("matchmaking/1/1500");
  EXPECT_TRUE(Reaches(Rejected("not_signed_in"), 2));
  EXPECT_FALSE(c.Receive(300ms)) << "nothing answers a user who is not signed in";
  ASSERT_TRUE(c.Enter("Ivy", "pw", true));
  // A name has no end mark: the next message is what ends "createRoom/Jim".
  c.Send("createRoom/Jim");
  c.Send("modifyRoom/99/9/0/Ivy////");  // no room yet, and a bad time control
  EXPECT_TRUE(Reaches(Rejected("foreign_user"), 1));
  EXPECT_TRUE(Reaches(Rejected("malformed"), 1));
  EXPECT_FALSE(c.Receive(300ms)) << "a room for another user, or a bad change";
}

TEST_F(ServerProtocol, FourPlayersInAQueueGetGameInfoThenFour) {
  std::vector<std::unique_ptr<Client>> players;
  for (int i = 0; i < 4; ++i) {
    players.push_back(std::make_unique<Client>(Port()));
    ASSERT_TRUE(players.back()->Enter("P" + std::to_string(i), "pw", true));
  }
  for (int i = 0; i < 4; ++i) {
    players[i]->Queue(2, false, 1500);
    // Each waiting member hears every change of its queue's count.
    for (int j = 0; j <= i && i < 3; ++j)
      EXPECT_EQ(players[j]->ReceiveStarting("matchMaking/"),
                "matchMaking/" + std::to_string(i + 1));
  }
  std::set<std::string> seated;
  int32_t id = -1;
  for (auto& p : players) {
    auto info = p->ReceiveStarting("gameInfo/");
    ASSERT_TRUE(info);
    EXPECT_EQ(p->Receive(), "matchMaking/4") << "right after gameInfo";
    auto g = Protocol::ParseGameInfo(*info);
    ASSERT_TRUE(g);
    EXPECT_EQ(Protocol::SplitFields(*info).size(), 14u);
    EXPECT_EQ(g->timeControl, 2);
    if (id < 0) id = g->match;
    EXPECT_EQ(g->match, id);
    for (const std::string& f : {g->formazioneBianchi, g->formazioneNeri}) {
      EXPECT_TRUE(f.size() == 3 || f.size() == 4) << f;
      EXPECT_TRUE(std::is_sorted(f.begin(), f.end())) << f;
    }
    seated.insert(g->users.begin(), g->users.end());
  }
  EXPECT_EQ(seated, (std::set<std::string>{"P0", "P1", "P2", "P3"}));
  EXPECT_TRUE(Reaches("sarnivel_running_matches", 1));
}

TEST_F(ServerProtocol, LeavingTheQueueTellsTheOthers) {
  Client a(Port()), b(Port());
  ASSERT_TRUE(a.Enter("Kim", "pw", true));
  ASSERT_TRUE(b.Enter("Lee", "pw", true));
  a.Queue(0, false, 1500);
  EXPECT_EQ(a.ReceiveStarting("matchMaking/"), "matchMaking/1");
  b.Queue(0, false, 1500);
  // Waiting for this count makes sure Lee's place in the queue has been taken before the next
  // message gives it up.
  EXPECT_EQ(a.ReceiveStarting("matchMaking/"), "matchMaking/2");
  b.Send("createRoom/Lee");  // a new room leaves the queue
  EXPECT_EQ(a.ReceiveStarting("matchMaking/"), "matchMaking/1");
}

TEST_F(ServerProtocol, ConnectionsPerAddressAreLimited) {
  server_->Stop();
  Server::Options o = TestOptions(FreshDir(Name() + "-limit"));
  o.maxConnectionsPerAddress = 3;
  StartServer(o);
  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<Client>(Port()));
    ASSERT_TRUE(held.back()->Enter("Lim" + std::to_string(i), "pw", true));
  }
  Client fourth(Port());
  EXPECT_TRUE(fourth.ClosedByServer());
  EXPECT_TRUE(Reaches(Rejected("too_many_connections"), 1));
  held.pop_back();
  // Any reply: a place was free again.
  EXPECT_TRUE(Eventually([&] {
    Client again(Port());
    again.Send("connect/Lim2/pw/0.6");
    return again.Receive(500ms).has_value();
  })) << "a closed connection's place never came free";
}

TEST_F(ServerProtocol, MessagesBeyondTheRateAreDropped) {
  server_->Stop();
  Server::Options o = TestOptions(FreshDir(Name() + "-rate"));
  o.messagesPerSecond = 5;
  StartServer(o);
  Client c(Port());
  ASSERT_TRUE(c.Enter("Rapid", "pw", true));
  std::string burst;
  for (int i = 0; i < 40; ++i) burst += "createRoom/Rapid";
  c.Send(burst);
  // Every message is either answered or dropped; wait until all 40 are one or the other.
  int replies = 0;
  EXPECT_TRUE(Eventually([&] {
    while (c.Receive(20ms)) ++replies;
    return replies + Metric(Rejected("rate_limited")) >= 40;
  })) << replies
      << " replies";
  EXPECT_GT(replies, 0);
  EXPECT_LT(replies, 40);
  EXPECT_EQ(Metric(Rejected("rate_limited")), 40 - replies);
  EXPECT_FALSE(c.Receive(100ms)) << "a reply beyond the 40";
  EXPECT_FALSE(c.ClosedByServer(100ms)) << "a fast client is slowed, not dropped";
}

TEST_F(ServerProtocol, TheSameSeedSetsUpTheSameMatches) {
  // Two matches in a row on a fresh server with the seed: the formations,
  // the seat of each player and the board skin of each.
  auto setUps = [&](uint64_t seed, int run) {
    Server::Options o =
        TestOptions(FreshDir(Name() + std::to_string(seed) + "-" + std::to_string(run)));
    o.seed = seed;
    StartServer(o);
    std::vector<std::string> out;
    for (int m = 0; m < 2; ++m) {
      auto table = SeatFour(Port(), "S" + std::to_string(m) + "_", 0, false);
      if (!table) return out;
      const Protocol::GameInfo& i = table->info;
      out.push_back(i.formazioneBianchi + " " + i.formazioneNeri + " " + i.users[0] + " " +
                    i.users[1] + " " + i.users[2] + " " + i.users[3] + " skin " +
                    std::to_string(i.boardSkin));
    }
    return out;
  };
  std::vector<std::vector<std::string>> bySeed;
  for (uint64_t seed : {1u, 2u, 3u}) {
    const std::vector<std::string> first = setUps(seed, 0);
    ASSERT_EQ(first.size(), 2u) << "seed " << seed;
    EXPECT_EQ(setUps(seed, 1), first) << "seed " << seed;
    bySeed.push_back(first);
  }
  // It is the seed that decides: these three do not all give the same.
  EXPECT_FALSE(bySeed[0] == bySeed[1] && bySeed[1] == bySeed[2]);
}
