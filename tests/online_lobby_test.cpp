// The lobby "MenuOnline" and the connection monitor against a stand-in game
// server over loopback: the texts each button sends, the progress shown, the
// hand-over to the match screen, and the box after the server went away or
// flooded the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "match/shared_play_offline.h"
#include "online/online_link.h"
#include "online/settings_online.h"
#include "online/user.h"
#include "online/user_connection.h"
#include "online_menu_support.h"
#include "platform/tidy.h"
#include "protocol/protocol.h"

namespace {

using online_test::Directory;
using online_test::FakeGameServer;
using online_test::Game;
using namespace std::chrono_literals;

// Signed in as alice through the menu; the lobby shows and asked for a room.
// With `extension` the server is known to speak the extension and answers
// its announcement.
class Lobby : public ::testing::Test {
 protected:
  // The members are built in the order they are declared, so server and directory must stay above
  // game, which takes the port of one and the address of the other.
  Lobby() : directory("127.0.0.1"), game(directory.Url(), server.Port()) {}

  void SetUp() override {
    UserConnection::checkSeconds = 0.05f;
    if (extension) game.WriteData("config.json", R"({"online": {"extension": true}})");
    game.Stub("PlayOnline");
    game.Start();
    game.Frame();
    ASSERT_TRUE(game.Press("OnButtonOnlineClick"));
    game.Fill("UserNameOnline", "alice");
    game.Fill("PasswordOnline", "pw");
    ASSERT_TRUE(game.Press("OnButtonEnterOnlineMenu"));
    ASSERT_TRUE(
        game.RunUntil([&] { return server.received == "connect/alice/pw/0.6"; }, 10s, &server));
    // As a server does: the link is confirmed once a datagram came.
    ASSERT_TRUE(game.RunUntil([&] { return !server.datagrams.empty(); }, 10s, &server));
    server.Send("connect/3/1/1200/50/0/0/1/2<eof>UDPConnected<eof>");
    ASSERT_TRUE(game.RunUntil([&] { return game.Screen() == "MenuOnline"; }, 10s, &server));
    ASSERT_TRUE(Sent(extension ? "ext/1/createRoom/alice" : "createRoom/alice"));
    if (!extension) return;
    Say("ext/1<eof>");
    ASSERT_TRUE(User::Extension);
  }

  // The lobby sent exactly this since the last look.
  ::testing::AssertionResult Sent(const std::string& text) {
    game.RunUntil([&] { return server.received.size() >= seen + text.size(); }, 5s, &server);
    // Anything more would show in the next look.
    game.RunUntil([] { return false; }, 20ms, &server);
    const std::string got = server.received.substr(seen);
    seen = server.received.size();
    if (got != text)
      return ::testing::AssertionFailure() << "sent '" << got << "', not '" << text << "'";
    return ::testing::AssertionSuccess();
  }
  // The server's words, handled by the lobby: the game has read every byte,
  // the lobby has taken each whole message (it logs each one, in order), and
  // one more frame shows what they changed.
  void Say(const std::string& text) {
    const size_t logged = game.log.size();
    server.Send(text);
    ASSERT_TRUE(
        game.RunUntil([&] { return net.TcpBytesRead() >= server.BytesSent(); }, 10s, &server))
        << "the game read " << net.TcpBytesRead() << " of " << server.BytesSent() << " bytes";
    std::vector<std::string> whole;
    for (size_t at = 0, end; (end = text.find("<eof>", at)) != std::string::npos; at = end + 5)
      whole.push_back(text.substr(at, end - at));
    ASSERT_TRUE(game.RunUntil([&] { return LoggedInOrder(whole, logged); }, 10s, &server))
        << "the lobby did not take every message of '" << text << "'";
    game.Frame();
  }
  // The messages are among the log's lines from `from` on, in this order.
  bool LoggedInOrder(const std::vector<std::string>& messages, size_t from) const {
    size_t next = 0;
    for (size_t i = from; i < game.log.size() && next < messages.size(); ++i)
      if (game.log[i] == messages[next]) ++next;
    return next == messages.size();
  }
  bool Interactable(const char* name) { return game.Find(name)->interactable; }
  bool Shown(const char* name) { return game.Find(name)->ActiveInHierarchy(); }
  void BackKey() {
    plat::InputFrame f = platform_test::Idle();
    f.keys.push_back(plat::KeyPress{plat::Key::Escape});
    f.backKey = true;
    game.loop->Step(f);
  }

  online_test::NetProbe net;  // outlives the game, whose connections it made
  FakeGameServer server;
  Directory directory;
  Game game;
  size_t seen = std::string("connect/alice/pw/0.6").size();
  bool extension = false;
};

TEST_F(Lobby, AFreshLobbyShowsTheUserAndItsRoom) {
  EXPECT_EQ(game.Text("UsernameText"), "alice");
  EXPECT_EQ(game.Text("TrofeiSingoloText"), "1200");
  EXPECT_EQ(game.Text("TrofeiCoppiaText"), "0");
  EXPECT_EQ(game.Text("RoomNamePlayText"), "alice's room");
  EXPECT_EQ(game.Text("UtentiMatchMakingText"), "0/4");
  EXPECT_TRUE(Shown("PanelObject"));
  EXPECT_TRUE(Shown("PlayObject"));
  EXPECT_FALSE(Shown("MatchmakingObject"));
  // 15+15 and normal play are the settings at the start.
  EXPECT_FALSE(Interactable("Button15Plus15"));
  EXPECT_FALSE(Interactable("NormalPlayButton"));
  EXPECT_TRUE(Interactable("RankedPlayButton"));
}

// A press, what it sends, and the button it greys out.
struct Step {
  const char* press;
  const char* sent;
  const char* greyed;  // nullptr: none checked
};

TEST_F(Lobby, EachButtonSendsItsText) {
  // Until the room's code arrives the messages carry 0.
  ASSERT_TRUE(game.Press("Button1e0PlayOnClick"));
  EXPECT_TRUE(Sent("modifyRoom/0/0/0/alice////"));
  Say("createRoom/12<eof>modifyRoom<eof>");
  const Step steps[] = {
      {"Button5e3PlayOnClick", "modifyRoom/12/3/0/alice////", "Button5Plus3"},
      {"ButtonRankedPlayOnClick", "modifyRoom/12/3/1/alice////", "RankedPlayButton"},
      {"Button1e0PlayOnClick", "modifyRoom/12/0/1/alice////", "Button1Plus0"},
      {"Button3e0PlayOnClick", "modifyRoom/12/1/1/alice////", "Button3Plus0"},
      {"Button5e0PlayOnClick", "modifyRoom/12/2/1/alice////", "Button5Plus0"},
      {"Button10e0PlayOnClick", "modifyRoom/12/4/1/alice////", "Button10Plus0"},
      {"Button15e15PlayOnClick", "modifyRoom/12/5/1/alice////", "Button15Plus15"},
      {"ButtonNormalPlayOnClick", "modifyRoom/12/5/0/alice////", "NormalPlayButton"},
      // The bottom row's Play, Friends and Support are hidden, Ranking is the
      // extension's (LobbyRanking).
      {"ButtonPlayPlayOnClick", "matchmaking/12/1200", nullptr},
  };
  const char* timeButtons[] = {"Button1Plus0", "Button3Plus0",  "Button5Plus0",
                               "Button5Plus3", "Button10Plus0", "Button15Plus15"};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.press);
    ASSERT_TRUE(game.Press(s.press));
    EXPECT_TRUE(Sent(s.sent));
    if (!s.greyed) continue;
    EXPECT_FALSE(Interactable(s.greyed));
    // Of the time controls, only the chosen one is greyed out.
    if (std::string(s.greyed).find("Plus") == std::string::npos) continue;
    for (const char* b : timeButtons) {
      if (std::string(b) != s.greyed) {
        EXPECT_TRUE(Interactable(b)) << b;
      }
    }
  }
  EXPECT_TRUE(Shown("MatchmakingObject"));
  EXPECT_FALSE(Shown("PanelObject"));
  EXPECT_FALSE(Shown("PlayObject"));
}

// What the server says and the count the lobby must then show out of four.
struct Progress {
  const char* name;
  const char* said;
  const char* shown;
};

// "04" is shown as 4 but does not open the match, unlike a plain "4". A malformed message is
// dropped by itself, so the 3 after two bad ones still counts. Without its complete <eof> a
// message is not handled, and the count stays at 0.
const Progress kProgress[] = {
    {"Two", "matchMaking/2<eof>", "2/4"},
    {"LeadingZeroCountsButStartsNothing", "matchMaking/04<eof>", "4/4"},
    {"MalformedSkippedAlone", "createRoom/abc<eof>matchMaking/x<eof>matchMaking/3<eof>", "3/4"},
    {"SplitOverReads", "matchMaking/1<eo", "0/4"},
};

class LobbyProgress : public Lobby, public ::testing::WithParamInterface<Progress> {};

TEST_P(LobbyProgress, ShowsTheCount) {
  Say(GetParam().said);
  EXPECT_EQ(game.Text("UtentiMatchMakingText"), GetParam().shown);
  // Holds for the 4/4 case too, so the count shown is not what opens the match.
  EXPECT_EQ(game.Screen(), "MenuOnline");
}

INSTANTIATE_TEST_SUITE_P(Cases, LobbyProgress, ::testing::ValuesIn(kProgress),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lobby, MalformedMessagesAreLogged) {
  // The good reply follows the bad one in the same send; the 7 in the matchmaking text below
  // proves that it was used.
  Say("createRoom/abc<eof>createRoom/7<eof>");
  EXPECT_TRUE(game.Logged("Skipped a malformed createRoom reply"));
  ASSERT_TRUE(game.Press("ButtonPlayPlayOnClick"));
  EXPECT_TRUE(Sent("matchmaking/7/1200"));
}

TEST_F(Lobby, FourFoundOpensTheMatchAtTheNextFrame) {
  SettingsOnline.iDPartita = 0;
  ASSERT_TRUE(game.Press("ButtonPlayPlayOnClick"));
  ASSERT_TRUE(
      game.RunUntil([&] { return server.received.find("matchmaking/0/1200") != std::string::npos; },
                    5s, &server));
  server.Send("gameInfo/77/bob/alice/carl/dave/1236/456/0/1/2/3/1/5<eof>matchMaking/4<eof>");
  // Both read before the next frame, so that one frame handles both.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (net.TcpBytesRead() < server.BytesSent() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  ASSERT_GE(net.TcpBytesRead(), server.BytesSent());
  game.Frame();
  ASSERT_EQ(SettingsOnline.iDPartita, 77);
  // Handled this frame; the screen changes at the next.
  EXPECT_EQ(game.Screen(), "MenuOnline");
  game.Frame();
  EXPECT_EQ(game.Screen(), "PlayOnline");
  EXPECT_EQ(SettingsOnline.myTurn, 2);
  EXPECT_EQ(SettingsOnline.Username2, "alice");
  EXPECT_EQ(SharedPlayOffline.TimeInMillisecondsForWhite(), 900000);
  EXPECT_EQ(SharedPlayOffline.TimeAddedInATurn(), 15000);
}

// The server may name the account as it stored it, in another case than
// typed: the seat is still this player's.
struct SeatCase {
  const char* name;
  const char* users;  // the four seats of "gameInfo"
  int myTurn;
};

const SeatCase kSeats[] = {
    {"Exact", "bob/carl/dave/alice", 3},
    {"StoredCapital", "bob/Alice/carl/dave", 2},
    {"StoredUpperCase", "bob/carl/ALICE/dave", 1},
    {"FirstSeat", "aLiCe/bob/carl/dave", 0},
};

class LobbySeat : public Lobby, public ::testing::WithParamInterface<SeatCase> {};

TEST_P(LobbySeat, TheMatchOpensOnThePlayersSeat) {
  const SeatCase& c = GetParam();
  SettingsOnline.myTurn = (c.myTurn + 1) & 3;
  ASSERT_TRUE(game.Press("ButtonPlayPlayOnClick"));
  ASSERT_TRUE(Sent("matchmaking/0/1200"));
  Say(std::string("gameInfo/77/") + c.users + "/0123/0123/0/1/2/3/1/5<eof>matchMaking/4<eof>");
  ASSERT_TRUE(game.RunUntil([&] { return game.Screen() == "PlayOnline"; }, 10s, &server));
  EXPECT_EQ(SettingsOnline.myTurn, c.myTurn);
  EXPECT_EQ(SettingsOnline.iDPartita, 77);
}

INSTANTIATE_TEST_SUITE_P(Cases, LobbySeat, ::testing::ValuesIn(kSeats),
                         [](const auto& info) { return std::string(info.param.name); });

// A match with no seat for this player is not played from some other seat:
// the lobby says so, shows the room again, and the next search can open a
// match of its own.
TEST_F(Lobby, AMatchWithoutThePlayersSeatIsNotPlayed) {
  const char* foreign[] = {"bob/carl/dave/erin", "bob/alicia/carl/dave", "bob/alice_/carl/dave"};
  for (const char* users : foreign) {
    SCOPED_TRACE(users);
    ASSERT_TRUE(game.Press("ButtonPlayPlayOnClick"));
    ASSERT_TRUE(Sent("matchmaking/0/1200"));
    ASSERT_TRUE(Shown("MatchmakingObject"));
    Say(std::string("gameInfo/77/") + users + "/0123/0123/0/1/2/3/1/5<eof>matchMaking/4<eof>");
    game.Frames(5, &server);
    ASSERT_EQ(game.Screen(), "MenuOnline");
    EXPECT_TRUE(game.Logged("Match 77 has no seat for alice: not played"));
    EXPECT_EQ(game.Text("LobbyMessageText"), "The match found has no seat for you");
    EXPECT_TRUE(Shown("PanelObject"));
    EXPECT_TRUE(Shown("PlayObject"));
    EXPECT_FALSE(Shown("MatchmakingObject"));
    EXPECT_EQ(SettingsOnline.iDPartita, 0);
  }
  // Nothing of it lies over the room.
  plat::Gui& gui = game.loop->GetGui();
  EXPECT_EQ(plat::CheckTidy(
                plat::GatherTidyScene(game.loop->GetUi(), gui.Calls(), gui.Elements(), 540, 960)),
            std::vector<std::string>{});
  ASSERT_TRUE(game.Press("ButtonPlayPlayOnClick"));
  ASSERT_TRUE(Sent("matchmaking/0/1200"));
  EXPECT_EQ(game.Text("LobbyMessageText"), "");
  Say("gameInfo/78/bob/carl/dave/alice/0123/0123/0/1/2/3/1/5<eof>matchMaking/4<eof>");
  ASSERT_TRUE(game.RunUntil([&] { return game.Screen() == "PlayOnline"; }, 10s, &server));
  EXPECT_EQ(SettingsOnline.myTurn, 3);
  EXPECT_EQ(SettingsOnline.iDPartita, 78);
}

TEST_F(Lobby, DatagramsAreDiscardedUntilTheMatchIsSetUp) {
  const int read = net.DatagramsRead();
  server.SendDatagram("old state");
  // Once the game has it, the lobby's next frame drops it.
  ASSERT_TRUE(game.RunUntil([&] { return net.DatagramsRead() == read + 1; }, 10s, &server));
  game.Frame();
  EXPECT_TRUE(User::TakeMessaggiUDP().empty());
  Say("gameInfo/77/bob/alice/carl/dave/0123/0123/0/1/2/3/1/5<eof>");
  server.SendDatagram("0000 /1");
  ASSERT_TRUE(game.RunUntil([&] { return net.DatagramsRead() == read + 2; }, 10s, &server));
  game.Frame();
  // The new match's first state waits for the match screen.
  EXPECT_EQ(User::TakeMessaggiUDP(), std::vector<std::string>{"0000 /1"});
}

// Back, the back key and Sign out: the main menu, the connection closed
// (the server takes the player out of room and queue), with a server of
// either protocol. Only Sign out forgets the password.
struct Leaving {
  const char* name;
  const char* press;  // nullptr: the back key
  bool extension;
  bool keepsPassword;
};

const Leaving kLeavings[] = {
    {"Back", "ButtonBackLobbyOnClick", false, true},
    {"BackWithTheExtension", "ButtonBackLobbyOnClick", true, true},
    {"BackKey", nullptr, false, true},
    {"BackKeyWithTheExtension", nullptr, true, true},
    {"SignOut", "ButtonSignOutOnClick", false, false},
    {"SignOutWithTheExtension", "ButtonSignOutOnClick", true, false},
};

class LobbyLeaving : public Lobby, public ::testing::WithParamInterface<Leaving> {
 protected:
  LobbyLeaving() { extension = GetParam().extension; }
};

TEST_P(LobbyLeaving, ClosesTheConnectionForTheMainMenu) {
  const Leaving& c = GetParam();
  Say("createRoom/12<eof>");
  if (c.press)
    ASSERT_TRUE(game.Press(c.press));
  else
    BackKey();
  ASSERT_TRUE(game.RunUntil([&] { return server.peerClosed; }, 5s, &server));
  EXPECT_TRUE(Sent("")) << "leaving says nothing";
  EXPECT_EQ(game.Screen(), "Menu");
  EXPECT_FALSE(User::socket);
  EXPECT_FALSE(User::Extension);
  EXPECT_EQ(User::Password, c.keepsPassword ? "pw" : "");
  // The menu stays: no lobby for the session left, no box about its connection.
  game.Frames(36, &server);
  EXPECT_EQ(game.Screen(), "Menu");
  EXPECT_FALSE(game.DrewText("Your connecton drop down"));
  EXPECT_EQ(server.Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, LobbyLeaving, ::testing::ValuesIn(kLeavings),
                         [](const auto& info) { return std::string(info.param.name); });

// Left while the connection was lost or made again: the box goes with the
// lobby, and the UDP handshake Reconnect began ends with the session.
TEST_F(Lobby, LeavingEndsTheBoxAndTheReconnection) {
  server.CloseConnection();
  ASSERT_TRUE(
      game.RunUntil([&] { return game.DrewText("Your connecton drop down"); }, 10s, &server));
  BackKey();
  game.Frames(2, &server);
  EXPECT_EQ(game.Screen(), "Menu");
  EXPECT_FALSE(game.DrewText("Your connecton drop down"));

  // Signed in again; the server goes; Reconnect; Sign out before the server answers.
  ASSERT_TRUE(game.Press("OnButtonOnlineClick"));
  game.Fill("UserNameOnline", "alice");
  game.Fill("PasswordOnline", "pw");
  ASSERT_TRUE(game.Press("OnButtonEnterOnlineMenu"));
  ASSERT_TRUE(game.RunUntil(
      [&] { return server.Connections() == 2 && server.received == "connect/alice/pw/0.6"; }, 10s,
      &server));
  server.Send("connect/3/1/1200/50/0/0/1/2<eof>UDPConnected<eof>");
  ASSERT_TRUE(game.RunUntil([&] { return game.Screen() == "MenuOnline"; }, 10s, &server));
  server.CloseConnection();
  ASSERT_TRUE(
      game.RunUntil([&] { return game.DrewText("Your connecton drop down"); }, 10s, &server));
  server.datagrams.clear();
  ASSERT_TRUE(game.Tap("Reconnect"));
  ASSERT_TRUE(game.RunUntil(
      [&] { return server.Connections() == 3 && server.datagrams.size() >= 2; }, 10s, &server));
  ASSERT_TRUE(game.Press("ButtonSignOutOnClick"));
  ASSERT_TRUE(game.RunUntil([&] { return server.peerClosed; }, 5s, &server));
  game.Frames(5, &server);
  server.datagrams.clear();
  // Over three handshake periods of 1/60 s frames.
  game.Frames(200, &server);
  EXPECT_EQ(server.datagrams, std::vector<std::string>{});
  EXPECT_EQ(game.Screen(), "Menu");
  EXPECT_EQ(User::Password, "");
}

// Cancel shows the room again. Only a server of the extension hears it, and
// answers with the count; one of the original protocol keeps the player
// queued, so a match it finds later still opens.
class LobbyCancel : public Lobby, public ::testing::WithParamInterface<bool> {
 protected:
  LobbyCancel() { extension = GetParam(); }
};

TEST_P(LobbyCancel, ShowsTheRoomAndLeavesTheQueueWithTheExtension) {
  Say("createRoom/12<eof>");
  ASSERT_TRUE(game.Press("ButtonPlayPlayOnClick"));
  ASSERT_TRUE(Sent("matchmaking/12/1200"));
  Say("matchMaking/2<eof>");
  ASSERT_TRUE(Shown("MatchmakingObject"));
  ASSERT_TRUE(game.Press("ButtonCancelMatchmakingOnClick"));
  EXPECT_TRUE(Sent(extension ? "unqueue/12/" : ""));
  EXPECT_TRUE(Shown("PanelObject"));
  EXPECT_TRUE(Shown("PlayObject"));
  EXPECT_FALSE(Shown("MatchmakingObject"));
  EXPECT_EQ(game.Screen(), "MenuOnline");
  if (extension) {
    Say("matchMaking/0<eof>");
    EXPECT_EQ(game.Text("UtentiMatchMakingText"), "0/4");
    // Play looks again.
    ASSERT_TRUE(game.Press("ButtonPlayPlayOnClick"));
    EXPECT_TRUE(Sent("matchmaking/12/1200"));
    EXPECT_TRUE(Shown("MatchmakingObject"));
  } else {
    Say("gameInfo/77/bob/alice/carl/dave/0123/0123/0/1/2/3/1/5<eof>matchMaking/4<eof>");
    ASSERT_TRUE(game.RunUntil([&] { return game.Screen() == "PlayOnline"; }, 10s, &server));
    EXPECT_EQ(SettingsOnline.iDPartita, 77);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LobbyCancel, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "WithTheExtension" : "OriginalProtocol");
});

TEST_F(Lobby, AnAliveConnectionShowsNoBox) {
  // 36 frames of 1/60 s: the check, every 0.05 s of frames, runs a dozen times.
  game.Frames(36, &server);
  EXPECT_FALSE(game.DrewText("Your connecton drop down"));
}

TEST_F(Lobby, TheBoxAfterTheServerLeftThenReconnect) {
  server.CloseConnection();
  ASSERT_TRUE(
      game.RunUntil([&] { return game.DrewText("Your connecton drop down"); }, 10s, &server));
  EXPECT_TRUE(game.DrewText("Reconnect"));
  // The box fits the window and lies over the lobby as designed.
  plat::Gui& gui = game.loop->GetGui();
  EXPECT_EQ(plat::CheckTidy(
                plat::GatherTidyScene(game.loop->GetUi(), gui.Calls(), gui.Elements(), 540, 960)),
            std::vector<std::string>{});
  server.datagrams.clear();
  ASSERT_TRUE(game.Tap("Reconnect"));
  ASSERT_TRUE(game.RunUntil(
      [&] { return server.Connections() == 2 && server.received.size() >= 36; }, 10s, &server));
  EXPECT_EQ(server.received, "connect/alice/pw/0.6createRoom/alice");
  EXPECT_EQ(game.Screen(), "MenuOnline");
  ASSERT_TRUE(game.RunUntil([&] { return !server.datagrams.empty(); }, 10s, &server));
  EXPECT_EQ(server.datagrams.front(), "connect/alice");
  server.Send("connect/3/1/1200/50/0/0/1/2<eof>UDPConnected<eof>");
  // The next check finds the new connection alive; the link is confirmed again.
  EXPECT_TRUE(
      game.RunUntil([&] { return !game.DrewText("Your connecton drop down"); }, 10s, &server));
  EXPECT_TRUE(game.RunUntil([&] { return User::UDPConnected; }, 10s, &server));
}

// A sign-in refused after Reconnect ends the UDP handshake it began.
TEST_F(Lobby, ARefusedReconnectEndsTheUdpHandshake) {
  server.CloseConnection();
  ASSERT_TRUE(
      game.RunUntil([&] { return game.DrewText("Your connecton drop down"); }, 10s, &server));
  server.datagrams.clear();
  ASSERT_TRUE(game.Tap("Reconnect"));
  ASSERT_TRUE(game.RunUntil(
      [&] { return server.Connections() == 2 && server.datagrams.size() >= 2; }, 10s, &server));
  Say("connectionError/User already in<eof>");
  game.Frames(5, &server);
  server.datagrams.clear();
  // Over three handshake periods of 1/60 s frames.
  game.Frames(200, &server);
  EXPECT_EQ(server.datagrams, std::vector<std::string>{});
}

TEST_F(Lobby, ReconnectToAServerStillAwayChangesNothing) {
  server.CloseConnection();
  ASSERT_TRUE(
      game.RunUntil([&] { return game.DrewText("Your connecton drop down"); }, 10s, &server));
  online_test::ClosedPort away;
  User::GamePort = away.Port();
  const int done = net.ConnectsDone();
  ASSERT_TRUE(game.Tap("Reconnect"));
  // The attempt is refused; the frames after it change nothing.
  ASSERT_TRUE(game.RunUntil([&] { return net.ConnectsDone() > done; }, 10s, &server));
  game.Frames(10, &server);
  EXPECT_TRUE(game.DrewText("Your connecton drop down"));
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_EQ(game.Screen(), "MenuOnline");
}

TEST_F(Lobby, QuittingClosesTheConnection) {
  game.loop->RequestClose();
  const auto until = std::chrono::steady_clock::now() + 5s;
  // No frames are run from here on, only the server is served, so closing must not depend on
  // another frame. The limit of 5 s keeps a failure from hanging the test.
  while (!server.peerClosed && std::chrono::steady_clock::now() < until) {
    server.Pump();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(server.peerClosed);
}

// A server that floods the game: one message that never ends, or datagrams
// faster than frames take them. The game holds its bound, closes the
// connection, shows the box as for any lost connection, and reconnects clean.
struct Flood {
  const char* name;
  bool datagrams;
};

class LobbyFlood : public Lobby, public ::testing::WithParamInterface<Flood> {};

TEST_P(LobbyFlood, IsALostConnectionThenReconnect) {
  const std::string chunk(64 * 1024, 'x');
  size_t most = 0;
  const auto until = std::chrono::steady_clock::now() + 20s;
  for (int i = 0; i < 4096 && !server.peerClosed && std::chrono::steady_clock::now() < until; ++i) {
    if (GetParam().datagrams) {
      // No frames meanwhile: nothing takes the datagrams.
      const int read = net.DatagramsRead();
      server.SendDatagram("0000 /300000");
      // Paced by the game's reads, so the kernel drops none.
      for (int j = 0; j < 1000 && net.DatagramsRead() == read && !server.peerClosed; ++j) {
        server.Pump();
        std::this_thread::sleep_for(100us);
      }
    } else {
      // Frames keep the lobby's reads going; an unfinished message is never taken.
      game.Frame();
      const size_t sent = server.BytesSent();
      server.Send(chunk);
      for (int j = 0; j < 1000 && net.TcpBytesRead() < sent && !server.peerClosed; ++j) {
        server.Pump();
        std::this_thread::sleep_for(100us);
      }
    }
    server.Pump();
    most = std::max(most, User::BufferedBytes());
  }
  ASSERT_TRUE(server.peerClosed) << "the game held " << User::BufferedBytes() << " bytes";
  EXPECT_LE(most, Protocol::kMaxServerPending);
  EXPECT_LE(User::BufferedBytes(), Protocol::kMaxServerPending);
  ASSERT_TRUE(
      game.RunUntil([&] { return game.DrewText("Your connecton drop down"); }, 10s, &server));
  EXPECT_EQ(game.Screen(), "MenuOnline");

  ASSERT_TRUE(game.Tap("Reconnect"));
  ASSERT_TRUE(game.RunUntil(
      [&] { return server.Connections() == 2 && server.received.size() >= 36; }, 10s, &server));
  EXPECT_EQ(server.received, "connect/alice/pw/0.6createRoom/alice");
  server.Send("connect/3/1/1200/50/0/0/1/2<eof>UDPConnected<eof>createRoom/12<eof>");
  EXPECT_TRUE(
      game.RunUntil([&] { return !game.DrewText("Your connecton drop down"); }, 10s, &server));
  // The new stream is read from its start.
  EXPECT_TRUE(game.RunUntil([&] { return game.Logged("createRoom/12"); }, 10s, &server));
  EXPECT_TRUE(game.RunUntil([&] { return User::UDPConnected; }, 10s, &server));
}

const Flood kFloods[] = {{"EndlessMessage", false}, {"Datagrams", true}};
INSTANTIATE_TEST_SUITE_P(Cases, LobbyFlood, ::testing::ValuesIn(kFloods),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Only a server the game knows to speak the extension hears its announcement,
// right after the profile; the game speaks it once the server answers.
TEST(LobbyExtension, AKnownServerHearsTheAnnouncementAndItsAnswerTurnsItOn) {
  online_test::NetProbe net;
  FakeGameServer server;
  Directory directory("127.0.0.1");
  Game game(directory.Url(), server.Port());
  game.WriteData("config.json", R"({"online": {"extension": true}})");
  game.Stub("PlayOnline");
  game.Start();
  game.Frame();
  ASSERT_TRUE(game.Press("OnButtonOnlineClick"));
  game.Fill("UserNameOnline", "alice");
  game.Fill("PasswordOnline", "pw");
  ASSERT_TRUE(game.Press("OnButtonEnterOnlineMenu"));
  ASSERT_TRUE(
      game.RunUntil([&] { return server.received == "connect/alice/pw/0.6"; }, 10s, &server));
  ASSERT_TRUE(game.RunUntil([&] { return !server.datagrams.empty(); }, 10s, &server));
  server.Send("connect/3/1/1200/50/0/0/1/2<eof>UDPConnected<eof>");
  ASSERT_TRUE(
      game.RunUntil([&] { return server.received == "connect/alice/pw/0.6ext/1/createRoom/alice"; },
                    10s, &server))
      << server.received;
  EXPECT_FALSE(User::Extension) << "not before the server's answer";
  server.Send("ext/1<eof>");
  EXPECT_TRUE(game.RunUntil([] { return User::Extension; }, 10s, &server));
}

}  // namespace

namespace {

TEST_F(Lobby, AMatchReenteredWithoutPlayOpensAndKeepsItsNoticesForTheMatch) {
  // A returner's lobby hears its running match after the room: the match
  // opens without Play, and the notices read in that frame wait for the
  // match screen instead of being dropped by the lobby.
  server.Send(
      "createRoom/9<eof>gameInfo/77/bob/alice/carl/dave/1236/456/0/1/2/3/1/5<eof>matchMaking/4<eof>"
      "left/77/3/12<eof>draw/77/offer/0<eof>");
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (net.TcpBytesRead() < server.BytesSent() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  ASSERT_GE(net.TcpBytesRead(), server.BytesSent());
  game.Frame();
  game.Frame();
  EXPECT_EQ(game.Screen(), "PlayOnline");
  EXPECT_EQ(SettingsOnline.myTurn, 2);
  ASSERT_TRUE(Online::CurrentLink());
  EXPECT_EQ(Online::CurrentLink()->TakeMessages(),
            (std::vector<std::string>{"left/77/3/12", "draw/77/offer/0"}));
}

}  // namespace

namespace {

class LobbyRanking : public Lobby, public ::testing::WithParamInterface<bool> {
 protected:
  LobbyRanking() { extension = GetParam(); }
};

TEST_P(LobbyRanking, TheLeaderboardIsTheExtensionsAndFriendsAndSupportAreHidden) {
  Say("createRoom/12<eof>");
  game.Frame();
  EXPECT_FALSE(Shown("ButtonPlayMenu"));
  EXPECT_FALSE(Shown("ButtonFriendsMenu"));
  EXPECT_FALSE(Shown("ButtonSupportMe"));
  EXPECT_EQ(Shown("ButtonRankingMenu"), extension);
  if (!extension) return;
  ASSERT_TRUE(game.Press("ButtonRankingMenuOnClick"));
  EXPECT_TRUE(Sent("ranking/"));
  game.Frame();
  EXPECT_TRUE(game.DrewText("Loading..."));
  Say("ranking/4/1510/2/Ben/1720/Cid/1600<eof>");
  EXPECT_TRUE(game.DrewText("1. Ben"));
  EXPECT_TRUE(game.DrewText("1720"));
  EXPECT_TRUE(game.DrewText("2. Cid"));
  EXPECT_TRUE(game.DrewText("Your place: 4, 1510 trophies"));
  // The back key closes the panel and stays in the lobby; Close does too.
  BackKey();
  game.Frame();
  EXPECT_FALSE(game.DrewText("1. Ben"));
  EXPECT_EQ(game.Screen(), "MenuOnline");
  ASSERT_TRUE(game.Press("ButtonRankingMenuOnClick"));
  EXPECT_TRUE(Sent("ranking/"));
  game.Frame();
  ASSERT_TRUE(game.Tap("Close"));
  game.Frame();
  EXPECT_FALSE(game.DrewText("Loading..."));
  EXPECT_EQ(game.Screen(), "MenuOnline");
}

INSTANTIATE_TEST_SUITE_P(Cases, LobbyRanking, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "WithTheExtension" : "OriginalProtocol");
});

}  // namespace
