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
  double Metric(const std::string& line) const { return ServerTest::Metric(*server_, line); }
  double Rejected(const char* reason) const { return Metric(RejectedLine(reason)); }
  // Waits until the server has written `n` finished matches.
  bool Stored(int n) {
    return Eventually([&] { return Metric("sarnivel_matches_stored_total") >= n; });
  }
  // Waits until the server has refused one more message for `reason` than
  // `before`, and says whether it is exactly one.
  ::testing::AssertionResult RejectedOnce(const char* reason, double before) const {
    return MetricReaches(*server_, RejectedLine(reason), before + 1);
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
  const double over = Rejected("match_over");
  table->seats[0]->SendDatagram(table->Game(table->match.Cronologia() + "1213 "));
  EXPECT_TRUE(RejectedOnce("match_over", over));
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
      {"square off the board", &mover, table->Game(h + "0819 "), "illegal_move"},
      {"shorter history", &mover, table->Game(""), "stale_history"},
      {"forked history", &mover, table->Game(first.back() + next), "forked_history"},
      {"two moves at once", &mover, table->Game(h + next + next), "skipped_moves"},
      {"malformed", &mover, "game/notanumber/" + h + next + "/0", "datagram_malformed"},
      {"unknown keyword", &mover, "move/" + std::to_string(id) + "/" + h + next,
       "datagram_malformed"},
  };
  for (const Case& c : cases) {
    const double before = Rejected(c.reason);
    const double corrected = Metric("sarnivel_states_corrected_total");
    c.from->SendDatagram(c.text);
    // Refused first, so nothing sent for it can still be on the way.
    EXPECT_TRUE(RejectedOnce(c.reason, before)) << c.name;
    // A seat of the match is answered with the match's state, to mend its board.
    const bool seated =
        c.from != &stranger && c.text.rfind("game/" + std::to_string(id) + "/", 0) == 0;
    if (seated)
      EXPECT_TRUE(MetricReaches(*server_, "sarnivel_states_corrected_total", corrected + 1))
          << c.name;
    else
      EXPECT_EQ(Metric("sarnivel_states_corrected_total"), corrected) << c.name;
    EXPECT_TRUE(table->Quiet(100ms)) << c.name;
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
  EXPECT_TRUE(MetricReaches(*server_, "sarnivel_duplicate_moves_total", before + 1));
}

TEST_F(ServerMatch, APromotionMustNameItsPiece) {
  // One match a piece: White's first player marches a pawn to the last rank
  // while the others make way. Without its letter the promotion is refused,
  // with it relayed, and the new piece then moves as that piece.
  server_->Stop();
  Server::Options o = TestOptions(dir_);
  o.seed = 5;  // the same formations every run
  Start(o);
  struct Case {
    char letter;
    rules::Kind kind;
  };
  const Case cases[] = {
      {'R', rules::kQueen}, {'C', rules::kKnight}, {'A', rules::kBishop}, {'T', rules::kRook}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("promotion letter ") + c.letter);
    auto table = SeatFour(server_->GamePort(), std::string("Q") + c.letter, 5, false);
    ASSERT_TRUE(table);
    std::mt19937 rng(7);
    std::string promotion;
    for (int moves = 0; moves < 60 && promotion.empty() && !table->match.Over(); ++moves) {
      const std::string entry = PromotionMarch(table->match, 0, rng, c.letter);
      if (entry[4] != ' ')
        promotion = entry;
      else
        ASSERT_TRUE(table->Play(entry));
    }
    ASSERT_FALSE(promotion.empty()) << table->match.Cronologia();
    const double before = Rejected("illegal_move");
    table->Mover().SendDatagram(
        table->Game(table->match.Cronologia() + promotion.substr(0, 4) + " "));
    EXPECT_TRUE(RejectedOnce("illegal_move", before));
    EXPECT_TRUE(table->Quiet(100ms));
    ASSERT_TRUE(table->Play(promotion));
    const int square = rules::Sq(promotion[2] - '0', promotion[3] - '0');
    EXPECT_EQ(rules::KindOf(table->match.Position().pc[square]), c.kind);
    // Its next move, one of that piece, is relayed only if the server's board agrees.
    while (!table->match.Over() && table->match.Turn() != 0)
      ASSERT_TRUE(table->Play(PromotionMarch(table->match, 0, rng)));
    std::string own;
    for (const std::string& e : Bot::LegalEntries(table->match))
      if (rules::Sq(e[0] - '0', e[1] - '0') == square) own = e;
    ASSERT_FALSE(own.empty()) << "the new piece cannot move: " << table->match.Cronologia();
    ASSERT_TRUE(table->Play(own));
  }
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
    std::optional<std::string> profile = EnterOnceLeft(c, "connect/" + names[s] + "/pw/0.6");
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
  ASSERT_TRUE(Eventually([&] { return Metric("sarnivel_signed_in_users") == 3; }));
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
  const std::string queued = "sarnivel_queued_players{time_control=\"5\",ranked=\"1\"}";
  for (double growth : {0.0, 1000.0}) {
    SCOPED_TRACE("growth " + std::to_string(growth));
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
    if (growth > 0) {
      // The window widens on the server's once-a-second tick.
      EXPECT_TRUE(four[0]->ReceiveStarting("gameInfo/", 10s));
    } else {
      // All four wait, and two ticks later still no window takes them.
      ASSERT_TRUE(Eventually([&] { return Metric(queued) == 4; }));
      EXPECT_FALSE(four[0]->ReceiveStarting("gameInfo/", 2500ms));
      EXPECT_EQ(Metric(queued), 4);
    }
  }
}

TEST_F(ServerMatch, AFlagFallsByTheServersOwnClock) {
  // The army on turn that does not move loses on the server's clock alone.
  // White's one move has two seconds to arrive; the fall is then waited for.
  struct Case {
    const char* name;
    int whiteMoves;
    int32_t startingTimeMs;
    const char* result;
  };
  const Case cases[] = {
      {"White never moves", 0, 400, "black"},
      {"Black-blue never answers", 1, 2000, "white"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Stop();
    server_.reset();
    dir_ = FreshDir(std::string("flag-") + std::to_string(c.whiteMoves));
    Server::Options o = TestOptions(dir_);
    o.startingTimeMs = c.startingTimeMs;
    o.lagAllowanceMs = 100;
    Start(o);
    auto table = SeatFour(server_->GamePort(), "F", 1, false);
    ASSERT_TRUE(table);
    for (int m = 0; m < c.whiteMoves; ++m)
      ASSERT_TRUE(table->Play(Bot::LegalEntries(table->match)[0]));
    ASSERT_TRUE(Stored(1));
    const std::string late = Bot::LegalEntries(table->match)[0];
    const double before = Rejected("match_over");
    table->Mover().SendDatagram(table->Game(table->match.Cronologia() + late));
    EXPECT_TRUE(RejectedOnce("match_over", before));
    EXPECT_TRUE(table->Quiet(100ms));
    auto record = FirstStoredMatch();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->reason, "flag");
    EXPECT_EQ(record->result, c.result);
    EXPECT_EQ(record->history, table->match.Cronologia());
  }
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
  // Another case than at sign-up: names compare without case after the reload too, both for
  // entering here and for refusing KEEPER as taken below.
  c.Send("connect/keeper/pw/0.6");
  EXPECT_EQ(c.Receive(), "connect/0/0/1500/0/0/0/0/0");
  Client wrong(server_->GamePort());
  wrong.Send("signin/KEEPER/pw/0.6");
  EXPECT_EQ(wrong.Receive(), "connectionError/Error Username Signin");
}

TEST_F(ServerMatch, ALeaverIsPlayedByAComputerAfterTheGraceAndHasTheSeatBackOnSigningInAgain) {
  server_->Stop();
  server_.reset();
  Server::Options o = TestOptions(dir_);
  o.leaverGraceSeconds = 1;
  Start(o);
  // Clients of the original protocol only: they never announce the extension.
  auto table = SeatFour(server_->GamePort(), "G", 5, false);
  ASSERT_TRUE(table);
  ASSERT_TRUE(table->Play(Bot::LegalEntries(table->match)[0]));
  const int leaver = Protocol::SeatOfTurn(table->match.Turn());
  table->seats[leaver]->CloseTcp();
  // After the grace a computer moves for the seat; the others hear the move.
  const int watcher = (leaver + 1) % 4;
  std::optional<Protocol::GameState> moved;
  ASSERT_TRUE(Eventually([&] {
    while (auto d = table->seats[watcher]->ReceiveDatagram(100ms)) {
      auto state = Protocol::ParseGameState(*d);
      if (state && state->history.size() > table->match.Cronologia().size()) moved = state;
    }
    return moved.has_value();
  }));
  ASSERT_TRUE(table->match.PlayEntry(moved->history.substr(table->match.Cronologia().size())));
  table->clocks = moved->clocks;
  EXPECT_EQ(Metric("sarnivel_running_matches"), 1);

  // Back from a new connection and port: the original messages, then the state.
  auto back = std::make_unique<Client>(server_->GamePort());
  ASSERT_TRUE(back->Enter(table->info.users[leaver], "pw", false));
  back->Send(Protocol::WriteCreateRoom({back->name}));
  ASSERT_TRUE(back->ReceiveStarting("createRoom/"));
  EXPECT_EQ(back->Receive(), Protocol::WriteGameInfo(table->info));
  EXPECT_EQ(back->Receive(), "matchMaking/4");
  auto d = back->ReceiveDatagram(5000ms);
  ASSERT_TRUE(d);
  EXPECT_EQ(Protocol::ParseGameState(*d)->history, table->match.Cronologia());
  EXPECT_FALSE(back->Receive(300ms)) << "nothing of the extension";
  table->seats[leaver] = std::move(back);
  // The seat is the player's again: the four play it to mate, the computer nowhere.
  for (auto& seat : table->seats)
    while (seat->ReceiveDatagram(50ms)) {
    }
  ASSERT_TRUE(PlayToMate(*table));
  ASSERT_TRUE(Stored(1));
  auto record = FirstStoredMatch();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->history, table->match.Cronologia());
  EXPECT_EQ(record->reason, "mate");
}
