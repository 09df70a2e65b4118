// A whole match through a link that loses datagrams: each player's UDP goes
// through a proxy that drops one datagram in ten either way. The movers send
// their moves until they see them; a state lost on its way is the server's to
// send again, or the match would stall on the seat that never heard it.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <random>
#include <thread>

#include "bot/bot.h"
#include "lossy_proxy.h"
#include "rules/partita.h"
#include "server/store.h"
#include "server_test_support.h"

using namespace ServerTest;

namespace {

// A seat as a well-behaved game plays it: its board follows the longest
// state heard; on its turn it moves and sends the move until a state has it.
struct Player {
  Client* client = nullptr;
  int seat = 0;
  Partita view;
  std::string pending;
  std::chrono::steady_clock::time_point sentAt;
};

}  // namespace

TEST(ServerLossyLink, AWholeMatchPlaysToItsEndOnAllFourThroughALossyLink) {
  const std::filesystem::path dir = FreshDir("lossy-link");
  auto started = Server::GameServer::Start(TestOptions(dir));
  ASSERT_TRUE(started) << started.Reason();
  std::unique_ptr<Server::GameServer> server = std::move(*started);
  std::vector<std::unique_ptr<LossyProxy>> proxies;
  std::vector<std::unique_ptr<Client>> clients;
  for (uint32_t i = 0; i < 4; ++i) {
    proxies.push_back(std::make_unique<LossyProxy>(server->GamePort(), 1234 + i, 4321 + i));
    clients.push_back(
        std::make_unique<Client>(server->GamePort(), "127.0.0.1", nullptr, proxies.back()->Port()));
    auto profile = clients.back()->Enter("Lossy" + std::to_string(i), "pw", true);
    ASSERT_TRUE(profile && Protocol::ParseProfile(*profile));
    clients.back()->Queue(5, false, Protocol::ParseProfile(*profile)->trofei);
  }
  Protocol::GameInfo info;
  for (auto& c : clients) {
    auto message = c->ReceiveStarting("gameInfo/");
    ASSERT_TRUE(message);
    info = *Protocol::ParseGameInfo(*message);
  }
  std::array<Player, 4> players;
  for (auto& c : clients) {
    for (int s = 0; s < 4; ++s) {
      if (info.users[s] != c->name) continue;
      players[s].client = c.get();
      players[s].seat = s;
      players[s].view = Partita(info.formazioneBianchi, info.formazioneNeri);
    }
  }

  int moves = 0;
  const auto until = std::chrono::steady_clock::now() + 90s;
  auto allOver = [&] {
    for (const Player& p : players)
      if (!p.view.Over()) return false;
    return true;
  };
  while (!allOver() && std::chrono::steady_clock::now() < until) {
    for (Player& p : players) {
      while (auto d = p.client->ReceiveDatagram(1ms)) {
        auto state = Protocol::ParseGameState(*d);
        ASSERT_TRUE(state) << *d;
        const std::string& own = p.view.Cronologia();
        if (state->history.size() <= own.size()) continue;
        ASSERT_EQ(state->history.compare(0, own.size(), own), 0) << state->history;
        for (size_t at = own.size(); at < state->history.size(); at += 5)
          ASSERT_TRUE(p.view.PlayEntry(state->history.substr(at, 5)));
        if (p.view.Cronologia().size() >= p.pending.size()) p.pending.clear();
      }
      const bool onTurn = !p.view.Over() && Protocol::SeatOfTurn(p.view.Turn()) == p.seat;
      if (onTurn && p.pending.empty()) {
        // White thinks, Black plays at random: a mate comes soon.
        std::string entry;
        if (ArmyOfTurn(p.view.Turn()) == Army::White) {
          Bot::Limits limits;
          limits.nodes = 3000;
          auto choice = Bot::Choose(p.view, limits);
          ASSERT_TRUE(choice);
          entry = choice->entry;
        } else {
          entry = *Bot::RandomEntry(p.view, static_cast<uint64_t>(++moves));
        }
        p.pending = p.view.Cronologia() + entry;
        p.sentAt = {};
      }
      if (!p.pending.empty() && std::chrono::steady_clock::now() - p.sentAt >= 250ms) {
        p.client->SendDatagram(Protocol::WriteClientGame({info.match, p.pending, "0"}));
        p.sentAt = std::chrono::steady_clock::now();
      }
    }
  }
  ASSERT_TRUE(allOver()) << players[0].view.Cronologia();
  for (const Player& p : players)
    EXPECT_EQ(p.view.Cronologia(), players[0].view.Cronologia()) << p.client->name;
  EXPECT_EQ(players[0].view.WhyOver(), Outcome::Checkmate);
  int dropped = 0;
  for (const auto& proxy : proxies) dropped += proxy->Dropped();
  EXPECT_GT(dropped, 0);
  EXPECT_TRUE(Eventually([&] { return Metric(*server, "sarnivel_matches_stored_total") >= 1; }));
  server->Stop();
  auto db = Server::Store::Open(dir);
  ASSERT_TRUE(db);
  auto record = (*db)->LoadMatch(1);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->history, players[0].view.Cronologia());
  EXPECT_EQ(record->reason, "mate");
}
