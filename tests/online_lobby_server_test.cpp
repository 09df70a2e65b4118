// The game against the real server started in-process on free ports: an
// account made and signed in, the server's refusals as the panels show
// them, a queue filled by computer seats into the match screen, and the
// connection box when the server stops and its end when it is back.
#if defined(SARNIVEL_EMBEDDED_SERVER)
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/online_server.h"
#include "online/settings_online.h"
#include "online/user.h"
#include "online/user_connection.h"
#include "online_menu_support.h"
#include "server_test_support.h"

namespace {

using online_test::Game;
using namespace std::chrono_literals;

class RealServer : public ::testing::Test {
 protected:
  // On a port given, the bind is tried again for a while: the port a server
  // just left may still be held a moment, by its own sockets or another's.
  void StartServer(std::optional<int> botWait = std::nullopt, uint16_t gamePort = 0) {
    Server::Options o = ServerTest::TestOptions(dir);
    o.botWaitSeconds = botWait;
    o.gamePort = gamePort;
    const auto until = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      auto started = Server::GameServer::Start(o);
      if (started) {
        server = std::move(started.Value());
        return;
      }
      ASSERT_TRUE(gamePort != 0 && std::chrono::steady_clock::now() < until) << started.Reason();
      std::this_thread::sleep_for(20ms);
    }
  }
  void SetUp() override { StartServer(); }
  void TearDown() override {
    server.reset();
    test_folders::RemoveWhenPassed(dir);
  }
  // The server's metrics come to hold the line (its counters are updated on
  // its own thread), within a few seconds.
  ::testing::AssertionResult MetricsShow(const std::string& line) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      const std::string text = server->MetricsText();
      if (text.find(line + "\n") != std::string::npos) return ::testing::AssertionSuccess();
      if (std::chrono::steady_clock::now() > until)
        return ::testing::AssertionFailure() << "no '" << line << "' in\n" << text;
      std::this_thread::sleep_for(5ms);
    }
  }
  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(server->HttpPort()) + "/Sarnivel/GetIPServer.php";
  }
  // Through the menu's panel of the path, up to the lobby or a message.
  void Attempt(Game& game, bool signIn, const std::string& user, const std::string& password) {
    game.Start();
    game.Frame();
    ASSERT_TRUE(game.Press("OnButtonOnlineClick"));
    if (signIn) {
      ASSERT_TRUE(game.Press("OnButtonSignInOnlineMenu"));
      game.Fill("UsernameSignIn", user);
      game.Fill("PasswordSignIn", password);
      game.Fill("ConfirmPasswordSignIn", password);
      ASSERT_TRUE(game.Press("OnButtonSignIn"));
    } else {
      game.Fill("UserNameOnline", user);
      game.Fill("PasswordOnline", password);
      ASSERT_TRUE(game.Press("OnButtonEnterOnlineMenu"));
    }
  }

  online_test::NetProbe net;  // outlives each test's game
  std::filesystem::path dir = ServerTest::FreshDir("online-lobby");
  // Held by pointer so that a test can take the server away and start another one halfway.
  std::unique_ptr<Server::GameServer> server;
};

// The trophies are compared with what the server gave the User, not with a fixed number.
// UDPConnected shows that the datagram link was confirmed besides the main connection.
TEST_F(RealServer, ANewAccountReachesTheLobbyAndItsRoom) {
  Game game(Url(), server->GamePort());
  Attempt(game, true, "alice", "pw");
  ASSERT_TRUE(game.RunUntil([&] { return game.Screen() == "MenuOnline"; }));
  game.Frame();
  EXPECT_FALSE(User::FotoProfilo.empty());
  EXPECT_TRUE(User::UDPConnected);
  EXPECT_EQ(game.Text("RoomNamePlayText"), "alice's room");
  EXPECT_EQ(game.Text("TrofeiSingoloText"), std::to_string(User::Trofei));
}

// One refused attempt: which panel is used, what is typed, and the exact text its message label
// must show.
struct Refusal {
  const char* name;
  bool signIn;
  const char* user;
  const char* password;
  const char* label;
  const char* message;
};

// A wrong password and an unknown name give the same message, so the panel does not tell whether
// an account exists.
const Refusal kRefusals[] = {
    {"NameTaken", true, "bob", "other", "ErrorMessagesSignIn", "Username is already used"},
    {"WrongPassword", false, "bob", "wrong", "ErrorMessagesOnline", "Username/password uncorrect"},
    {"NoSuchUser", false, "nobody", "pw", "ErrorMessagesOnline", "Username/password uncorrect"},
    {"AlreadyIn", false, "carl", "pw", "ErrorMessagesOnline", "User already in"},
};

class RealServerRefusal : public RealServer, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RealServerRefusal, ThePanelSaysWhy) {
  const Refusal& r = GetParam();
  {
    // bob's client goes away at the end of this block, which leaves his account but nobody signed
    // in. Otherwise the wrong password case could be answered with "User already in".
    ServerTest::Client made(server->GamePort());
    ASSERT_TRUE(made.Enter("bob", "pw", true));
  }
  // carl stays signed in elsewhere.
  ServerTest::Client carl(server->GamePort());
  // Must stay in scope until the end of the test, since the AlreadyIn case needs this connection
  // open.
  ASSERT_TRUE(carl.Enter("carl", "pw", true));
  Game game(Url(), server->GamePort());
  Attempt(game, r.signIn, r.user, r.password);
  ASSERT_TRUE(game.RunUntil([&] { return game.Text(r.label) == r.message; })) << game.Text(r.label);
  // A refusal leaves the player in the menu, where another try is possible.
  EXPECT_EQ(game.Screen(), "Menu");
}

INSTANTIATE_TEST_SUITE_P(Cases, RealServerRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RealServer, ComputerSeatsFillTheQueueIntoTheMatch) {
  server.reset();
  ASSERT_NO_FATAL_FAILURE(StartServer(0));
  Game game(Url(), server->GamePort());
  Attempt(game, true, "erin", "pw");
  ASSERT_TRUE(game.RunUntil([&] { return game.Screen() == "MenuOnline"; }));
  ASSERT_TRUE(game.Press("Button5e3PlayOnClick"));
  ASSERT_TRUE(game.Press("ButtonPlayPlayOnClick"));
  ASSERT_TRUE(game.RunUntil([&] { return game.Screen() == "PlayOnline"; }, 20s));
  const SettingsOnlineState& s = SettingsOnline;
  const std::string seats[4] = {s.Username1, s.Username2, s.Username3, s.Username4};
  const int turnOfSeat[4] = {0, 2, 1, 3};
  int mine = -1;
  for (int i = 0; i < 4; ++i)
    if (seats[i] == "erin") mine = turnOfSeat[i];
  ASSERT_NE(mine, -1);
  EXPECT_EQ(s.myTurn, mine);
  EXPECT_EQ(s.tipologiaPartita, 3);
  EXPECT_TRUE(MetricsShow("sarnivel_running_matches 1"));
}

TEST_F(RealServer, TheBoxWhenTheServerStopsAndReconnectWhenItIsBack) {
  UserConnection::checkSeconds = 0.05f;
  Game game(Url(), server->GamePort());
  Attempt(game, true, "fay", "pw");
  ASSERT_TRUE(game.RunUntil([&] { return game.Screen() == "MenuOnline"; }));
  const uint16_t port = server->GamePort();
  server->Stop();
  server.reset();
  ASSERT_TRUE(game.RunUntil([&] { return game.DrewText("Your connecton drop down"); }));
  EXPECT_TRUE(game.DrewText("Reconnect"));

  // While it is away a press changes nothing: the attempt is refused, and
  // the frames after it still show the box.
  const int done = net.ConnectsDone();
  ASSERT_TRUE(game.Tap("Reconnect"));
  ASSERT_TRUE(game.RunUntil([&] { return net.ConnectsDone() > done; }));
  game.Frames(10);
  EXPECT_TRUE(game.DrewText("Your connecton drop down"));

  ASSERT_NO_FATAL_FAILURE(StartServer(std::nullopt, port));
  ASSERT_TRUE(game.Tap("Reconnect"));
  ASSERT_TRUE(game.RunUntil(
      [&] { return !game.DrewText("Your connecton drop down") && User::UDPConnected; }));
  EXPECT_EQ(game.Screen(), "MenuOnline");
  EXPECT_TRUE(MetricsShow("sarnivel_signed_in_users 1"));
}

// With the extension, Cancel takes the player out of the server's queue
// and Sign out off the server.
TEST_F(RealServer, CancelLeavesTheQueueAndSignOutTheServer) {
  Game game(Url(), server->GamePort());
  game.WriteData("config.json", R"({"online": {"extension": true}})");
  Attempt(game, true, "hal", "pw");
  ASSERT_TRUE(game.RunUntil([&] { return game.Screen() == "MenuOnline" && User::Extension; }));
  const std::string queue = "sarnivel_queued_players{time_control=\"5\",ranked=\"0\"} ";
  ASSERT_TRUE(game.Press("ButtonPlayPlayOnClick"));
  ASSERT_TRUE(game.RunUntil([&] { return game.Text("UtentiMatchMakingText") == "1/4"; }));
  EXPECT_TRUE(MetricsShow(queue + "1"));
  ASSERT_TRUE(game.Press("ButtonCancelMatchmakingOnClick"));
  EXPECT_TRUE(game.RunUntil([&] { return game.Text("UtentiMatchMakingText") == "0/4"; }));
  EXPECT_TRUE(MetricsShow(queue + "0"));
  EXPECT_TRUE(MetricsShow("sarnivel_signed_in_users 1"));
  ASSERT_TRUE(game.Press("ButtonSignOutOnClick"));
  EXPECT_TRUE(MetricsShow("sarnivel_signed_in_users 0"));
  game.Frame();
  EXPECT_EQ(game.Screen(), "Menu");
}

// A fresh install: no directory anywhere, so the first attempt starts the
// game's own server, and its computer seats fill the queue.
TEST(EmbeddedServer, OnlineWorksOutOfTheBox) {
  // Neither a directory address nor a port is given, so the game can get to the lobby only through
  // the embedded server.
  Game game("", 0);
  InstallEmbeddedServer();
  game.Start();
  game.Frame();
  ASSERT_TRUE(game.Press("OnButtonOnlineClick"));
  ASSERT_TRUE(game.Press("OnButtonSignInOnlineMenu"));
  game.Fill("UsernameSignIn", "gail");
  game.Fill("PasswordSignIn", "pw");
  game.Fill("ConfirmPasswordSignIn", "pw");
  ASSERT_TRUE(game.Press("OnButtonSignIn"));
  // From here on failures are EXPECT, so that StopEmbeddedServer is still reached.
  EXPECT_TRUE(game.RunUntil([&] { return game.Screen() == "MenuOnline"; }));
  EXPECT_EQ(User::IpServer, "127.0.0.1");
  EXPECT_TRUE(game.Press("ButtonPlayPlayOnClick"));
  EXPECT_TRUE(game.RunUntil([&] { return game.Screen() == "PlayOnline"; }, 30s));
  StopEmbeddedServer();
}

}  // namespace
#endif
