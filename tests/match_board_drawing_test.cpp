// Where the board and the turn box are drawn, and what the board drawing
// leaves in the match state for input.
#include <gtest/gtest.h>

#include "match/board_drawing.h"
#include "match_test_support.h"

using match_test::RecordingGui;

TEST(MatchBoardGeometry, FollowsTheScreenShape) {
  struct Case {
    int w, h;
    BoardGeometry g;
  };
  const Case cases[] = {
      {1080, 1920, {0, 420, 1080, 1080, 135}},
      {1080, 2340, {0, 630, 1080, 1080, 135}},  // a = 1316, limited to the width
      {1920, 1080, {420, 0, 1080, 1080, 135}},  // landscape fills the height
      {540, 960, {0, 210, 540, 540, 67}},       // side 540 is not a multiple of 8
      {1000, 1000, {219, 219, 562, 562, 70}},   // square counts as portrait: 56.25 %
      {720, 1280, {0, 280, 720, 720, 90}},
      {1000, 1920, {0, 460, 1000, 1000, 125}},
      {1100, 1100, {241, 241, 618, 618, 77}},
      {801, 800, {0, 0, 800, 800, 100}},  // one pixel wider: landscape
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeBoardGeometry(c.w, c.h), c.g) << c.w << "x" << c.h;
  }
}

TEST(MatchBoardGeometry, SquaresLeaveTheRestOfAnOddSideUnused) {
  const BoardGeometry g = ComputeBoardGeometry(540, 960);
  EXPECT_EQ(SquareRect(g, 0, 7), (plat::Rect{0, 210, 67, 67}));
  EXPECT_EQ(SquareRect(g, 0, 0), (plat::Rect{0, 210 + 7 * 67, 67, 67}));
  const plat::Rect last = SquareRect(g, 7, 0);
  EXPECT_EQ(last.x + last.w, 536);  // 4 px short of the image's right edge
  EXPECT_EQ(last.y + last.h, 210 + 536);
}

TEST(MatchBoardDrawing, StoresGeometryAndDrawsTheSkin) {
  match_test::ResetMatchState();
  RecordingGui gui;
  Utili::DisegnaScacchiera(gui, 1000, 1000, "2");
  ASSERT_EQ(gui.calls.size(), 1u);
  EXPECT_EQ(gui.calls[0].text, "Scacchiere/2");
  EXPECT_EQ(gui.calls[0].rect, (plat::Rect{219, 219, 562, 562}));
  const SharedPlayOfflineState& s = SharedPlayOffline;
  EXPECT_EQ(s.startx, 219);
  EXPECT_EQ(s.starty, 219);
  EXPECT_EQ(s.larghezza, 562);
  EXPECT_EQ(s.altezza, 562);
  EXPECT_EQ(s.dimensioneCasella, 70);
}

TEST(MatchTurnBox, HighlightsThePlayerToMove) {
  struct Case {
    int w, h, turn;
    plat::Rect box, highlight, firstIcon, lastIcon;
  };
  const Case cases[] = {
      // bw 300, bx 390, bh 90, cell 75
      {1080, 1920, 0, {390, 0, 300, 90}, {390, 5, 75, 80}, {395, 10, 65, 70}, {620, 10, 65, 70}},
      {1080, 1920, 3, {390, 0, 300, 90}, {615, 5, 75, 80}, {395, 10, 65, 70}, {620, 10, 65, 70}},
      // bw 150, bx 195, bh 45, cell 37
      {540, 960, 1, {195, 0, 150, 45}, {232, 5, 37, 35}, {200, 10, 27, 25}, {311, 10, 27, 25}},
      // Landscape with room beside the board: the left margin (420 px, pad 21)
      // holds cells of 94 x 112, centred on a quarter of the height.
      {1920,
       1080,
       2,
       {22, 214, 376, 112},
       {210, 219, 94, 102},
       {27, 224, 84, 92},
       {309, 224, 84, 92}},
      // Landscape without room beside the board (margin 50): across the top.
      // bw 305, bx 397, bh 46, cell 76
      {1100, 1000, 0, {397, 0, 305, 46}, {397, 5, 76, 36}, {402, 10, 66, 26}, {630, 10, 66, 26}},
  };
  for (const Case& c : cases) {
    const TurnBoxLayout t = ComputeTurnBox(c.w, c.h, c.turn);
    EXPECT_EQ(t.box, c.box) << c.w << "x" << c.h;
    EXPECT_EQ(t.highlight, c.highlight) << c.w << "x" << c.h << " turn " << c.turn;
    EXPECT_EQ(t.icons[0], c.firstIcon);
    EXPECT_EQ(t.icons[3], c.lastIcon);
  }
}

TEST(MatchTurnBox, DrawsBoxThenGoldThenIcons) {
  match_test::ResetMatchState();
  SharedPlayOffline.turn = 3;
  RecordingGui gui;
  Utili::DisegnaBoxTurno(gui, 1080, 1920);
  ASSERT_EQ(gui.calls.size(), 6u);
  EXPECT_EQ(gui.calls[0].kind, plat::GuiCall::Kind::Box);
  EXPECT_EQ(gui.calls[1].text, "GialloOro");
  EXPECT_EQ(gui.calls[1].rect, (plat::Rect{615, 5, 75, 80}));  // the fourth cell
  const char* icons[] = {"TurnoBiancoBlu", "TurnoNeroBlu", "TurnoBiancoRosso", "TurnoNeroRosso"};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(gui.calls[2 + k].text, icons[k]);
}

TEST(MatchBoardDrawing, NamesPieceImagesBySkinAndCode) {
  EXPECT_EQ(PieceImage("0", Pezzi::PedoneBiancoBlu), "Pezzi/0/PedoneBiancoBlu");
  EXPECT_EQ(PieceImage("1", Pezzi::TorreNeraRossa), "Pezzi/1/TorreNeraRossa");
  EXPECT_EQ(PieceImage("0", Pezzi::ReBianco), "Pezzi/0/ReBianco");
}
