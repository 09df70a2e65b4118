// The tutorial's board, the text box and the guided move. Its touches are
// the board view's (match_board_view_test.cpp).
#include <gtest/gtest.h>

#include "rules/utili.h"
#include "tutorial/tutorial.h"

TEST(TutorialBoard, IsTheStartPositionWithTheDefaultFormation) {
  const Board b = tutorial::StartBoard();
  struct Case {
    int x, y;
    Pezzi p;
    Squadra s;
  };
  const Case cases[] = {
      {0, 0, Pezzi::TorreBiancaBlu, Squadra::BiancoBlu},
      {3, 0, Pezzi::ReginaBiancaBlu, Squadra::BiancoBlu},
      {4, 0, Pezzi::ReBianco, Squadra::Bianco},
      {5, 0, Pezzi::AlfiereBiancoRosso, Squadra::BiancoRosso},
      {7, 0, Pezzi::TorreBiancaRossa, Squadra::BiancoRosso},
      {4, 1, Pezzi::PedoneBianco, Squadra::Bianco},
      {0, 6, Pezzi::PedoneNero, Squadra::Nero},
      {1, 7, Pezzi::CavalloNeroBlu, Squadra::NeroBlu},
      {4, 7, Pezzi::ReNero, Squadra::Nero},
      {6, 7, Pezzi::CavalloNeroRosso, Squadra::NeroRosso},
      {4, 3, Pezzi::None, Squadra::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(b[c.x][c.y].pezzo, c.p) << c.x << "," << c.y;
    EXPECT_EQ(b[c.x][c.y].squadra, c.s) << c.x << "," << c.y;
  }
  // The same position the rules lay out for two default formations, no marks.
  Board rules{};
  Utili::PosizioneIniziale(rules, "0123", "0123");
  EXPECT_EQ(b, rules);
}

TEST(TutorialTextBox, LiesOverTheBoardExceptInStagesThreeAndFour) {
  // q = (1080 - 300) / 8 = 97, x0 = 20, g = 25; the board at 420, squares of 135.
  for (int stage = 1; stage < tutorial::kStages; ++stage) {
    const std::optional<plat::Rect> r =
        tutorial::TextBoxRect(stage, 1080, 1920, BoardView::ForScreen(1080, 1920));
    const bool under = stage == 3 || stage == 4;
    const plat::Rect expected =
        under ? plat::Rect{20, 1525, 776, 194} : plat::Rect{20, 201, 776, 194};
    EXPECT_EQ(r, expected) << "stage " << stage;
  }
  // 540x960: q = (540 - 150) / 8 = 48, x0 = 10, g = 12, board at 210 with 67.
  EXPECT_EQ(tutorial::TextBoxRect(1, 540, 960, BoardView::ForScreen(540, 960)),
            (plat::Rect{10, 102, 384, 96}));
  EXPECT_EQ(tutorial::TextBoxRect(3, 540, 960, BoardView::ForScreen(540, 960)),
            (plat::Rect{10, 758, 384, 96}));
  // Stage 0 shows no board, so no box for its text, whatever board was drawn before.
  EXPECT_EQ(tutorial::TextBoxRect(0, 1080, 1920, BoardView{}), std::nullopt);
  EXPECT_EQ(tutorial::TextBoxRect(0, 1080, 1920, BoardView::ForScreen(1080, 1920)), std::nullopt);
}

TEST(TutorialGuidedMove, IsOneMoveOfTheHistoryFormat) {
  EXPECT_EQ(tutorial::GuidedHistory({4, 1}, {4, 3}), "4143 ");
  EXPECT_EQ(tutorial::GuidedHistory({0, 1}, {0, 2}), "0102 ");
}
