// The turn cycle of a local match: selecting, moving, the clock record,
// promotion, undo and rebuilding from a damaged history.
#include <gtest/gtest.h>

#include "match/manager_play_offline.h"
#include "match/shared_play_offline.h"
#include "match_test_support.h"
#include "rules/history.h"
#include "rules/utili.h"

using match_test::Piece;
using match_test::PlacePieces;

namespace {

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
    s.Movimento(x2, y2);
  }
  void StartPosition() {
    s.formazioneBianchi = "0123";
    s.formazioneNeri = "0123";
    s.SetCronologiaMovimenti("");
    ASSERT_FALSE(s.RebuildFromHistory().error);
  }
  // Two kings, a White-red rook on [0,0] and a White-blue rook on [7,0].
  void KingsAndRooks() {
    PlacePieces({{4, 0, Pezzi::ReBianco, Squadra::Bianco},
                 {0, 0, Pezzi::TorreBiancaRossa, Squadra::BiancoRosso},
                 {7, 0, Pezzi::TorreBiancaBlu, Squadra::BiancoBlu},
                 {4, 7, Pezzi::ReNero, Squadra::Nero}});
  }
};

TEST_F(MatchState, OnlyTheTurnsOwnAndArmyWidePiecesCanBeSelected) {
  KingsAndRooks();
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
    s.turn = c.turn;
    s.MostraPossibiliMovimenti(7, 0);  // leave markers behind to see them cleared
    s.turn = c.turn;
    s.MostraPossibiliMovimenti(c.x, c.y);
    EXPECT_EQ(MarkerCount() > 0, c.marks) << "turn " << c.turn << " square " << c.x << "," << c.y;
  }
}

TEST_F(MatchState, TurnsCycleAndSelectionKeepsTheOrigin) {
  KingsAndRooks();
  Play(4, 0, 4, 1);
  EXPECT_EQ(s.turn, 1);
  EXPECT_EQ(s.casellaSelezionata, (Vector2{4, 0}));
  EXPECT_EQ(MarkerCount(), 0);
  Play(4, 7, 4, 6);
  EXPECT_EQ(s.turn, 2);
  Play(0, 0, 0, 3);
  EXPECT_EQ(s.turn, 3);
  Play(4, 6, 4, 7);
  EXPECT_EQ(s.turn, 0);  // after turn 3 comes 0
  EXPECT_EQ(s.CronologiaMovimenti(), "4041 4746 0003 4647 ");
  EXPECT_TRUE(s.PezziMangiati.empty());
}

TEST_F(MatchState, ClockRecordTakesTheMoversTimeBeforeTheBonus) {
  KingsAndRooks();
  ManagerPlayOffline::timeStart = "300000";
  s.TimeAddedInATurn = 2000;
  s.TimeInMillisecondsForWhite = 299000;
  s.TimeInMillisecondsForBlack = 250000;
  Play(4, 0, 4, 1);
  EXPECT_EQ(s.cronologiaTempi, "299000");  // first entry, no leading "&"
  EXPECT_EQ(s.TimeInMillisecondsForWhite, 301000);
  Play(4, 7, 4, 6);
  EXPECT_EQ(s.cronologiaTempi, "299000&250000");
  EXPECT_EQ(s.TimeInMillisecondsForBlack, 252000);
  s.TimeInMillisecondsForWhite = -7;  // the frame before a flag falls
  Play(0, 0, 0, 3);
  EXPECT_EQ(s.cronologiaTempi, "299000&250000&0");
  // White-red moved: White's clock grows and Black-red is next.
  EXPECT_EQ(s.TimeInMillisecondsForWhite, 1993);
  EXPECT_EQ(s.turn, 3);

  s.SetCronologiaMovimenti("");
  EXPECT_EQ(s.cronologiaTempi, "");
}

TEST_F(MatchState, WithoutClockRecordTheClockHistoryNeverChanges) {
  for (std::optional<std::string> start :
       {std::optional<std::string>("0"), std::optional<std::string>()}) {
    match_test::ResetMatchState();
    KingsAndRooks();
    ManagerPlayOffline::timeStart = start;
    s.cronologiaTempi = "left&over";
    s.TimeAddedInATurn = 1000;
    Play(4, 0, 4, 1);
    s.SetCronologiaMovimenti("");
    s.SetCronologiaMovimenti("4041 ");
    EXPECT_EQ(s.cronologiaTempi, "left&over");
    // The bonus is added whether or not clocks run.
    EXPECT_EQ(s.TimeInMillisecondsForWhite, 1000);
  }
}

TEST_F(MatchState, CaptureKeepsTheWholeSquare) {
  PlacePieces({{4, 0, Pezzi::ReBianco, Squadra::Bianco},
               {3, 3, Pezzi::TorreBiancaBlu, Squadra::BiancoBlu},
               {3, 6, Pezzi::CavalloNeroRosso, Squadra::NeroRosso},
               {4, 7, Pezzi::ReNero, Squadra::Nero}});
  Play(3, 3, 3, 5);
  EXPECT_TRUE(s.PezziMangiati.empty());
  Play(4, 7, 4, 6);
  Play(4, 0, 4, 1);
  Play(4, 6, 4, 7);
  Play(3, 5, 3, 6);
  ASSERT_EQ(s.PezziMangiati.size(), 1u);
  EXPECT_EQ(s.PezziMangiati[0], Casella(Pezzi::CavalloNeroRosso, Squadra::NeroRosso));
}

// White Kc7, pawn b6, White-blue pawn h7; Black Ka8 and a Black-red knight.
// With the pawn still on h8 unpromoted, Black-blue has no move: the verdict
// would read stalemate. The queen then mates.
TEST_F(MatchState, PromotionWaitsForTheChoiceWithOneClockEntry) {
  PlacePieces({{2, 6, Pezzi::ReBianco, Squadra::Bianco},
               {1, 5, Pezzi::PedoneBiancoBlu, Squadra::BiancoBlu},
               {7, 6, Pezzi::PedoneBiancoBlu, Squadra::BiancoBlu},
               {0, 7, Pezzi::ReNero, Squadra::Nero},
               {4, 3, Pezzi::CavalloNeroRosso, Squadra::NeroRosso}});
  ManagerPlayOffline::timeStart = "60000";
  s.TimeInMillisecondsForWhite = 50000;
  s.TimeAddedInATurn = 1000;

  Play(7, 6, 7, 7);
  EXPECT_TRUE(s.selezionePromozionePedoni);
  EXPECT_EQ(s.casellaFinalePromozionePedone, (BoardSquare{7, 7}));
  EXPECT_EQ(s.turn, 0);
  EXPECT_EQ(s.TimeInMillisecondsForWhite, 50000);  // no bonus yet
  EXPECT_EQ(s.cronologiaTempi, "50000");
  EXPECT_EQ(s.CronologiaMovimenti(), "7677 ");
  // The verdict of the unpromoted position is not taken over.
  EXPECT_EQ(Utili::CheckScaccoScaccoMattoStallo(s.Scacchiera, 0, s.CronologiaMovimenti(),
                                                CheckState::None),
            CheckState::Stallo);
  EXPECT_EQ(s.checkState, CheckState::None);

  s.CompletePromotion(Pezzi::Regina);
  EXPECT_FALSE(s.selezionePromozionePedoni);
  EXPECT_EQ(s.Scacchiera[7][7], Casella(Pezzi::ReginaBiancaBlu, Squadra::BiancoBlu));
  EXPECT_EQ(s.CronologiaMovimenti(), "7677R");
  EXPECT_EQ(s.cronologiaTempi, "50000");  // still one entry for the move
  EXPECT_EQ(s.checkState, CheckState::ScaccoMattoNero);
  EXPECT_EQ(s.TimeInMillisecondsForWhite, 51000);
  EXPECT_EQ(s.turn, 1);

  s.CompletePromotion(Pezzi::Torre);  // nothing pending: ignored
  EXPECT_EQ(s.CronologiaMovimenti(), "7677R");
  EXPECT_EQ(s.turn, 1);
}

TEST_F(MatchState, PromotionChosenAfterAFallenFlagKeepsTheResult) {
  PlacePieces({{4, 0, Pezzi::ReBianco, Squadra::Bianco},
               {0, 6, Pezzi::PedoneBiancoBlu, Squadra::BiancoBlu},
               {4, 7, Pezzi::ReNero, Squadra::Nero}});
  s.TimeAddedInATurn = 5000;
  Play(0, 6, 0, 7);
  ASSERT_TRUE(s.selezionePromozionePedoni);
  // White's flag falls while the chooser is open.
  s.TimeInMillisecondsForWhite = 0;
  s.FinePartita = true;
  s.checkState = CheckState::ScaccoMattoBianco;
  s.CompletePromotion(Pezzi::Regina);
  EXPECT_EQ(s.CronologiaMovimenti(), "0607R");
  EXPECT_EQ(s.checkState, CheckState::ScaccoMattoBianco);
  EXPECT_EQ(s.TimeInMillisecondsForWhite, 0);
  EXPECT_EQ(s.turn, 1);
}

TEST_F(MatchState, PromotionDependsOnTurnAndRankOnly) {
  // A Black pawn reaching rank 0 on turn 3.
  PlacePieces({{4, 0, Pezzi::ReBianco, Squadra::Bianco},
               {0, 1, Pezzi::PedoneNeroRosso, Squadra::NeroRosso},
               {4, 7, Pezzi::ReNero, Squadra::Nero}});
  s.turn = 3;
  Play(0, 1, 0, 0);
  EXPECT_TRUE(s.selezionePromozionePedoni);
  s.CompletePromotion(Pezzi::Cavallo);
  EXPECT_EQ(s.Scacchiera[0][0], Casella(Pezzi::CavalloNeroRosso, Squadra::NeroRosso));
  EXPECT_EQ(s.turn, 0);
}

TEST_F(MatchState, UndoTakesBackOneMoveAndItsClockEntry) {
  StartPosition();
  ManagerPlayOffline::timeStart = "60000";
  s.TimeInMillisecondsForWhite = s.TimeInMillisecondsForBlack = 60000;
  ManagerPlayOffline manager;

  manager.ButtonBackOnClick();  // empty history: nothing
  EXPECT_EQ(s.CronologiaMovimenti(), "");

  Play(4, 1, 4, 3);  // e4 (White-blue)
  s.TimeInMillisecondsForBlack = 55000;
  Play(3, 6, 3, 4);  // d5
  s.TimeInMillisecondsForWhite = 50000;
  Play(0, 1, 0, 2);  // a3 (White-red)
  s.TimeInMillisecondsForBlack = 45000;
  Play(0, 6, 0, 5);  // a6
  s.TimeInMillisecondsForWhite = 40000;
  Play(4, 3, 3, 4);  // exd5
  ASSERT_EQ(s.PezziMangiati.size(), 1u);
  EXPECT_EQ(s.cronologiaTempi, "60000&55000&50000&45000&40000");
  s.MostraPossibiliMovimenti(3, 6);

  manager.ButtonBackOnClick();
  EXPECT_EQ(s.CronologiaMovimenti(), "4143 3634 0102 0605 ");
  EXPECT_EQ(s.cronologiaTempi, "60000&55000&50000&45000");
  EXPECT_EQ(s.turn, 0);
  EXPECT_TRUE(s.PezziMangiati.empty());
  EXPECT_EQ(s.Scacchiera[3][4].pezzo, Pezzi::PedoneNeroBlu);
  EXPECT_EQ(s.Scacchiera[4][3].pezzo, Pezzi::PedoneBiancoBlu);
  EXPECT_EQ(MarkerCount(), 0);
  EXPECT_EQ(s.TimeInMillisecondsForWhite, 40000);  // spent time is not given back

  for (int i = 0; i < 3; ++i) manager.ButtonBackOnClick();
  EXPECT_EQ(s.CronologiaMovimenti(), "4143 ");
  EXPECT_EQ(s.cronologiaTempi, "60000");
  EXPECT_EQ(s.turn, 1);
  manager.ButtonBackOnClick();  // the only move: the clock history empties too
  EXPECT_EQ(s.CronologiaMovimenti(), "");
  EXPECT_EQ(s.cronologiaTempi, "");
  EXPECT_EQ(s.turn, 0);
}

TEST_F(MatchState, UndoWaitsWhileAPromotionIsPending) {
  StartPosition();
  Play(4, 1, 4, 3);
  s.selezionePromozionePedoni = true;
  ManagerPlayOffline manager;
  manager.ButtonBackOnClick();
  EXPECT_EQ(s.CronologiaMovimenti(), "4143 ");
}

TEST_F(MatchState, UndoAfterAFallenFlagKeepsTheMatchOver) {
  StartPosition();
  Play(4, 1, 4, 3);
  s.FinePartita = true;
  s.checkState = CheckState::ScaccoMattoNero;
  ManagerPlayOffline manager;
  manager.ButtonBackOnClick();
  EXPECT_EQ(s.CronologiaMovimenti(), "");
  EXPECT_TRUE(s.FinePartita);
}

TEST_F(MatchState, DamagedHistoryKeepsWhatCanBeRebuilt) {
  struct Case {
    const char* history;
    int kept;
    const char* after;
  };
  const Case cases[] = {
      {"4143 3634 ", 2, "4143 3634 "},  // sound
      {"4143 36", 1, "4143 "},          // cut in the middle of an entry
      {"4143 3x34 4244 ", 1, "4143 "},  // a coordinate that is no digit
      {"9143 ", 0, ""},                 // beyond the board
  };
  for (const Case& c : cases) {
    match_test::ResetMatchState();
    ManagerPlayOffline::timeStart = "60000";
    s.formazioneBianchi = s.formazioneNeri = "0123";
    s.SetCronologiaMovimenti(c.history);
    s.cronologiaTempi = "1&2&3";
    const RebuildReport r = s.RebuildFromHistory();
    EXPECT_EQ(r.error.has_value(), std::string(c.after) != c.history) << c.history;
    EXPECT_EQ(r.keptMoves, c.kept) << c.history;
    EXPECT_TRUE(r.positionLaidOut);
    EXPECT_EQ(s.CronologiaMovimenti(), c.after) << c.history;
    EXPECT_EQ(s.turn, c.kept % 4);
    EXPECT_EQ(s.Scacchiera[4][0].pezzo, Pezzi::ReBianco);
    if (r.error) {
      EXPECT_EQ(History::ClockEntryCount(s.cronologiaTempi), c.kept) << c.history;
    }
  }
}

}  // namespace
