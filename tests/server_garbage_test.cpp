// Garbage, truncated and glued messages and random datagrams thrown at a
// running server while four players play: their match goes on, the server
// keeps serving, and only the offending connections are closed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bot/bot.h"
#include "rules/partita.h"
#include "server_test_support.h"

using namespace ServerTest;

namespace {

const std::vector<std::string> kPieces = {
    "connect/", "signin/", "createRoom/", "modifyRoom/", "matchmaking/",
    "game/",    "/",       "//",          "0.6",         "u1",
    "pw",       "12",      "-1",          "2147483648",  "99999999999",
    "<eof>",    "&",       " ",           "\r\n",        "CPU-L1-1",
    "0000 ",    "6676R",
};

std::string RandomStream(std::mt19937& rng) {
  std::string s;
  int parts = 1 + static_cast<int>(rng() % 12);
  for (int i = 0; i < parts; ++i) {
    switch (rng() % 4) {
      case 0:
        s += kPieces[rng() % kPieces.size()];
        break;
      case 1:
        for (int j = static_cast<int>(rng() % 20); j > 0; --j) s += static_cast<char>(rng() % 256);
        break;
      case 2: {
        std::string whole = Protocol::WriteModifyRoom({static_cast<int32_t>(rng()),
                                                       static_cast<int32_t>(rng() % 9),
                                                       (rng() & 1) != 0,
                                                       {"u1", "", "", ""}});
        s += whole.substr(0, rng() % (whole.size() + 1));  // truncated
        break;
      }
      default:
        s += "connect/u" + std::to_string(rng() % 5) + "/pw/0.6";
        break;
    }
  }
  return s;
}

}  // namespace

TEST(ServerGarbage, HostileTrafficNeverStopsAPlayingTable) {
  Server::Options o = TestOptions(FreshDir("garbage"));
  o.maxConnectionsPerAddress = 0;
  auto started = Server::GameServer::Start(o);
  ASSERT_TRUE(started) << started.Reason();
  auto& server = *started;
  const uint16_t port = server->GamePort();

  // Four players seated in one match.
  auto table = SeatFour(port, "Honest", 5, false);
  ASSERT_TRUE(table);
  const Protocol::GameInfo info = table->info;

  // Each attacker makes at least 40 rounds and goes on while the table
  // plays, up to 400; the table starts once the flood is under way.
  std::atomic<bool> go{true};
  std::atomic<int> rounds{0};
  std::vector<std::thread> attackers;
  // A failed assertion returns early: the attackers stop and are joined all the same.
  struct Stop {
    std::atomic<bool>& go;
    std::vector<std::thread>& threads;
    ~Stop() {
      go = false;
      for (auto& t : threads)
        if (t.joinable()) t.join();
    }
  } stop{go, attackers};
  for (int t = 0; t < 6; ++t) {
    attackers.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t) * 7919u + 1u);
      for (int i = 0; i < 400 && (i < 40 || go); ++i) {
        Client bad(port);
        for (int k = 0; k < 5; ++k) bad.Send(RandomStream(rng));
        // Datagrams: random ones, and moves for the real match from a socket without a seat.
        bad.SendDatagram(RandomStream(rng));
        bad.SendDatagram(Protocol::WriteClientGame({info.match, "1213 ", "0"}));
        bad.SendDatagram(std::string(1 + rng() % 60000, 'g'));
        ++rounds;
      }
    });
  }

  ASSERT_TRUE(Eventually([&] { return rounds >= 6; }));
  // The flood fills the server's socket, which then drops datagrams, the
  // players' among them: they send again until the state arrives.
  for (int moves = 0; moves < 120 && !table->match.Over(); ++moves) {
    const std::string entry = *Bot::RandomEntry(table->match, static_cast<uint64_t>(moves));
    ASSERT_TRUE(table->PlayResending(entry)) << "move " << moves;
  }
  go = false;
  for (auto& a : attackers) a.join();

  // Still serving, and the players' connections are still theirs.
  Client late(port);
  EXPECT_EQ(late.Enter("Late", "pw", true), "connect/0/0/1500/0/0/0/0/0");
  Client& honest = *table->seats[0];
  honest.Send(Protocol::WriteCreateRoom({honest.name}));
  EXPECT_TRUE(honest.ReceiveStarting("createRoom/"));
  // The seatless moves and the garbage were counted as such (a datagram of
  // 40 KB or less of g is malformed, a longer one oversize).
  for (const char* reason : {"not_seated", "datagram_malformed", "datagram_oversize"})
    EXPECT_TRUE(Eventually([&] { return Metric(*server, RejectedLine(reason)) >= 1; })) << reason;
}
