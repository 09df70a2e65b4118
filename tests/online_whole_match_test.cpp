// The game itself (its User, lobby and match screen, pressed square by
// square) and three protocol clients queue on the real server and play one
// match to mate, and one in which the game's player promotes: every move
// travels through the server's relay.
#if defined(SARNIVEL_EMBEDDED_SERVER)
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bot/bot.h"
#include "match/shared_play_offline.h"
#include "online/settings_online.h"
#include "online/user.h"
#include "online_menu_support.h"
#include "rules/history.h"
#include "server_test_support.h"

namespace {

using namespace std::chrono_literals;

std::string SquareName(char x, char y) { return std::string("square ") + x + y; }

// The real server, the game signed up as "Host" and queued for 15+15, and
// three protocol clients queued with it: one match, the game in one seat.
struct SeatedTable {
  std::filesystem::path dir = ServerTest::FreshDir("online-whole");
  std::unique_ptr<Server::GameServer> server;
  std::unique_ptr<online_test::Game> game;
  std::vector<std::unique_ptr<ServerTest::Client>> others;
  Protocol::GameInfo info;
  std::array<ServerTest::Client*, 4>
      seat{};  // the protocol client of each seat, none for the game's
  int gameSeat = -1;

  // Empty when seated, else what went wrong.
  std::string Seat() {
    Server::Options options = ServerTest::TestOptions(dir);
    options.seed = 11;  // the same formations and seats every run
    auto started = Server::GameServer::Start(options);
    if (!started) return started.Reason();
    server = std::move(*started);
    game = std::make_unique<online_test::Game>(
        "http://127.0.0.1:" + std::to_string(server->HttpPort()) + "/Sarnivel/GetIPServer.php",
        server->GamePort());
    game->Start();
    game->Frame();
    if (!game->Press("OnButtonOnlineClick") || !game->Press("OnButtonSignInOnlineMenu"))
      return "no sign-in panel";
    game->Fill("UsernameSignIn", "Host");
    game->Fill("PasswordSignIn", "pw");
    game->Fill("ConfirmPasswordSignIn", "pw");
    if (!game->Press("OnButtonSignIn")) return "no sign-in button";
    if (!game->RunUntil([&] { return game->Screen() == "MenuOnline"; })) return "no lobby";
    game->Frame();
    if (!game->Press("ButtonPlayPlayOnClick")) return "no Play";  // 15+15, normal play
    for (int i = 0; i < 3; ++i) {
      others.push_back(std::make_unique<ServerTest::Client>(server->GamePort()));
      if (!others.back()->Enter("Guest" + std::to_string(i), "pw", true))
        return "a client could not sign up";
      others.back()->Queue(5, false, 1500);
    }
    for (auto& c : others) {
      auto text = c->ReceiveStarting("gameInfo/");
      if (!text) return "no gameInfo for " + c->name;
      info = *Protocol::ParseGameInfo(*text);
    }
    if (!game->RunUntil([&] { return game->Screen() == "PlayOnline"; }))
      return "the game opened no match";
    for (int s = 0; s < 4; ++s) {
      if (info.users[s] == "Host") gameSeat = s;
      for (auto& c : others)
        if (c->name == info.users[s]) seat[s] = c.get();
    }
    return gameSeat < 0 ? "the game has no seat" : "";
  }

  // Presses the squares of `entry` on the game's board.
  void PlayOnTheGame(const std::string& entry) {
    game->Frame();
    for (const std::string& sq : {SquareName(entry[0], entry[1]), SquareName(entry[2], entry[3])}) {
      auto at = game->loop->Locate(sq);
      ASSERT_TRUE(at) << sq;
      game->loop->Step(platform_test::Down(at->x, at->y));
      game->loop->Step(platform_test::Up(at->x, at->y));
    }
  }

  // Presses `entry` on the game's board; a promotion takes the chooser's
  // first piece, the queen, so `entry` must name it.
  void PromoteOnTheGame(const std::string& entry) {
    ASSERT_EQ(entry[4], 'R') << entry;
    PlayOnTheGame(entry);
    ASSERT_TRUE(game->RunUntil([] { return SharedPlayOffline.selezionePromozionePedoni(); }));
    game->Frame();
    ASSERT_TRUE(game->Tap("")) << "the chooser's first piece, the queen";
  }

  // The states the clients received, played on `match` in order.
  void Follow(Partita& match) {
    for (ServerTest::Client* c : seat) {
      if (!c) continue;
      while (auto d = c->ReceiveDatagram(std::chrono::milliseconds(0))) {
        auto state = Protocol::ParseGameState(*d);
        if (!state || state->history.size() != match.Cronologia().size() + 5) continue;
        ASSERT_TRUE(
            match.PlayEntry(std::string_view(state->history).substr(match.Cronologia().size())));
      }
    }
  }
};

TEST(OnlineWholeMatch, TheGameAndThreeClientsPlayToMateThroughTheServer) {
  SeatedTable t;
  ASSERT_EQ(t.Seat(), "");
  online_test::Game& game = *t.game;
  const Protocol::GameInfo& info = t.info;
  const int gameSeat = t.gameSeat;
  EXPECT_EQ(SettingsOnline.myTurn, Protocol::TurnOfSeat(gameSeat));

  // The match as the clients see it, from the server's states.
  Partita match(info.formazioneBianchi, info.formazioneNeri);
  std::optional<std::string> sentFor;  // the history a move was last chosen for
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (!match.Over() && std::chrono::steady_clock::now() < until) {
    game.Frame();
    t.Follow(match);
    if (match.Over() || sentFor == match.Cronologia()) continue;
    const int moverSeat = Protocol::SeatOfTurn(match.Turn());
    // White thinks, Black plays at random: a mate comes soon.
    std::string entry;
    if (ArmyOfTurn(match.Turn()) == Army::White) {
      Bot::Limits limits;
      limits.nodes = 2000;
      entry = Bot::Choose(match, limits)->entry;
    } else {
      entry = *Bot::RandomEntry(match, static_cast<uint64_t>(match.MoveCount()));
    }
    if (moverSeat == gameSeat) {
      // Its move once the game holds the same position.
      if (SharedPlayOffline.partita.Cronologia() != match.Cronologia()) continue;
      // The game's player avoids promotions here (the next test promotes),
      // unless only promotions are left: then to a queen, with the chooser.
      if (entry[4] != ' ') {
        for (const std::string& e : Bot::LegalEntries(match))
          if (e[4] == ' ') entry = e;
      }
      if (entry[4] != ' ') {
        entry[4] = 'R';
        t.PromoteOnTheGame(entry);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
      } else {
        t.PlayOnTheGame(entry);
      }
    } else {
      t.seat[moverSeat]->SendDatagram(
          Protocol::WriteClientGame({info.match, match.Cronologia() + entry, "0"}));
    }
    sentFor = match.Cronologia();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(match.WhyOver(), Outcome::Checkmate)
      << match.MoveCount() << " moves, the game at " << SharedPlayOffline.partita.MoveCount()
      << " in seat " << gameSeat << ": " << match.Cronologia();
  EXPECT_GT(match.MoveCount(), 4) << "the game's player moved too";
  EXPECT_EQ(SharedPlayOffline.partita.Cronologia(), match.Cronologia());
  // The game shows the result to its player, White won.
  const bool white = ArmyOfTurn(Protocol::TurnOfSeat(gameSeat)) == Army::White;
  ASSERT_TRUE(game.RunUntil([&] { return game.DrewText(white ? "VICTORY" : "DEFEAT"); }))
      << "the game's history: " << match.Cronologia();
  EXPECT_TRUE(game.DrewText("Continue"));
  ASSERT_TRUE(game.Tap("Continue"));
  EXPECT_TRUE(game.RunUntil([&] { return game.Screen() == "MenuOnline"; }));
}

// The game's player marches a pawn down the a- to c-files to the last rank
// and picks a queen in the chooser; the other three play quiet moves on the
// d- to h-files. The promotion travels through the relay like any move.
TEST(OnlineWholeMatch, TheGamesPlayerPromotesThroughTheServer) {
  SeatedTable t;
  ASSERT_EQ(t.Seat(), "");
  online_test::Game& game = *t.game;
  const int gameTurn = Protocol::TurnOfSeat(t.gameSeat);
  Partita match(t.info.formazioneBianchi, t.info.formazioneNeri);
  std::optional<std::string> sentFor;
  std::mt19937 rng(7);
  const auto until = std::chrono::steady_clock::now() + 120s;
  std::optional<std::string> promoted;  // the history up to and with the promotion
  while (!promoted && !match.Over() && std::chrono::steady_clock::now() < until) {
    game.Frame();
    t.Follow(match);
    for (int k = 0; k + 5 <= static_cast<int>(match.Cronologia().size()); k += 5)
      if (match.Cronologia()[static_cast<size_t>(k) + 4] != ' ') promoted = match.Cronologia();
    if (promoted || match.Over() || sentFor == match.Cronologia()) continue;
    if (match.Turn() == gameTurn && SharedPlayOffline.partita.Cronologia() != match.Cronologia())
      continue;
    // The game's player marches a pawn of the a- to c-files, the others make way.
    const std::string entry = ServerTest::PromotionMarch(match, gameTurn, rng);
    ASSERT_FALSE(entry.empty());
    if (match.Turn() == gameTurn && entry[4] != ' ') {
      t.PromoteOnTheGame(entry);
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
    } else if (match.Turn() == gameTurn)
      t.PlayOnTheGame(entry);
    else
      t.seat[Protocol::SeatOfTurn(match.Turn())]->SendDatagram(
          Protocol::WriteClientGame({t.info.match, match.Cronologia() + entry, "0"}));
    sentFor = match.Cronologia();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(promoted) << match.MoveCount() << " moves, seat " << t.gameSeat << ": "
                        << match.Cronologia();
  // The queen's letter went out, and the game holds what the server relayed.
  const std::string& h = *promoted;
  EXPECT_EQ(h[h.size() - 1], 'R') << h;
  EXPECT_EQ(History::TurnToMove(h.substr(0, h.size() - 5)), gameTurn) << h;
  ASSERT_TRUE(game.RunUntil([&] { return SharedPlayOffline.partita.Cronologia() == h; })) << h;
  EXPECT_FALSE(SharedPlayOffline.selezionePromozionePedoni());
}

}  // namespace
#endif
