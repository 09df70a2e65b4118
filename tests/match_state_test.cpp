// The turn cycle of a local match as its screen drives it: selecting, moving,
// the clock record, promotion and undo.
#include <gtest/gtest.h>

#include <functional>

#include "match/manager_play_offline.h"
#include "match/shared_play_offline.h"
#include "match_test_support.h"
#include "rules/history.h"
#include "rules/utili.h"

using match_test::Piece;
using match_test::PlacePieces;

namespace {

// Sixteen moves from the default formations; White-blue to move, its pawn on
// b7 may take the bishop on c8 and promote.
constexpr const char* kBeforePromotion =
    "0103 7675 7172 6665 0304 7574 7273 6564 0405 1725 6162 6463 0516 0717 5152 7776 ";

// A clock record of `entries` entries: 1, 2, ...
ClockRecord ClockRecordOf(int entries) {
  ClockRecord out;
  for (int i = 1; i <= entries; ++i) out.Append(i);
  return out;
}

class MatchState : public ::testing::Test {
 protected:
  void SetUp() override { match_test::ResetMatchState(); }
  void TearDown() override { match_test::ResetMatchState(); }

  SharedPlayOfflineState& s = SharedPlayOffline;

  int MarkerCount() const {
    int n = 0;
    for (const auto& column : s.Scacchiera)
      for (const Casella& c : column) n += c.cerchioPerSpostamenti ? 1 : 0;
    return n;
  }
  // Selects a square as a press would, then plays to a square it marked.
  void Play(int x1, int y1, int x2, int y2) {
    s.casellaSelezionata = Vector2{static_cast<float>(x1), static_cast<float>(y1)};
    s.MostraPossibiliMovimenti(x1, y1);
    ASSERT_TRUE(s.Scacchiera[x2][y2].cerchioPerSpostamenti)
        << "no marker on " << x2 << "," << y2 << " for " << x1 << "," << y1;
    const Status played = s.Movimento(x2, y2);
    ASSERT_TRUE(played.Ok()) << played.Reason();
  }
  // The local match takes over a match built as a screen start builds it.
  void Begin(const MatchStart& start) {
    BuildReport report;
    s.Begin(Partita::Build(start, &report));
    ASSERT_FALSE(report.damaged) << report.reason;
  }
  // The promotion position with White's clock, a bonus and a clock record.
  void BeforePromotion(int32_t white, int32_t bonus) {
    MatchStart m;
    m.cronologiaMovimenti = kBeforePromotion;
    m.clockRecord = true;
    m.cronologiaTempi = ClockRecordOf(16);
    m.withTime = true;
    m.white = white;
    m.black = 60000;
    m.increment = bonus;
    Begin(m);
  }
  // Two kings, a White-red rook on [0,0] and a White-blue rook on [7,0].
  void KingsAndRooks(int turn = 0) {
    PlacePieces({{4, 0, Pezzi::ReBianco, Squadra::Bianco},
                 {0, 0, Pezzi::TorreBiancaRossa, Squadra::BiancoRosso},
                 {7, 0, Pezzi::TorreBiancaBlu, Squadra::BiancoBlu},
                 {4, 7, Pezzi::ReNero, Squadra::Nero}},
                turn);
  }
};

TEST_F(MatchState, OnlyTheTurnsOwnAndArmyWidePiecesCanBeSelected) {
  struct Case {
    int turn, x, y;
    bool marks;
  };
  const Case cases[] = {
      {0, 0, 0, false},                                     // the partner's rook
      {0, 7, 0, true},                                      // own rook
      {2, 0, 0, true},  {2, 7, 0, false}, {0, 4, 0, true},  // the army's king, on either White turn
      {2, 4, 0, true},  {1, 4, 0, false},                   // the other army's
      {0, 4, 7, false}, {0, 3, 3, false},                   // an empty square
  };
  for (const Case& c : cases) {
    KingsAndRooks(c.turn);
    s.Scacchiera[3][4].cerchioPerSpostamenti = true;  // a marker left behind must be cleared
    s.MostraPossibiliMovimenti(c.x, c.y);
    EXPECT_EQ(MarkerCount() > 0, c.marks) << "turn " << c.turn << " square " << c.x << "," << c.y;
  }
}

TEST_F(MatchState, TurnsCycleAndSelectionKeepsTheOrigin) {
  KingsAndRooks();
  Play(4, 0, 4, 1);
  EXPECT_EQ(s.turn(), 1);
  EXPECT_EQ(s.casellaSelezionata, (Vector2{4, 0}));
  EXPECT_EQ(MarkerCount(), 0);
  Play(4, 7, 4, 6);
  EXPECT_EQ(s.turn(), 2);
  Play(0, 0, 0, 3);
  EXPECT_EQ(s.turn(), 3);
  Play(4, 6, 4, 7);
  EXPECT_EQ(s.turn(), 0);  // after turn 3 comes 0
  EXPECT_EQ(s.CronologiaMovimenti(), "4041 4746 0003 4647 ");
  EXPECT_TRUE(s.PezziMangiati().empty());
}

TEST_F(MatchState, ClockRecordTakesTheMoversTimeBeforeTheBonus) {
  MatchStart m;
  m.clockRecord = true;
  m.increment = 2000;
  m.white = 299000;
  m.black = 250000;
  Begin(m);
  Play(4, 1, 4, 3);                          // White-blue
  EXPECT_EQ(s.cronologiaTempi(), "299000");  // first entry, no leading "&"
  EXPECT_EQ(s.TimeInMillisecondsForWhite(), 301000);
  Play(3, 6, 3, 4);  // Black-blue
  EXPECT_EQ(s.cronologiaTempi(), "299000&250000");
  EXPECT_EQ(s.TimeInMillisecondsForBlack(), 252000);
  s.partita.SetClock(Army::White, -7);  // the frame before a flag falls
  Play(0, 1, 0, 2);                     // White-red
  EXPECT_EQ(s.cronologiaTempi(), "299000&250000&0");
  // White-red moved: White's clock grows and Black-red is next.
  EXPECT_EQ(s.TimeInMillisecondsForWhite(), 1993);
  EXPECT_EQ(s.turn(), 3);

  // Taking every move back empties the record.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.TakeBack().Ok());
  EXPECT_EQ(s.CronologiaMovimenti(), "");
  EXPECT_EQ(s.cronologiaTempi(), "");
}

TEST_F(MatchState, WithoutClockRecordTheClockHistoryNeverChanges) {
  struct Case {
    const char* name;
    bool withTime;
    int32_t white;  // White's clock at the start
  };
  // A new match without clocks, and a replay kept without clock record
  // continued with clocks.
  for (const Case& c : {Case{"no clocks", false, 0}, Case{"clocks", true, 60000}}) {
    match_test::ResetMatchState();
    MatchStart m;
    m.cronologiaTempi = {5, 6};
    m.withTime = c.withTime;
    m.white = m.black = c.white;
    m.increment = 1000;
    Begin(m);
    Play(4, 1, 4, 3);
    // The bonus is added whether or not clocks run.
    EXPECT_EQ(s.TimeInMillisecondsForWhite(), c.white + 1000) << c.name;
    ASSERT_TRUE(s.TakeBack().Ok());
    Play(4, 1, 4, 3);
    EXPECT_EQ(s.CronologiaMovimenti(), "4143 ") << c.name;
    EXPECT_EQ(s.cronologiaTempi(), "5&6") << c.name;
  }
}

TEST_F(MatchState, CaptureKeepsTheWholeSquare) {
  PlacePieces({{4, 0, Pezzi::ReBianco, Squadra::Bianco},
               {3, 3, Pezzi::TorreBiancaBlu, Squadra::BiancoBlu},
               {3, 6, Pezzi::CavalloNeroRosso, Squadra::NeroRosso},
               {4, 7, Pezzi::ReNero, Squadra::Nero}});
  Play(3, 3, 3, 5);
  EXPECT_TRUE(s.PezziMangiati().empty());
  Play(4, 7, 4, 6);
  Play(4, 0, 4, 1);
  Play(4, 6, 4, 7);
  Play(3, 5, 3, 6);
  ASSERT_EQ(s.PezziMangiati().size(), 1u);
  EXPECT_EQ(s.PezziMangiati()[0], Casella(Pezzi::CavalloNeroRosso, Squadra::NeroRosso));
}

// The turn, the bonus and the verdict wait for the chooser; the move has its
// one clock entry at once and the letter adds none.
TEST_F(MatchState, PromotionWaitsForTheChoice) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::string before;  // the history before the move
    int x1, y1, x2, y2;
    Pezzi choice;
    char letter;
    Casella promoted;
    int turn;  // the mover's, kept during the choice
    // With the pawn still unpromoted the verdict would read stalemate.
    bool readsStalemateWhileOpen;
    CheckState verdict;             // after the choice
    int32_t clockOpen, clockAfter;  // the mover's army clock
    int clockEntries;               // during and after the choice
  };
  const Case cases[] = {
      // White Kc7, pawn b6, White-blue pawn h7; Black Ka8 and a Black-red
      // knight: Black-blue has no move while h8 is a pawn; the queen mates.
      {"queen mates",
       [] {
         PlacePieces({{2, 6, Pezzi::ReBianco, Squadra::Bianco},
                      {1, 5, Pezzi::PedoneBiancoBlu, Squadra::BiancoBlu},
                      {7, 6, Pezzi::PedoneBiancoBlu, Squadra::BiancoBlu},
                      {0, 7, Pezzi::ReNero, Squadra::Nero},
                      {4, 3, Pezzi::CavalloNeroRosso, Squadra::NeroRosso}});
       },
       "", 7, 6, 7, 7, Pezzi::Regina, 'R', Casella(Pezzi::ReginaBiancaBlu, Squadra::BiancoBlu), 0,
       true, CheckState::ScaccoMattoNero, 0, 0, 0},
      // A Black pawn reaching rank 0 on turn 3; a knight and a king cannot
      // mate a lone king, so the match is drawn.
      {"Black-red knight",
       [] {
         PlacePieces({{4, 0, Pezzi::ReBianco, Squadra::Bianco},
                      {0, 1, Pezzi::PedoneNeroRosso, Squadra::NeroRosso},
                      {4, 7, Pezzi::ReNero, Squadra::Nero}},
                     3);
       },
       "", 0, 1, 0, 0, Pezzi::Cavallo, 'C', Casella(Pezzi::CavalloNeroRosso, Squadra::NeroRosso), 3,
       false, CheckState::Stallo, 0, 0, 0},
      // A match with clocks, a bonus and a clock record.
      {"with clocks", [this] { BeforePromotion(50000, 1000); }, kBeforePromotion, 1, 6, 2, 7,
       Pezzi::Torre, 'T', Casella(Pezzi::TorreBiancaBlu, Squadra::BiancoBlu), 0, false,
       CheckState::None, 50000, 51000, 17},
  };
  for (const Case& c : cases) {
    match_test::ResetMatchState();
    c.setUp();
    const std::string entry{static_cast<char>('0' + c.x1), static_cast<char>('0' + c.y1),
                            static_cast<char>('0' + c.x2), static_cast<char>('0' + c.y2)};
    const Army mover = ArmyOfTurn(c.turn);
    const CheckState verdictBefore = s.checkState();

    Play(c.x1, c.y1, c.x2, c.y2);
    EXPECT_TRUE(s.selezionePromozionePedoni()) << c.name;
    EXPECT_EQ(s.casellaFinalePromozionePedone(), (BoardSquare{c.x2, c.y2})) << c.name;
    EXPECT_EQ(s.turn(), c.turn) << c.name;
    EXPECT_EQ(s.partita.Clock(mover), c.clockOpen) << c.name;  // no bonus yet
    EXPECT_EQ(s.partita.Record().Size(), c.clockEntries) << c.name;
    if (c.clockEntries > 0) {
      EXPECT_TRUE(s.cronologiaTempi().ends_with("&" + std::to_string(c.clockOpen))) << c.name;
    }
    EXPECT_EQ(s.CronologiaMovimenti(), c.before + entry + " ") << c.name;
    // The verdict of the unpromoted position is not taken over.
    if (c.readsStalemateWhileOpen) {
      EXPECT_EQ(Utili::CheckScaccoScaccoMattoStallo(s.Scacchiera, c.turn, s.CronologiaMovimenti(),
                                                    CheckState::None),
                CheckState::Stallo);
    }
    EXPECT_EQ(s.checkState(), verdictBefore) << c.name;

    ASSERT_TRUE(s.CompletePromotion(c.choice).Ok()) << c.name;
    EXPECT_FALSE(s.selezionePromozionePedoni()) << c.name;
    EXPECT_EQ(s.Scacchiera[c.x2][c.y2], c.promoted) << c.name;
    const std::string promoted = c.before + entry + c.letter;
    EXPECT_EQ(s.CronologiaMovimenti(), promoted) << c.name;
    EXPECT_EQ(s.partita.Record().Size(), c.clockEntries) << c.name;
    EXPECT_EQ(s.checkState(), c.verdict) << c.name;
    EXPECT_EQ(s.partita.Clock(mover), c.clockAfter) << c.name;
    EXPECT_EQ(s.turn(), (c.turn + 1) % 4) << c.name;

    EXPECT_FALSE(s.CompletePromotion(Pezzi::Torre).Ok()) << c.name;  // nothing pending
    EXPECT_EQ(s.CronologiaMovimenti(), promoted) << c.name;
    EXPECT_EQ(s.turn(), (c.turn + 1) % 4) << c.name;
  }
}

TEST_F(MatchState, PromotionChosenAfterAFallenFlagKeepsTheResult) {
  BeforePromotion(60000, 5000);
  Play(1, 6, 2, 7);
  ASSERT_TRUE(s.selezionePromozionePedoni());
  // White's flag falls while the chooser is open.
  s.partita.FlagFall(Army::White);
  ASSERT_TRUE(s.CompletePromotion(Pezzi::Regina).Ok());
  EXPECT_EQ(s.CronologiaMovimenti(), std::string(kBeforePromotion) + "1627R");
  EXPECT_EQ(s.checkState(), CheckState::ScaccoMattoBianco);
  EXPECT_TRUE(s.FinePartita());
  EXPECT_EQ(s.TimeInMillisecondsForWhite(), 0);  // no bonus
  EXPECT_EQ(s.turn(), 1);
}

TEST_F(MatchState, UndoTakesBackOneMoveAndItsClockEntry) {
  MatchStart m;
  m.clockRecord = true;
  m.withTime = true;
  m.white = m.black = 60000;
  Begin(m);
  ManagerPlayOffline manager;

  manager.ButtonBackOnClick();  // empty history: nothing
  EXPECT_EQ(s.CronologiaMovimenti(), "");

  Play(4, 1, 4, 3);  // e4 (White-blue)
  s.partita.SetClock(Army::Black, 55000);
  Play(3, 6, 3, 4);  // d5
  s.partita.SetClock(Army::White, 50000);
  Play(0, 1, 0, 2);  // a3 (White-red)
  s.partita.SetClock(Army::Black, 45000);
  Play(0, 6, 0, 5);  // a6
  s.partita.SetClock(Army::White, 40000);
  Play(4, 3, 3, 4);  // exd5
  ASSERT_EQ(s.PezziMangiati().size(), 1u);
  EXPECT_EQ(s.cronologiaTempi(), "60000&55000&50000&45000&40000");
  s.MostraPossibiliMovimenti(3, 6);

  manager.ButtonBackOnClick();
  EXPECT_EQ(s.CronologiaMovimenti(), "4143 3634 0102 0605 ");
  EXPECT_EQ(s.cronologiaTempi(), "60000&55000&50000&45000");
  EXPECT_EQ(s.turn(), 0);
  EXPECT_TRUE(s.PezziMangiati().empty());
  EXPECT_EQ(s.Scacchiera[3][4].pezzo, Pezzi::PedoneNeroBlu);
  EXPECT_EQ(s.Scacchiera[4][3].pezzo, Pezzi::PedoneBiancoBlu);
  EXPECT_EQ(MarkerCount(), 0);
  EXPECT_EQ(s.TimeInMillisecondsForWhite(), 40000);  // spent time is not given back

  for (int i = 0; i < 3; ++i) manager.ButtonBackOnClick();
  EXPECT_EQ(s.CronologiaMovimenti(), "4143 ");
  EXPECT_EQ(s.cronologiaTempi(), "60000");
  EXPECT_EQ(s.turn(), 1);
  manager.ButtonBackOnClick();  // the only move: the clock history empties too
  EXPECT_EQ(s.CronologiaMovimenti(), "");
  EXPECT_EQ(s.cronologiaTempi(), "");
  EXPECT_EQ(s.turn(), 0);
}

// Undo in a match that stopped: a pending choice holds it back, and after a
// fallen flag the result stands.
TEST_F(MatchState, UndoInAStoppedMatch) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::string history;  // after the undo
    bool pending, over;
  };
  const Case cases[] = {
      {"promotion pending",
       [this] {
         BeforePromotion(60000, 0);
         Play(1, 6, 2, 7);
       },
       std::string(kBeforePromotion) + "1627 ", true, false},
      {"fallen flag",
       [this] {
         Begin(MatchStart{});
         Play(4, 1, 4, 3);
         s.partita.FlagFall(Army::Black);
       },
       "4143 ", false, true},
  };
  for (const Case& c : cases) {
    match_test::ResetMatchState();
    c.setUp();
    ManagerPlayOffline manager;
    manager.ButtonBackOnClick();
    EXPECT_EQ(s.CronologiaMovimenti(), c.history) << c.name;
    EXPECT_EQ(s.selezionePromozionePedoni(), c.pending) << c.name;
    EXPECT_EQ(s.FinePartita(), c.over) << c.name;
  }
}

}  // namespace
