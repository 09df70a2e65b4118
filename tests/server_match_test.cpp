// Matches through the server: a whole match of four clients from gameInfo to
// mate, every kind of datagram the relay refuses, duplicates, computer seats
// filling a queue, ratings after a rated match, and a restart on the same data.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "bot/bot.h"
#include "rules/partita.h"
#include "server/glicko2.h"
#include "server/store.h"
#include "server_test_support.h"

using namespace ServerTest;

namespace {

class ServerMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    Start(TestOptions(dir_));
  }
  void Start(const Server::Options& options) {
    auto started = Server::GameServer::Start(options);
    ASSERT_TRUE(started) << started.Reason();
    server_ = std::move(*started);
  }
  double Metric(const std::string& line) const {
    std::string text = server_->MetricsText();
    size_t at = text.find("\n" + line + " ");
    return at == std::string::npos ? 0 : std::stod(text.substr(at + line.size() + 2));
  }
  double Rejected(const char* reason) const {
    return Metric(std::string("sarnivel_rejected_messages_total{reason=\"") + reason + "\"}");
  }
  // Waits until the server has written `n` finished matches.
  bool Stored(int n) {
    for (int i = 0; i < 500 && Metric("sarnivel_matches_stored_total") < n; ++i)
      std::this_thread::sleep_for(10ms);
    return Metric("sarnivel_matches_stored_total") >= n;
  }
  std::optional<Server::MatchRecord> FirstStoredMatch() {
    server_->Stop();
    auto db = Server::Store::Open(dir_);
    if (!db) return std::nullopt;
    return (*db)->LoadMatch(1);
  }
  std::filesystem::path dir_;
  std::unique_ptr<Server::GameServer> server_;
};

}  // namespace

TEST_F(ServerMatch, FourClientsPlayAWholeMatchToMateThroughTheRelay) {
  auto table = SeatFour(server_->GamePort(), "W", 5, false);
  ASSERT_TRUE(table);
  ASSERT_TRUE(PlayToMate(*table));
  const int moves = table->match.MoveCount();
  // The clock record has one entry per move, each army's time after its move.
  EXPECT_EQ(static_cast<int>(std::count(table->clocks.begin(), table->clocks.end(), '&')),
            moves - 1);
  // After the end nothing more is relayed, but the last state is repeated to its sender.
  table->seats[0]->SendDatagram(table->Game(table->match.Cronologia() + "1213 "));
  EXPECT_TRUE(table->Quiet());
  ASSERT_TRUE(Stored(1));
  auto record = FirstStoredMatch();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->result, "white");
  EXPECT_EQ(record->reason, "mate");
  EXPECT_EQ(record->history, table->match.Cronologia());
  EXPECT_EQ(record->clockHistory, table->clocks);
  EXPECT_FALSE(record->rated);
  ASSERT_EQ(record->seats.size(), 4u);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(record->seats[s].name, table->info.users[s]);
}

TEST_F(ServerMatch, DatagramsThatMustChangeNothing) {
  auto table = SeatFour(server_->GamePort(), "R", 5, false);
  ASSERT_TRUE(table);
  auto first = Bot::LegalEntries(table->match);
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(table->Play(first[0]));
  const std::string h = table->match.Cronologia();
  const std::string next = Bot::LegalEntries(table->match)[0];
  Client& mover = table->Mover();
  Client& other = *table->seats[Protocol::SeatOfTurn((table->match.Turn() + 1) % 4)];
  Client stranger(server_->GamePort());
  ASSERT_TRUE(stranger.Enter("Stranger", "pw", true));
  const int32_t id = table->info.match;
  struct Case {
    const char* name;
    Client* from;
    std::string text;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"wrong turn", &other, table->Game(h + next), "wrong_turn"},
      {"foreign match", &mover, Protocol::WriteClientGame({id + 1000, h + next, "0"}),
       "unknown_match"},
      {"not seated", &stranger, table->Game(h + next), "not_seated"},
      {"illegal entry", &mover, table->Game(h + "0077 "), "illegal_move"},
      {"bad promotion letter", &mover, table->Game(h + next.substr(0, 4) + "Q"), "illegal_move"},
      {"shorter history", &mover, table->Game(""), "stale_history"},
      {"forked history", &mover, table->Game(first.back() + next), "forked_history"},
      {"two moves at once", &mover, table->Game(h + next + next), "skipped_moves"},
      {"malformed", &mover, "game/notanumber/" + h + next + "/0", "datagram_malformed"},
      {"unknown keyword", &mover, "move/" + std::to_string(id) + "/" + h + next,
       "datagram_malformed"},
  };
  for (const Case& c : cases) {
    const double before = Rejected(c.reason);
    c.from->SendDatagram(c.text);
    EXPECT_TRUE(table->Quiet(100ms)) << c.name;
    EXPECT_EQ(Rejected(c.reason), before + 1) << c.name;
  }
  EXPECT_EQ(table->match.Cronologia(), h);
  // The match goes on as before.
  ASSERT_TRUE(table->Play(next));
}

TEST_F(ServerMatch, ADuplicateIsAnsweredToItsSenderOnly) {
  auto table = SeatFour(server_->GamePort(), "D", 5, false);
  ASSERT_TRUE(table);
  const std::string entry = Bot::LegalEntries(table->match)[0];
  Client& mover = table->Mover();
  ASSERT_TRUE(table->Play(entry));
  const double before = Metric("sarnivel_duplicate_moves_total");
  mover.SendDatagram(table->Game(table->match.Cronologia()));
  auto again = mover.ReceiveDatagram();
  ASSERT_TRUE(again);
  EXPECT_EQ(Protocol::ParseGameState(*again)->history, table->match.Cronologia());
  EXPECT_EQ(Protocol::ParseGameState(*again)->clocks, table->clocks);
  EXPECT_TRUE(table->Quiet());
  EXPECT_EQ(Metric("sarnivel_duplicate_moves_total"), before + 1);
}

TEST_F(ServerMatch, APromotionMustNameItsPiece) {
  // Push pawns until one can promote, then try it without a letter.
  auto table = SeatFour(server_->GamePort(), "Q", 5, false);
  ASSERT_TRUE(table);
  for (int moves = 0; moves < 1500 && !table->match.Over(); ++moves) {
    auto legal = Bot::LegalEntries(table->match);
    auto promotion =
        std::find_if(legal.begin(), legal.end(), [](const std::string& e) { return e[4] != ' '; });
    if (promotion != legal.end()) {
      const double before = Rejected("illegal_move");
      table->Mover().SendDatagram(
          table->Game(table->match.Cronologia() + promotion->substr(0, 4) + " "));
      EXPECT_TRUE(table->Quiet(100ms));
      EXPECT_EQ(Rejected("illegal_move"), before + 1);
      ASSERT_TRUE(table->Play(*promotion));
      return;
    }
    std::vector<std::string> pawnMoves;
    for (const std::string& e : legal)
      if (IsPawn(table->match.At((e[0] - '0') * 8 + (e[1] - '0')).pezzo)) pawnMoves.push_back(e);
    const auto& pool = pawnMoves.empty() ? legal : pawnMoves;
    ASSERT_TRUE(table->Play(pool[static_cast<size_t>(moves * 7919) % pool.size()]));
  }
  GTEST_SKIP() << "no promotion came up in this random match";
}

TEST_F(ServerMatch, ComputerSeatsFillAWaitingQueueAndFinishTheMatch) {
  server_->Stop();
  Server::Options o = TestOptions(dir_);
  o.botWaitSeconds = 0;
  Start(o);
  Client person(server_->GamePort());
  ASSERT_TRUE(person.Enter("Solo", "pw", true));
  person.Queue(0, true, 1500);  // ranked, but computer seats make it unrated
  auto infoText = person.ReceiveStarting("gameInfo/", 5000ms);
  ASSERT_TRUE(infoText);
  EXPECT_EQ(person.Receive(), "matchMaking/4");
  auto info = *Protocol::ParseGameInfo(*infoText);
  int mySeat = -1;
  for (int s = 0; s < 4; ++s) {
    if (info.users[s] == "Solo")
      mySeat = s;
    else
      EXPECT_EQ(info.users[s].rfind("CPU-", 0), 0u) << info.users[s];
  }
  ASSERT_GE(mySeat, 0);
  Partita match(info.formazioneBianchi, info.formazioneNeri);
  std::string clocks;
  for (int guard = 0; guard < 3000 && !match.Over(); ++guard) {
    if (match.Turn() == Protocol::TurnOfSeat(mySeat)) {
      auto entry = Bot::RandomEntry(match, static_cast<uint64_t>(guard));
      ASSERT_TRUE(entry);
      person.SendDatagram(
          Protocol::WriteClientGame({info.match, match.Cronologia() + *entry, "0"}));
    }
    auto d = person.ReceiveDatagram(5000ms);
    ASSERT_TRUE(d) << "no state after " << match.MoveCount() << " moves";
    auto state = Protocol::ParseGameState(*d);
    ASSERT_TRUE(state);
    ASSERT_EQ(state->history.size(), match.Cronologia().size() + 5);
    ASSERT_TRUE(
        match.PlayEntry(std::string_view(state->history).substr(match.Cronologia().size())));
  }
  ASSERT_TRUE(match.Over());
  ASSERT_TRUE(Stored(1));
  auto record = FirstStoredMatch();
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->rated);
  EXPECT_FALSE(record->seats[(mySeat + 1) % 4].accountId.has_value());
}

TEST_F(ServerMatch, ARatedMatchMovesRatingsAndTheProfileShowsThem) {
  auto table = SeatFour(server_->GamePort(), "G", 5, true);
  ASSERT_TRUE(table);
  ASSERT_TRUE(PlayToMate(*table));
  ASSERT_TRUE(Stored(1));
  std::array<Server::Rating, 4> fresh{};
  std::array<Server::Rating, 4> want = Server::RateMatch(fresh, 1.0);
  // Signed in again (new connections), each sees the trophies of the new rating.
  std::array<std::string, 4> names = table->info.users;
  table.reset();
  for (int s = 0; s < 4; ++s) {
    Client c(server_->GamePort());
    std::optional<std::string> profile;
    for (int i = 0; i < 100; ++i) {
      c.Send("connect/" + names[s] + "/pw/0.6");
      profile = c.Receive();
      if (profile && *profile != "connectionError/User already in") break;
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(profile);
    auto p = Protocol::ParseProfile(*profile);
    ASSERT_TRUE(p) << *profile;
    EXPECT_EQ(p->trofei, Server::Trophies(want[s])) << names[s];
    EXPECT_EQ(p->trofei > 1500, s < 2) << "White won";
  }
  auto record = FirstStoredMatch();
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->rated);
  EXPECT_NEAR(record->seats[0].ratingAfter, want[0].rating, 1e-6);
}

TEST_F(ServerMatch, ASeatOutlivesItsTcpConnection) {
  auto table = SeatFour(server_->GamePort(), "T", 5, false);
  ASSERT_TRUE(table);
  ASSERT_TRUE(table->Play(Bot::LegalEntries(table->match)[0]));
  // The player on turn loses its TCP connection; its moves over UDP still count.
  const int seat = Protocol::SeatOfTurn(table->match.Turn());
  table->seats[seat]->CloseTcp();
  for (int i = 0; i < 100 && Metric("sarnivel_signed_in_users") > 3; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(table->Play(Bot::LegalEntries(table->match)[0]));
  EXPECT_EQ(Metric("sarnivel_signed_in_users"), 3);
}

TEST_F(ServerMatch, RankedQueuesWidenTheirWindowWithWaiting) {
  // A rated match spreads the four ratings apart.
  {
    auto table = SeatFour(server_->GamePort(), "N", 5, true);
    ASSERT_TRUE(table);
    ASSERT_TRUE(PlayToMate(*table));
    ASSERT_TRUE(Stored(1));
  }
  for (double growth : {0.0, 1000.0}) {
    server_->Stop();
    server_.reset();
    Server::Options o = TestOptions(dir_);
    o.rankedWindowGrowth = growth;
    Start(o);
    std::vector<std::unique_ptr<Client>> four;
    for (int i = 0; i < 4; ++i) {
      four.push_back(std::make_unique<Client>(server_->GamePort()));
      auto profile = four.back()->Enter("N" + std::to_string(i), "pw", false);
      ASSERT_TRUE(profile);
      four.back()->Queue(5, true, Protocol::ParseProfile(*profile)->trofei);
    }
    bool started = four[0]->ReceiveStarting("gameInfo/", 2500ms).has_value();
    EXPECT_EQ(started, growth > 0) << "growth " << growth;
  }
}

TEST_F(ServerMatch, AFlagFallsByTheServersOwnClock) {
  server_->Stop();
  Server::Options o = TestOptions(dir_);
  o.startingTimeMs = 400;
  o.lagAllowanceMs = 100;
  Start(o);
  auto table = SeatFour(server_->GamePort(), "F", 1, false);
  ASSERT_TRUE(table);
  ASSERT_TRUE(table->Play(Bot::LegalEntries(table->match)[0]));
  // Black-blue does not move: Black's flag falls on the server, White wins.
  ASSERT_TRUE(Stored(1));
  const std::string late = Bot::LegalEntries(table->match)[0];
  const double before = Rejected("match_over");
  table->Mover().SendDatagram(table->Game(table->match.Cronologia() + late));
  EXPECT_TRUE(table->Quiet(100ms));
  EXPECT_EQ(Rejected("match_over"), before + 1);
  auto record = FirstStoredMatch();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->reason, "flag");
  EXPECT_EQ(record->result, "white");
  EXPECT_EQ(record->history, table->match.Cronologia());
}

TEST_F(ServerMatch, ARestartOnTheSameDataKeepsAccounts) {
  {
    Client c(server_->GamePort());
    ASSERT_TRUE(c.Enter("Keeper", "pw", true));
  }
  server_->Stop();
  server_.reset();
  Start(TestOptions(dir_));
  Client c(server_->GamePort());
  c.Send("connect/keeper/pw/0.6");
  EXPECT_EQ(c.Receive(), "connect/0/0/1500/0/0/0/0/0");
  Client wrong(server_->GamePort());
  wrong.Send("signin/KEEPER/pw/0.6");
  EXPECT_EQ(wrong.Receive(), "connectionError/Error Username Signin");
}
