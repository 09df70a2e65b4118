// The board and the turn box as drawn, and where the local match records its
// board for input.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "match/board_drawing.h"
#include "match_test_support.h"
#include "platform/gui_recorder.h"
#include "platform/retained_ui.h"

using match_test::RecordingGui;

// Drawing a board returns where it lies and writes no match state; the local
// match screen records its own board, which its input follows.
TEST(MatchBoardDrawing, ReturnsTheGeometryTheMatchRecordsAndDrawsTheSkin) {
  match_test::ResetMatchState();
  RecordingGui gui;
  const BoardView view = match::DisegnaScacchiera(gui, 1000, 1000, "2");
  ASSERT_EQ(gui.calls.size(), 1u);
  EXPECT_EQ(gui.calls[0].text, "Scacchiere/2");
  EXPECT_EQ(gui.calls[0].rect, (plat::Rect{219, 219, 562, 562}));
  EXPECT_EQ(view, (BoardView{219, 219, 562, 70, BoardOrientation::WhiteAtBottom}));
  SharedPlayOfflineState& s = SharedPlayOffline;
  EXPECT_EQ(s.vista, BoardView{});
  s.BoardDrawnAt(view);
  EXPECT_EQ(s.startx, 219);
  EXPECT_EQ(s.starty, 219);
  EXPECT_EQ(s.larghezza, 562);
  EXPECT_EQ(s.altezza, 562);
  EXPECT_EQ(s.dimensioneCasella, 70);
  EXPECT_EQ(s.vista, (BoardView{219, 219, 562, 70, BoardOrientation::WhiteAtBottom}));
}

TEST(MatchBoardDrawing, SquaresFollowTheViewEitherWayUp) {
  Board board{};
  board[0][0] = Casella(Pezzi::ReBianco, Squadra::Bianco);
  board[7][7].cerchioPerSpostamenti = true;
  struct Case {
    BoardOrientation orientation;
    plat::Rect a1, h8;  // squares [0,0] and [7,7]
  };
  const Case cases[] = {
      {BoardOrientation::WhiteAtBottom, {0, 1365, 135, 135}, {945, 420, 135, 135}},
      {BoardOrientation::BlackAtBottom, {945, 420, 135, 135}, {0, 1365, 135, 135}},
  };
  for (const Case& c : cases) {
    const BoardView view = BoardView::ForScreen(1080, 1920, c.orientation);
    RecordingGui gui;
    DrawLastMove(gui, view, "0077 ");
    DrawSquares(gui, view, board, CheckState::ScaccoBianco, "0");
    EXPECT_EQ(gui.TexturesOf("GrayPixel"), (std::vector<plat::Rect>{c.a1, c.h8}));
    EXPECT_EQ(gui.TexturesOf("RedPixel"), (std::vector<plat::Rect>{c.a1}));
    EXPECT_EQ(gui.TexturesOf("Pezzi/0/ReBianco"),
              (std::vector<plat::Rect>{{c.a1.x + 5, c.a1.y + 5, 125, 125}}));
    // A free square's target is a dot, a third of the square in its middle.
    EXPECT_EQ(gui.ShapesOf(kMoveTargetShape, 2),
              (std::vector<plat::Rect>{{c.h8.x + 45, c.h8.y + 45, 45, 45}}));
    EXPECT_TRUE(gui.ShapesOf(kCaptureTargetShape).empty());
  }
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

// The local match's turn, or the turn of a match shown elsewhere (a replay,
// the tutorial) while the local match stands at another.
TEST(MatchTurnBox, DrawsBoxThenGoldThenIcons) {
  struct Case {
    const char* name;
    std::optional<int> given;
    plat::Rect gold;
  };
  const Case cases[] = {
      {"local match", std::nullopt, {615, 5, 75, 80}},  // the fourth cell
      {"given turn", 1, {465, 5, 75, 80}},              // the second
  };
  for (const Case& c : cases) {
    match_test::ResetMatchState();
    match_test::PlacePieces(
        {{4, 0, Pezzi::ReBianco, Squadra::Bianco}, {4, 7, Pezzi::ReNero, Squadra::Nero}}, 3);
    RecordingGui gui;
    if (c.given)
      match::DisegnaBoxTurno(gui, 1080, 1920, *c.given);
    else
      match::DisegnaBoxTurno(gui, 1080, 1920);
    ASSERT_EQ(gui.calls.size(), 6u) << c.name;
    EXPECT_EQ(gui.calls[0].kind, plat::GuiCall::Kind::Box) << c.name;
    EXPECT_EQ(gui.calls[1].text, "GialloOro") << c.name;
    EXPECT_EQ(gui.calls[1].rect, c.gold) << c.name;
    const char* icons[] = {"TurnoBiancoBlu", "TurnoNeroBlu", "TurnoBiancoRosso", "TurnoNeroRosso"};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(gui.calls[2 + k].text, icons[k]) << c.name;
  }
  match_test::ResetMatchState();
}

TEST(MatchBoardDrawing, NamesPieceImagesBySkinAndCode) {
  EXPECT_EQ(PieceImage("0", Pezzi::PedoneBiancoBlu), "Pezzi/0/PedoneBiancoBlu");
  EXPECT_EQ(PieceImage("1", Pezzi::TorreNeraRossa), "Pezzi/1/TorreNeraRossa");
  EXPECT_EQ(PieceImage("0", Pezzi::ReBianco), "Pezzi/0/ReBianco");
}

// What the layout check is told: the turn box's icons are icons, a control
// drawn again over the board sits on its twin and keeps its `over`.
TEST(MatchBoardDrawing, MarksWhatItDrawsForTheLayoutCheck) {
  match_test::ResetMatchState();
  plat::GuiRecorder gui;
  gui.BeginPass({});
  match::DisegnaBoxTurno(gui, 360, 640, 2);
  plat::Control root, banner;
  banner.name = "stallo";
  banner.over = true;
  banner.color = {40, 60, 110, 235};
  banner.parent = &root;
  auto title = std::make_unique<plat::Control>();
  title->name = "stalloTitle";
  title->kind = plat::ControlKind::Label;
  title->text = "Stalemate";
  title->parent = &banner;
  banner.children.push_back(std::move(title));
  plat::RetainedUi ui(nullptr, nullptr, 360, 640);
  DrawControlOverBoard(gui, ui, banner);
  gui.EndPass();

  const auto& e = gui.Elements();
  ASSERT_EQ(e.size(), 7u);
  EXPECT_EQ(e[0].element.name, "turn box");
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(e[1 + k].element.name, "turn icon " + std::to_string(k));
    EXPECT_TRUE(e[1 + k].element.icon);
    EXPECT_EQ(e[1 + k].parent, 0);
  }
  EXPECT_EQ(e[5].element.name, "stallo");
  EXPECT_EQ(e[5].element.on, "stallo");
  EXPECT_TRUE(e[5].element.over);
  EXPECT_EQ(e[6].element.on, "stalloTitle");
  EXPECT_EQ(e[6].parent, 5);
  // Every call of the turn box belongs to it or to one of its icons.
  const auto& calls = gui.Calls();
  ASSERT_EQ(calls.size(), 8u);  // box, gold, four icons, the banner's face and title
  EXPECT_EQ(calls[0].element, 0);
  EXPECT_EQ(calls[1].element, 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(calls[2 + k].element, 1 + k);
  EXPECT_EQ(calls[6].element, 5);
  EXPECT_EQ(calls[7].element, 6);
}
