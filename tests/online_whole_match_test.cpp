// The game itself (its User, lobby and match screen, pressed square by
// square) and three protocol clients queue on the real server and play one
// match to mate: every move travels through the server's relay.
#if defined(SARNIVEL_EMBEDDED_SERVER)
#include <gtest/gtest.h>

#include <optional>

#include "match/shared_play_offline.h"
#include "online/settings_online.h"
#include "online/user.h"
#include "online_menu_support.h"
#include "server_test_support.h"

namespace {

using namespace std::chrono_literals;

std::string SquareName(char x, char y) { return std::string("square ") + x + y; }

TEST(OnlineWholeMatch, TheGameAndThreeClientsPlayToMateThroughTheServer) {
  const auto dir = ServerTest::FreshDir("online-whole");
  auto started = Server::GameServer::Start(ServerTest::TestOptions(dir));
  ASSERT_TRUE(started) << started.Reason();
  auto& server = *started;
  online_test::Game game("http://127.0.0.1:" + std::to_string(server->HttpPort()) + "/Sarnivel/GetIPServer.php",
                         server->GamePort());
  game.Start();
  game.Frame();
  ASSERT_TRUE(game.Press("OnButtonOnlineClick"));
  ASSERT_TRUE(game.Press("OnButtonSignInOnlineMenu"));
  game.Fill("UsernameSignIn", "Host");
  game.Fill("PasswordSignIn", "pw");
  game.Fill("ConfirmPasswordSignIn", "pw");
  ASSERT_TRUE(game.Press("OnButtonSignIn"));
  ASSERT_TRUE(game.RunUntil([&] { return game.Screen() == "MenuOnline"; }));
  game.Frame();
  ASSERT_TRUE(game.Press("ButtonPlayPlayOnClick"));  // 15+15, normal play

  std::vector<std::unique_ptr<ServerTest::Client>> others;
  for (int i = 0; i < 3; ++i) {
    others.push_back(std::make_unique<ServerTest::Client>(server->GamePort()));
    ASSERT_TRUE(others.back()->Enter("Guest" + std::to_string(i), "pw", true));
    others.back()->Queue(5, false, 1500);
  }
  Protocol::GameInfo info;
  for (auto& c : others) {
    auto text = c->ReceiveStarting("gameInfo/");
    ASSERT_TRUE(text);
    info = *Protocol::ParseGameInfo(*text);
  }
  ASSERT_TRUE(game.RunUntil([&] { return game.Screen() == "PlayOnline"; }));
  std::array<ServerTest::Client*, 4> seat{};
  int gameSeat = -1;
  for (int s = 0; s < 4; ++s) {
    if (info.users[s] == "Host") gameSeat = s;
    for (auto& c : others)
      if (c->name == info.users[s]) seat[s] = c.get();
  }
  ASSERT_GE(gameSeat, 0);
  EXPECT_EQ(SettingsOnline.myTurn, Protocol::TurnOfSeat(gameSeat));

  // The match as the clients see it, from the server's states.
  Partita match(info.formazioneBianchi, info.formazioneNeri);
  std::optional<std::string> sentFor;  // the history a move was last chosen for
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (!match.Over() && std::chrono::steady_clock::now() < until) {
    game.Frame();
    for (ServerTest::Client* c : seat) {
      if (!c) continue;
      while (auto d = c->ReceiveDatagram(0ms)) {
        auto state = Protocol::ParseGameState(*d);
        if (!state || state->history.size() != match.Cronologia().size() + 5) continue;
        ASSERT_TRUE(match.PlayEntry(std::string_view(state->history).substr(match.Cronologia().size())));
      }
    }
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
      // The game's player avoids promotions: the chooser is its own test.
      if (entry[4] != ' ') {
        for (const std::string& e : Bot::LegalEntries(match))
          if (e[4] == ' ') entry = e;
        if (entry[4] != ' ') GTEST_SKIP() << "only a promotion is left for the game's seat";
      }
      game.Frame();
      for (const std::string& sq : {SquareName(entry[0], entry[1]), SquareName(entry[2], entry[3])}) {
        auto at = game.loop->Locate(sq);
        ASSERT_TRUE(at) << sq;
        game.loop->Step(platform_test::Down(at->x, at->y));
        game.loop->Step(platform_test::Up(at->x, at->y));
      }
    } else {
      seat[moverSeat]->SendDatagram(
          Protocol::WriteClientGame({info.match, match.Cronologia() + entry, "0"}));
    }
    sentFor = match.Cronologia();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(match.WhyOver(), Outcome::Checkmate)
      << match.MoveCount() << " moves, the game at " << SharedPlayOffline.partita.MoveCount() << " in seat "
      << gameSeat << ": " << match.Cronologia();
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

}  // namespace
#endif
