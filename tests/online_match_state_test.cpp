// The online match without a screen: the set-up from "gameInfo", the local
// player's moves out, the server's states in, the clocks, through a fake link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "match/shared_play_offline.h"
#include "online/online_authority.h"
#include "online/settings_online.h"
#include "online_match_support.h"
#include "rules/engine.h"

using online_match_test::FakeLink;
using online_match_test::InfoFor;
using online_match_test::State;

namespace {

constexpr float kFrame = 1.0f / 64;  // exact in binary: frame sums stay whole

class OnlineMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    online_match_test::Reset();
    Online::SetCurrentLink(&link);
  }
  void TearDown() override { online_match_test::Reset(); }

  // The lobby's set-up for "me" on `myTurn`, then the match screen's start.
  void Start(int myTurn, int timeControl = 2) {
    ApplyGameInfo(InfoFor(myTurn, timeControl), "me");
    authority.Begin();
  }
  bool Press(int x, int y) { return authority.SquarePressed(rules::Sq(x, y)); }
  void Move(int x1, int y1, int x2, int y2) {
    ASSERT_TRUE(Press(x1, y1));
    ASSERT_TRUE(Press(x2, y2));
  }
  void Frames(int n, float seconds = kFrame) {
    for (int i = 0; i < n; ++i) authority.Update(seconds);
  }
  void Receive(const std::string& datagram) {
    link.inbox.push_back(datagram);
    authority.Update(0);
  }
  int Markers() const {
    int n = 0;
    for (const auto& column : s.Scacchiera)
      for (const Casella& c : column) n += c.cerchioPerSpostamenti;
    return n;
  }

  FakeLink link;
  SharedPlayOfflineState& s = SharedPlayOffline;
  SettingsOnlineState& o = SettingsOnline;
  OnlineAuthority authority{SharedPlayOffline, SettingsOnline};
};

// ---- the set-up ----

TEST_F(OnlineMatch, GameInfoSeatsTheLocalPlayerByName) {
  struct Case {
    std::vector<int> seatsNamedMe;  // seats 0..3 of "gameInfo" holding "me"
    int before;
    int myTurn;
  } cases[] = {
      {{0}, 3, 0},    {{1}, 0, 2},    {{2}, 0, 1},
      {{3}, 0, 3},    {{1, 3}, 0, 3},  // a later equal seat wins
      {{2, 1}, 0, 1},                  // later in seat order, not in the list's order
      {{}, 2, 2},                      // no seat: the turn stays as it was
  };
  for (const Case& c : cases) {
    Protocol::GameInfo g = InfoFor(0);
    g.users = {"a", "b", "c", "d"};
    for (int seat : c.seatsNamedMe) g.users[static_cast<size_t>(seat)] = "me";
    o.myTurn = c.before;
    ApplyGameInfo(g, "me");
    EXPECT_EQ(o.myTurn, c.myTurn) << "seats " << ::testing::PrintToString(c.seatsNamedMe);
  }
}

// The seat is found by the name as it went out (ASCII, "?" for any other
// letter) in any case, since the server may send the account's own case. A
// match without one is left alone: nothing of it is set up.
TEST_F(OnlineMatch, GameInfoFindsTheNameAsSentInAnyCase) {
  struct Case {
    const char* typed;
    const char* seat2;  // the name "gameInfo" holds on seat 2, turn 1
    bool found;
  } cases[] = {
      {"dave", "dave", true},    {"dave", "Dave", true},    {"Dave", "DAVE", true},
      {"Zo\u00eb", "Zo?", true}, {"zo\u00eb", "ZO?", true}, {"Zo\u00eb", "Zoe", false},
      {"dave", "dav", false},    {"dave", "dave ", false},  {"dave", "d@ve", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " / " + c.seat2);
    online_match_test::Reset();
    o.myTurn = 3;
    Protocol::GameInfo g = InfoFor(0);
    g.users = {"a", "b", c.seat2, "d"};
    g.match = 5;
    EXPECT_EQ(ApplyGameInfo(g, c.typed), c.found);
    EXPECT_EQ(o.myTurn, c.found ? 1 : 3);
    EXPECT_EQ(o.iDPartita, c.found ? 5 : 0);
    EXPECT_EQ(o.Username3, c.found ? c.seat2 : "");
  }
}

TEST_F(OnlineMatch, GameInfoSetsTheClocksOfItsTimeControl) {
  struct Case {
    int code;
    int32_t start, added;
  } cases[] = {{0, 60000, 0},
               {1, 180000, 0},
               {2, 300000, 0},
               {3, 300000, 3000},
               {4, 600000, 0},
               {5, 900000, 15000},
               {6, 123, 45},  // unknown codes leave the clocks
                              // as they were
               {-1, 123, 45}};
  for (const Case& c : cases) {
    MatchStart before;
    before.white = before.black = 123;
    before.increment = 45;
    s.Begin(Partita::Build(before));
    ApplyGameInfo(InfoFor(0, c.code), "me");
    EXPECT_TRUE(s.withTime()) << c.code;
    EXPECT_EQ(s.TimeInMillisecondsForWhite(), c.start) << c.code;
    EXPECT_EQ(s.TimeInMillisecondsForBlack(), c.start) << c.code;
    EXPECT_EQ(s.TimeAddedInATurn(), c.added) << c.code;
    EXPECT_EQ(o.tipologiaPartita, c.code);
  }
}

TEST_F(OnlineMatch, GameInfoSetsUpTheStartPositionAfterAFinishedMatch) {
  // A match that ended: Black mated White.
  MatchStart old;
  old.cronologiaMovimenti = "5152 4644 6163 0605 0102 3773 ";
  s.Begin(Partita::Build(old));
  ASSERT_EQ(s.checkState(), CheckState::ScaccoMattoBianco);

  Protocol::GameInfo g = InfoFor(2);
  g.match = 9;
  g.formazioneBianchi = "456";
  g.formazioneNeri = "1236";
  g.pieceSkins = {1, 2, 3, 4};
  g.boardSkin = 2;
  ApplyGameInfo(g, "me");

  EXPECT_EQ(s.CronologiaMovimenti(), "");
  EXPECT_EQ(s.checkState(), CheckState::None);
  EXPECT_EQ(s.turn(), 0);
  EXPECT_EQ(s.formazioneBianchi(), "456");
  EXPECT_EQ(s.formazioneNeri(), "1236");
  EXPECT_EQ(s.Scacchiera, Partita("456", "1236").ToBoard());
  EXPECT_EQ(o.iDPartita, 9);
  EXPECT_EQ(o.Username1, "wb");
  EXPECT_EQ(o.Username2, "me");
  EXPECT_EQ(o.Username3, "bb");
  EXPECT_EQ(o.Username4, "br");
  EXPECT_EQ((std::vector<int>{o.skinBianchiBlu, o.skinBianchiRossi, o.skinNeriBlu, o.skinNeriRossi,
                              o.skinScacchiera}),
            (std::vector<int>{1, 2, 3, 4, 2}));
}

// ---- input ----

TEST_F(OnlineMatch, InputOnlyOnTheLocalPlayersTurnWhilePlayGoesOn) {
  Start(1);
  EXPECT_FALSE(Press(4, 6)) << "White-blue is to move";
  Receive(State("4143 ", "300000"));
  EXPECT_TRUE(Press(4, 6));
  EXPECT_EQ(Markers(), 2);
  // The selected square pressed again shows its destinations again.
  EXPECT_TRUE(Press(4, 6));
  EXPECT_EQ(s.casellaSelezionata, (Vector2{4, 6}));
  EXPECT_EQ(Markers(), 2);
  Move(4, 6, 4, 4);
  EXPECT_EQ(s.turn(), 2);
  EXPECT_FALSE(Press(3, 1)) << "the partner's turn is not this device's";
}

TEST_F(OnlineMatch, NoSelectionCarriesIntoANewMatch) {
  s.casellaSelezionata = Vector2{4, 1};
  Start(2);
  EXPECT_FALSE(s.casellaSelezionata.has_value());
  // White-red's turn comes with no square selected: nothing is marked.
  Receive(State("4143 4644 ", "300000&300000"));
  ASSERT_EQ(s.turn(), 2);
  EXPECT_EQ(Markers(), 0);
}

// ---- sending ----

TEST_F(OnlineMatch, AMoveGoesOutOnceWithItsClockEntryThenAgainUntilTheServerHasIt) {
  Start(0, 3);  // 5 + 3
  Move(4, 1, 4, 3);
  Frames(1);
  ASSERT_EQ(link.sent.size(), 1u);
  // White's time after the move includes the 3 s it earned.
  const std::string game = "game/77/4143 /303000";
  EXPECT_EQ(link.sent[0], game);
  EXPECT_TRUE(authority.MexToServerMandato());
  EXPECT_EQ(o.cronologiaTempi(), "303000");

  Frames(31);  // just under half a second: nothing more
  EXPECT_EQ(link.sent.size(), 1u);
  Frames(1);
  ASSERT_EQ(link.sent.size(), 2u);
  EXPECT_EQ(link.sent[1], game);
  Frames(32);
  EXPECT_EQ(link.sent.size(), 3u);

  // The server's state carrying the move confirms it: no more resending.
  Receive(State("4143 ", "302990"));
  Frames(100);
  EXPECT_EQ(link.sent.size(), 3u);
  EXPECT_EQ(s.TimeInMillisecondsForWhite(), 302990);
}

TEST_F(OnlineMatch, AStateOfTheNextMovesAlsoConfirmsTheSentOne) {
  Start(0);
  Move(4, 1, 4, 3);
  Frames(1);
  Receive(State("4143 4644 ", "300000&299000"));
  Frames(100);
  EXPECT_EQ(link.sent.size(), 1u);
  EXPECT_FALSE(authority.MexToServerMandato());
}

TEST_F(OnlineMatch, TheNextOwnMoveGoesOutWhenStatesComeRoundInOneBatch) {
  Start(0);
  Move(4, 1, 4, 3);
  Frames(1);
  ASSERT_EQ(link.sent.size(), 1u);
  // The other three moves arrive together; the player moves before another frame.
  link.inbox = {State("4143 4644 ", "1&2"), State("4143 4644 3133 ", "1&2&3"),
                State("4143 4644 3133 3634 ", "1&2&3&4")};
  authority.Update(0);
  ASSERT_EQ(s.turn(), 0);
  Move(1, 0, 2, 2);
  ASSERT_EQ(s.turn(), 1);
  Frames(1);
  ASSERT_EQ(link.sent.size(), 2u);
  EXPECT_EQ(link.sent[1].rfind("game/77/4143 4644 3133 3634 1022 /", 0), 0u) << link.sent[1];
}

TEST_F(OnlineMatch, APromotionIsSentOnlyOnceThePieceIsChosen) {
  // White-blue's pawn on b7 may take the bishop on c8.
  Start(0);
  Receive(State("0103 7675 7172 6665 0304 7574 7273 6564 0405 1725 6162 6463 0516 0717 5152 7776 ",
                "300000&300000"));
  Move(1, 6, 2, 7);
  ASSERT_TRUE(s.selezionePromozionePedoni());
  EXPECT_FALSE(Press(0, 1)) << "the chooser waits";
  Frames(10);
  EXPECT_TRUE(link.sent.empty());
  ASSERT_TRUE(authority.PromotionChosen(Pezzi::Cavallo));
  Frames(1);
  ASSERT_EQ(link.sent.size(), 1u);
  EXPECT_NE(link.sent[0].find("1627C/"), std::string::npos) << link.sent[0];
}

TEST_F(OnlineMatch, AFallenFlagStopsTheResending) {
  Start(0);
  Move(4, 1, 4, 3);
  Frames(1);
  s.partita.SetClock(Army::Black, 10);
  Frames(5, 0.25f);
  EXPECT_TRUE(s.FinePartita());
  const size_t sent = link.sent.size();
  Frames(10, 0.25f);
  EXPECT_EQ(link.sent.size(), sent);
}

// ---- receiving ----

TEST_F(OnlineMatch, AnEqualHistorySetsTheClocksOnly) {
  Start(0);
  const std::string before =
      "0103 7675 7172 6665 0304 7574 7273 6564 0405 1725 6162 6463 0516 0717 5152 7776 ";
  Receive(State(before, "300000&300000"));
  Move(1, 6, 2, 7);
  ASSERT_TRUE(s.selezionePromozionePedoni());
  const Board board = s.Scacchiera;
  // The same history, as a rebuild would not leave it: the choice still waits.
  Receive(State(s.CronologiaMovimenti(), "250000&240000"));
  EXPECT_TRUE(s.selezionePromozionePedoni());
  EXPECT_EQ(s.Scacchiera, board);
  EXPECT_EQ(s.turn(), 0);
  // White to move: the last entry is Black's.
  EXPECT_EQ(s.TimeInMillisecondsForWhite(), 250000);
  EXPECT_EQ(s.TimeInMillisecondsForBlack(), 240000);
}

TEST_F(OnlineMatch, ClockHistoriesSetTheArmiesThatMoved) {
  struct Case {
    const char* history;
    const char* clocks;
    int32_t white, black;  // 1000 / 2000: left as they were
    bool readable;         // else the record is refused whole and the one before stays
  } cases[] = {
      {"4143 ", "295000", 295000, 2000, true},       // one entry: White moved last
      {"4143 4644 ", "288000", 1000, 288000, true},  // one entry: Black moved last
      {"4143 4644 ", "295000&288000", 295000, 288000, true},
      {"4143 4644 3133 ", "1&2&3", 3, 2, true},
      {"4143 ", "", 1000, 2000, true},
      {"4143 ", "x", 1000, 2000, false},
      {"4143 4644 ", "295000&y", 1000, 2000, false},
      {"4143 4644 ", "z&288000", 1000, 2000, false},
      {"4143 4644 ", "295000&0288000", 1000, 2000, false},  // not as a server writes numbers
      {"4143 4644 ", "295000&2147483648", 1000, 2000, false},
  };
  for (const Case& c : cases) {
    Start(3);
    // A record from an earlier state, kept by a first move.
    Receive(State("4143 ", "300000"));
    s.partita.SetClock(Army::White, 1000);
    s.partita.SetClock(Army::Black, 2000);
    Receive(State(c.history, c.clocks));
    EXPECT_EQ(s.CronologiaMovimenti(), c.history) << "the history is applied whatever its clocks";
    EXPECT_EQ(s.TimeInMillisecondsForWhite(), c.white) << c.history << " / " << c.clocks;
    EXPECT_EQ(s.TimeInMillisecondsForBlack(), c.black) << c.history << " / " << c.clocks;
    EXPECT_EQ(o.cronologiaTempi(), c.readable ? c.clocks : "300000") << c.clocks;
  }
}

TEST_F(OnlineMatch, StatesThatMustChangeNothing) {
  const char* kCases[] = {
      "game/4143 /300000",  // older than the match here
      "game//300000",
      "game",
      "gam/4143 4644 3133 /1&2&3",
      "",                             // not a state
      "game/4143 4644 9999 /1&2&3",   // not a history
      "game/4143 4644 4143 /1&2&3",   // not a legal move
      "game/4143 4644 3133 x/1&2&3",  // a damaged entry
      "game/4143 4646 /1&2",          // no move of this position
  };
  for (const char* datagram : kCases) {
    Start(2);
    Receive(State("4143 4644 ", "300000&299000"));
    const Board board = s.Scacchiera;
    Receive(datagram);
    EXPECT_EQ(s.CronologiaMovimenti(), "4143 4644 ") << datagram;
    EXPECT_EQ(s.Scacchiera, board) << datagram;
    EXPECT_EQ(s.turn(), 2) << datagram;
    EXPECT_EQ(s.TimeInMillisecondsForWhite(), 300000) << datagram;
    EXPECT_EQ(s.TimeInMillisecondsForBlack(), 299000) << datagram;
  }
}

TEST_F(OnlineMatch, ALongerHistoryIsTheServersWordAndClearsAPendingChoice) {
  Start(0);
  const std::string before =
      "0103 7675 7172 6665 0304 7574 7273 6564 0405 1725 6162 6463 0516 0717 5152 7776 ";
  Receive(State(before, "300000&300000"));
  Move(1, 6, 2, 7);
  ASSERT_TRUE(s.selezionePromozionePedoni());
  Receive(State(before + "1627R4645 ", "290000&280000"));
  EXPECT_FALSE(s.selezionePromozionePedoni());
  EXPECT_EQ(s.turn(), 2);
  EXPECT_EQ(s.Scacchiera[2][7].pezzo, Pezzi::ReginaBiancaBlu);
  EXPECT_EQ(s.TimeInMillisecondsForWhite(), 290000);
  EXPECT_EQ(s.TimeInMillisecondsForBlack(), 280000);
}

// ---- the server's correction ----

TEST_F(OnlineMatch, AMoveTheServerRefusesIsTakenBackAtItsWord) {
  Start(0);
  const Board start = s.Scacchiera;
  Move(4, 1, 4, 3);
  Frames(1);
  ASSERT_EQ(link.sent.size(), 1u);
  ASSERT_EQ(s.turn(), 1);
  // The server answers with the match as it has it: no moves yet. Once may
  // be its resend crossing the move: the move goes again first.
  Receive(State("", ""));
  EXPECT_EQ(s.CronologiaMovimenti(), "4143 ");
  ASSERT_EQ(link.sent.size(), 2u);
  EXPECT_EQ(link.sent[1], link.sent[0]);
  Receive(State("", ""));
  EXPECT_EQ(s.CronologiaMovimenti(), "");
  EXPECT_EQ(s.Scacchiera, start);
  EXPECT_EQ(s.turn(), 0);
  EXPECT_EQ(o.cronologiaTempi(), "");
  EXPECT_LE(s.TimeInMillisecondsForWhite(), 300000) << "the refused move earned no bonus";
  EXPECT_FALSE(authority.AwaitingAcknowledgement());
  Frames(100);
  EXPECT_EQ(link.sent.size(), 2u) << "the refused move is not sent again";
  // The player's next move goes out.
  Move(3, 1, 3, 3);
  Frames(1);
  ASSERT_EQ(link.sent.size(), 3u);
  EXPECT_EQ(link.sent[2].rfind("game/77/3133 /", 0), 0u) << link.sent[2];
}

TEST_F(OnlineMatch, TheServersResendCrossingTheMoveDoesNotTakeItBack) {
  Start(0);
  Move(4, 1, 4, 3);
  Frames(1);
  ASSERT_EQ(link.sent.size(), 1u);
  // The state before the move, sent again by the server as the move went...
  Receive(State("", ""));
  EXPECT_EQ(s.CronologiaMovimenti(), "4143 ");
  EXPECT_EQ(s.turn(), 1);
  // ...then the server's answer to the move: it stands.
  Receive(State("4143 ", "300000"));
  EXPECT_EQ(s.CronologiaMovimenti(), "4143 ");
  EXPECT_EQ(s.turn(), 1);
  EXPECT_FALSE(authority.AwaitingAcknowledgement());
}

TEST_F(OnlineMatch, OnlyTheHistoryBeforeThePendingMoveCorrectsIt) {
  const std::string before = "4143 4644 ";
  struct Case {
    const char* what;
    std::string history;
    bool corrects;
  };
  const Case cases[] = {
      {"the history before the move", before, true},
      {"an older history", "4143 ", false},
      {"no moves", "", false},
      {"a history this match did not play", "4143 4645 ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(2);
    Receive(State(before, "300000&299000"));
    Move(3, 1, 3, 3);
    Frames(1);
    ASSERT_EQ(link.sent.size(), 1u);
    // Twice: once could be the server's resend crossing the move.
    Receive(State(c.history, "300000&299000"));
    Receive(State(c.history, "300000&299000"));
    EXPECT_EQ(s.CronologiaMovimenti(), c.corrects ? before : before + "3133 ");
    EXPECT_EQ(s.turn(), c.corrects ? 2 : 3);
    EXPECT_EQ(authority.AwaitingAcknowledgement(), !c.corrects);
    link.sent.clear();
  }
  // Once the server has confirmed the move, the history before it is old news.
  Start(2);
  Receive(State(before, "300000&299000"));
  Move(3, 1, 3, 3);
  Frames(1);
  Receive(State(before + "3133 ", "300000&299000&290000"));
  Receive(State(before, "300000&299000"));
  EXPECT_EQ(s.CronologiaMovimenti(), before + "3133 ");
  EXPECT_EQ(s.turn(), 3);
}

TEST_F(OnlineMatch, AMateTheServerRefusesIsNoEnding) {
  Start(1);
  const std::string before = "5152 4644 6163 0605 0102 ";
  const std::string clocks = "300000&300000&300000&300000&300000";
  Receive(State(before, clocks));
  Move(3, 7, 7, 3);  // the queen to h4: mate here
  ASSERT_TRUE(s.partita.Over());
  Frames(1);
  ASSERT_EQ(link.sent.size(), 1u);
  Frames(32);
  EXPECT_EQ(link.sent.size(), 2u) << "a mate is sent again until the server has it";
  Receive(State(before, clocks));
  Receive(State(before, clocks));
  EXPECT_FALSE(s.partita.Over());
  EXPECT_EQ(s.turn(), 1);
  EXPECT_EQ(s.CronologiaMovimenti(), before);
  EXPECT_EQ(s.Scacchiera[7][3].pezzo, Pezzi::None);
  EXPECT_NE(s.Scacchiera[3][7].pezzo, Pezzi::None);
}

TEST_F(OnlineMatch, TheSelectionShowsItsDestinationsInTheNewPosition) {
  Start(2);
  Receive(State("4143 4644 ", "300000&300000"));
  ASSERT_TRUE(Press(3, 1));
  EXPECT_EQ(Markers(), 2);
  // A state that changes nothing but the clocks keeps the selection and its markers.
  Receive(State("4143 4644 ", "299000&298000"));
  EXPECT_EQ(s.casellaSelezionata, (Vector2{3, 1}));
  EXPECT_EQ(Markers(), 2);
}

// ---- clocks and the end ----

TEST_F(OnlineMatch, TheClockKeepsRealTimeAtAnyFrameRate) {
  Start(0, 2);
  for (int i = 0; i < 600; ++i) authority.Update(1.0f / 60);
  // Ten seconds; dropping each frame's 0.67 ms would lose 400 ms.
  EXPECT_NEAR(s.TimeInMillisecondsForWhite(), 290000, 1);
  EXPECT_EQ(s.TimeInMillisecondsForBlack(), 300000);
}

TEST_F(OnlineMatch, AFlagFallEndsTheMatchAndLaterStatesChangeNothing) {
  Start(1, 0);
  Receive(State("4143 ", "60000"));
  s.partita.SetClock(Army::Black, 20);
  Frames(2, 0.25f);
  ASSERT_TRUE(s.FinePartita());
  EXPECT_EQ(s.checkState(), CheckState::ScaccoMattoNero);
  EXPECT_FALSE(Press(4, 6));
  Receive(State("4143 4644 ", "60000&59000"));
  EXPECT_EQ(s.CronologiaMovimenti(), "4143 ");
  EXPECT_EQ(s.checkState(), CheckState::ScaccoMattoNero);
  EXPECT_EQ(s.TimeInMillisecondsForBlack(), 0);
}

}  // namespace
